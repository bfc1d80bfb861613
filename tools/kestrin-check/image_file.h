// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The file a check reads: an image named in its folder, or standard input as
// file(1) reads it: "-" given on the command line, or a path that leads to the
// pipe or socket standard input is (/dev/stdin, /dev/fd/0). Standard input is
// read once, to its end, into an unnamed file in memory, which is then
// checked as any file is.
#pragma once

#include "file.h"
#include "folder.h"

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

class ImageFile : public CFile {
public:
    // Opens name in folder as Open opens a path. A name the folder's listing
    // says is a regular file is opened without following a link and without
    // asking its type again: a check then costs open, read and close.
    BOOL OpenIn(const platform::Folder& folder, const char* name, bool listedRegular, CFileException* error);
    // Reads standard input to its end into a file in memory and opens that
    // under name; a failure raises CFileException.
    void OpenStandardInput(const char* name);
};

}  // namespace kcheck
