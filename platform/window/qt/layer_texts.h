// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The layer's own texts (its boxes, the scroll bar's menu, what a screen
// reader hears), one table per language. The program's texts are not here:
// they stay as the program gives them.
#pragma once

#include <QString>

class QLocale;

namespace platform {

enum class LayerText {
    MissingFolder,   // %1: the folder
    AmbiguousName,   // %1: the name the dialog gave
    ScrollHere,
    ScrollTop,
    ScrollBottom,
    ScrollPageUp,
    ScrollPageDown,
    ScrollLineUp,
    ScrollLineDown,
    LogName,
    LogScrollBarName,
};

// Takes the table of the first of locale's languages that has one, as Qt
// picks its translations; English when none has.
void ChooseLayerTexts(const QLocale& locale);
QString LayerString(LayerText id);

}  // namespace platform
