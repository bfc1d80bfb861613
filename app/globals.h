// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Values shared by every analysis.
#pragma once

#include "drop.h"
#include "text.h"

// The base of every window title.
extern const CString g_strTitle;
// Receives the path of a dropped file.
extern char g_szDropPath[DROP_PATH_SIZE];
