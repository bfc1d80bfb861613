// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the desktop expects of every window of the program: Qt's own texts in
// the user's language, the program's icon and the desktop's window colour.
#pragma once

#include "win32.h"

class QLocale;

namespace platform {

// Loads Qt's translations (dialogs, buttons, questions) for locale in place
// of any loaded before, and chooses the layer's own texts to match; returns
// whether Qt has any for it.
bool LoadQtTranslations(const QLocale& locale);

// Gives every window the icon the program carries as PNG files below the
// resource folder ":/icons".
void SetApplicationIcon();

// The colour the desktop's style gives the background of a window's text.
COLORREF WindowColour();

}  // namespace platform
