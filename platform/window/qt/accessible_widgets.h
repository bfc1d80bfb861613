// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a screen reader finds of a frame window: a frame named by its title,
// the client area as a read-only terminal whose text is the window's lines,
// the vertical bar named, its position in lines, and menu items named
// without their mnemonics.
#pragma once

namespace platform {

// Makes Qt describe the layer's widgets so; once, before any window is made.
void InstallAccessibleWidgets();

}  // namespace platform
