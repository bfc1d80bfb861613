// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What a CFont and a CBitmap hold: a Qt font and a Qt image.
#pragma once

#include <QFont>
#include <QImage>

namespace platform {

struct FontHandle {
    QFont font;
};

struct BitmapHandle {
    QImage image;  // at the device pixel ratio of the display it is compatible with
};

}  // namespace platform
