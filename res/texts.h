// The program's texts, as the user sees them.
#pragma once

namespace text {

inline constexpr const char* TITLE = "Kestrin Ver 1.03";
inline constexpr const char* TITLE_SEPARATOR = " : ";

inline constexpr const char* BANNER = "\u3000\u3000●○●○【 Kestrin 】○●○●";
inline constexpr const char* CREDIT = "Kestrin プロジェクト";
inline constexpr const char* PROMPT_OPEN = "IPL部を修復したいXDFを開いて下さい。";

inline constexpr const char* CAPTION_ERROR = "Kestrin エラー";
inline constexpr const char* CAPTION_MESSAGE = "Kestrin メッセージ";

inline constexpr const char* FILE_FILTER = "XDFイメージ・ファイル(*.XDF)|*.XDF|すべてのファイル (*.*)|*.*||";
inline constexpr const char* DEFAULT_EXT = "XDF";
inline constexpr const char* SAVE_INITIAL_NAME = ".XDF";

inline constexpr const char* CANNOT_OPEN = "ファイルが開けませんでした。";

inline constexpr const char* VERDICT_V2_ALTERED = "IPLバージョン2 おそらく改竄されています！";
inline constexpr const char* VERDICT_V1_ALTERED = "IPLバージョン1 おそらく改竄されています！";
inline constexpr const char* VERDICT_UNKNOWN = "IPLバージョン不明。";
inline constexpr const char* VERDICT_V1_OK = "IPLバージョン1 正常。";
inline constexpr const char* VERDICT_V2_OK = "IPLバージョン2 正常。";
inline constexpr const char* VERDICT_V3_OR_LATER = "IPLバージョン3以上 未対応。";

inline constexpr const char* BOX_UNKNOWN = "ごめんなさい、IPLのバージョンが不明です。";
inline constexpr const char* BOX_V1_OK = "IPLバージョン1ですが、改竄されていないと思います。";
inline constexpr const char* BOX_V2_OK = "IPLバージョン2ですが、改竄されていないと思います。";
inline constexpr const char* BOX_V3_OR_LATER = "ごめんなさい、IPLバージョン3以上には対応していません。";

inline constexpr const char* LOAD_ERROR_LINE = "  XDF読み込みエラー。";
inline constexpr const char* LOAD_ERROR_BOX = "XDFを読み込めませんでした。";

inline constexpr const char* SAVE_PROMPT_1 = "修正済のファイルを出力するためには、";
inline constexpr const char* SAVE_PROMPT_2 = "メニューより[保存]を選択して下さい。";

inline constexpr const char* NOTHING_TO_SAVE = "まだXDFを開いていません。";
inline constexpr const char* CANNOT_CREATE_OUTPUT = "保存用ファイルが開けませんでした。";
inline constexpr const char* SAVED = "保存終了。";

}  // namespace text
