// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The program's texts, as the user sees them; the verdicts' texts are in verdict_texts.h.
#pragma once

#include "kestrin_version.h"

namespace text {

// Keeps the wording in one place as compile-time constants, one shared definition for all
// includers. KESTRIN_VERSION must be a string literal, since adjacent literals are joined here.
inline constexpr const char* TITLE = "Kestrin Ver " KESTRIN_VERSION;
inline constexpr const char* TITLE_SEPARATOR = " : ";

// U+3000 is the full-width space; two of them indent the banner.
inline constexpr const char* BANNER = "\u3000\u3000●○●○【 Kestrin 】○●○●";
inline constexpr const char* CREDIT = "Kestrin プロジェクト";
inline constexpr const char* PROMPT_OPEN = "IPL部を修復したいXDFを開いて下さい。";

inline constexpr const char* CAPTION_ERROR = "Kestrin エラー";
inline constexpr const char* CAPTION_MESSAGE = "Kestrin メッセージ";

// Pairs of description and pattern split by '|', closed by "||": here *.XDF, then *.*.
inline constexpr const char* FILE_FILTER = "XDFイメージ・ファイル(*.XDF)|*.XDF|すべてのファイル (*.*)|*.*||";
inline constexpr const char* DEFAULT_EXT = "XDF";
inline constexpr const char* SAVE_INITIAL_NAME = ".XDF";

inline constexpr const char* CANNOT_OPEN = "ファイルが開けませんでした。";

inline constexpr const char* LOAD_ERROR_LINE = "  XDF読み込みエラー。";
inline constexpr const char* LOAD_ERROR_BOX = "XDFを読み込めませんでした。";

// One sentence split in two: SAVE_PROMPT_2 completes it and must follow.
inline constexpr const char* SAVE_PROMPT_1 = "修正済のファイルを出力するためには、";
inline constexpr const char* SAVE_PROMPT_2 = "メニューより[保存]を選択して下さい。";

inline constexpr const char* NOTHING_TO_SAVE = "まだXDFを開いていません。";
inline constexpr const char* CANNOT_CREATE_OUTPUT = "保存用ファイルが開けませんでした。";
inline constexpr const char* SAVED = "保存終了。";

}  // namespace text
