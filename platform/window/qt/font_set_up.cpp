// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "font_set_up.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

namespace platform {

CFontSetUp::CFontSetUp()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt sets fontconfig up itself when it first needs it.
    }
}

void CFontSetUp::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace platform
