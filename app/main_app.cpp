// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The one application object of the program.
#include "kestrin_app.h"

CKestrinApp theApp;
