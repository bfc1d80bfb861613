// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The menu bar of a frame window, built from its menu resource. Choosing an
// item sends WM_COMMAND; opening a drop-down sends WM_INITMENUPOPUP first.
#pragma once

class QMenuBar;
class QObject;
struct MenuResource;

namespace platform {

class WindowHost;

void BuildMenuBar(QMenuBar& bar, const MenuResource& menu, WindowHost& host, QObject& context);

}  // namespace platform
