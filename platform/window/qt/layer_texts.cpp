// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "layer_texts.h"

#include <QLocale>
#include <array>
#include <cstddef>

namespace platform {

namespace {

// Keeps one constant table of texts per language and a pointer to the one in use. ChooseLayerTexts
// moves the pointer and LayerString reads through it, so texts are English until a choice is made,
// and strings already handed out keep their language. The count comes from the last enumerator, so
// one added after it must take its place here.
constexpr std::size_t TEXT_COUNT = std::size_t(LayerText::LogScrollBarName) + 1;

struct LayerTable {
    const char* language;  // as the first part of QLocale::uiLanguages() names it
    std::array<const char*, TEXT_COUNT> texts;
};

// In the order of LayerText.
constexpr std::array<LayerTable, 2> g_tables{{
    {"en",
     {"The folder \"%1\" was not found.",
      "More than one file in the folder is shown as \"%1\". Rename one of them in a file manager, or drop the one "
      "you mean on the window.",
      "Scroll Here", "Top", "Bottom", "Page Up", "Page Down", "Scroll Up", "Scroll Down", "Log",
      "Log position in lines"}},
    {"ja",
     {"フォルダー「%1」が見つかりません。",
      "このフォルダーには「%1」と表示されるファイルが複数あります。"
      "ファイル マネージャーでどちらかの名前を変えるか、開きたいファイルをウィンドウにドロップしてください。",
      "ここにスクロール", "上端", "下端", "1 ページ上へ", "1 ページ下へ", "上へスクロール", "下へスクロール", "ログ",
      "ログの位置 (行)"}},
}};

// Never null: it only takes addresses of entries in g_tables.
const LayerTable* g_pChosen = &g_tables[0];

}  // namespace

void ChooseLayerTexts(const QLocale& locale)
{
    for (const QString& language : locale.uiLanguages()) {
        // "ja-JP" gives "ja", so a region does not matter.
        const QString base = language.section('-', 0, 0);
        for (const LayerTable& table : g_tables) {
            if (base.compare(QLatin1String(table.language), Qt::CaseInsensitive) == 0) {
                g_pChosen = &table;
                return;
            }
        }
    }
    // Set again, or an earlier choice would stay.
    g_pChosen = &g_tables[0];
}

QString LayerString(LayerText id) { return QString::fromUtf8(g_pChosen->texts[std::size_t(id)]); }

}  // namespace platform
