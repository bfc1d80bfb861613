// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CKestrinApp: the application object, which creates and shows the main window.
#pragma once

#include "app.h"

class CKestrinApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
