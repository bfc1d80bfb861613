// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The Qt application and its message loop, for the application object and
// the program's entry, which name nothing of Qt.
#pragma once

#include <functional>
#include <memory>

class QApplication;

namespace platform {

// The Qt application of the program, made from its command line: Qt takes
// its own display options from it and leaves the rest.
class QtApplication {
public:
    QtApplication(int& argc, char** argv);
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    ~QtApplication();

private:
    std::unique_ptr<QApplication> m_pApplication;
};

// Runs the loop until QuitMessageLoop; returns the code it was given.
int RunMessageLoop();
void QuitMessageLoop(int exitCode);
// Calls call once the loop has finished what it is doing now.
void PostToMessageLoop(std::function<void()> call);

}  // namespace platform
