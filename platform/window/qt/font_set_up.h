// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// fontconfig reads its configuration and its cache of the installed fonts
// the first time a font is asked for, which in a Qt program is while its
// first window is made: about a third of the work before the first paint.
// CFontSetUp has that done on a thread of its own from the start of the
// program, while Qt loads its platform and connects to the display.
#pragma once

#include <thread>

namespace platform {

class CFontSetUp {
public:
    CFontSetUp();
    ~CFontSetUp() { Wait(); }
    CFontSetUp(const CFontSetUp&) = delete;
    CFontSetUp& operator=(const CFontSetUp&) = delete;

    // Waits until fontconfig is set up; call it before the first font is
    // asked for, so that it is not set up twice.
    void Wait();

private:
    std::thread m_thread;
};

}  // namespace platform
