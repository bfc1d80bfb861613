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
// Paths pass as the file system's bytes.
inline CString PathFromQString(const QString& path) { return CString(QFile::encodeName(path).toStdString()); }

}  // namespace platform
