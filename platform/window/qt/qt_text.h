// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Conversions between the system's UTF-8 byte strings and Qt's strings.
#pragma once

#include "text.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string_view>

namespace platform {

// Bytes that are not valid UTF-8 show as replacement characters.
inline QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
inline CString FromQString(const QString& text) { return CString(text.toUtf8().toStdString()); }
// A window title that Qt shows as it stands: Qt reads "[*]" as the place of
// the modified marker and shows "[*][*]" as "[*]", so every one is doubled.
inline QString LiteralWindowTitle(QString title) { return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")); }
// Paths pass as the file system's bytes.
inline CString PathFromQString(const QString& path) { return CString(QFile::encodeName(path).toStdString()); }

}  // namespace platform
