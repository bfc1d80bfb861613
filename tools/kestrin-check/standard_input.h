// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Standard input as an image, as file(1) reads it: "-" given on the command
// line, or a path that leads to the pipe or socket standard input is
// (/dev/stdin, /dev/fd/0). It is read once, to its end, into an unnamed file
// in memory, which is then checked as any file is.
#pragma once

#include "file.h"

#include <string>

namespace kcheck {

// Whether path leads to standard input and standard input is no regular file
// (a regular file opens by any of its names).
bool LeadsToStandardInput(const std::string& path);

// The process was started without standard input, whose number /dev/null
// now holds: no path leads to it, and "-" is a read error.
void NoteStandardInputClosed();

// Standard input is read once in a run, for the list of --files-from or for
// one image: true for the first to claim it.
bool ClaimStandardInput();

// A CFile that reads what standard input held.
class CImageFile : public CFile {
public:
    // Reads standard input to its end into a file in memory and opens that
    // under name; a failure raises CFileException.
    void OpenStandardInput(const char* name);
};

}  // namespace kcheck
