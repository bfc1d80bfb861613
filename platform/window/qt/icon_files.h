// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// An icon made of image files of several sizes. QIcon::addFile decodes every
// file at once, on the thread that starts the program, also where no window
// shows an icon (Wayland, the offscreen platform). This icon reads a file
// when its size is first asked for; on X11, where every window is given all
// sizes as it is made, it decodes them on a thread of its own meanwhile.
#pragma once

#include <QIcon>
#include <QStringList>

namespace platform {

// The icon of the image files, each in a folder named after its size as in
// an icon theme ("48x48"); a file whose size its path does not tell is left out.
QIcon IconOfFiles(const QStringList& files);

}  // namespace platform
