// CKestrinApp: the application object, which creates and shows the main window.
#pragma once

#include "app.h"

class CKestrinApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
