// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the desktop expects of every window of the program: Qt's own texts in
// the user's language, and the program's icon.
#pragma once

class QLocale;

namespace platform {

// Loads Qt's translations (dialogs, buttons, questions) for locale in place
// of any loaded before, and chooses the layer's own texts to match; returns
// whether Qt has any for it.
bool LoadQtTranslations(const QLocale& locale);

// Gives every window the icon the program carries as PNG files below the
// resource folder ":/icons".
void SetApplicationIcon();

}  // namespace platform
