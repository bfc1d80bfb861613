// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "resource.h"

#include <array>

namespace {

// Nests constant tables, items in a popup and the popup in the menu, and finds the menu by its id.
constexpr std::array<MenuItemResource, 3> g_fileItems{{
    {"開く (&O)", ID_FILE_OPEN},
    {"保存(&S)", ID_MENU_SAVE},
    {"終了(&X)", ID_MENU_EXIT},
}};

constexpr std::array<PopupMenuResource, 1> g_mainPopups{{
    {"ファイル(&F)", g_fileItems},
}};

constexpr MenuResource g_mainMenu{IDR_MAINMENU, g_mainPopups};

}  // namespace

// Points to static storage, so the caller must not free it.
const MenuResource* LoadMenuResource(UINT id) { return id == IDR_MAINMENU ? &g_mainMenu : nullptr; }
