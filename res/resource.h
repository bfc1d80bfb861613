// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Identifiers of the program's resources and commands.
#pragma once

#include "menu_resource.h"
#include "win32.h"

inline constexpr UINT IDR_MAINMENU = 101;

inline constexpr UINT ID_FILE_OPEN = 0xE101;  // 57601
inline constexpr UINT ID_MENU_SAVE = 40002;
inline constexpr UINT ID_MENU_EXIT = 40004;

// The menu resource with this id, or null.
const MenuResource* LoadMenuResource(UINT id);
