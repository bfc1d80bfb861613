// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A menu as the program's resources describe it: drop-downs of commands.
// Texts carry '&' before the mnemonic letter.
#pragma once

#include "win32.h"

#include <span>

struct MenuItemResource {
    LPCTSTR text;
    UINT id;
};

struct PopupMenuResource {
    LPCTSTR text;
    std::span<const MenuItemResource> items;
};

struct MenuResource {
    UINT id;
    std::span<const PopupMenuResource> popups;
};
