// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Why a path could not be checked or its copy not written: a kind that
// scripts can rely on, the system's error number where it gave the reason,
// and the path it concerns when that is not the checked one.
#pragma once

#include "messages.h"
#include "result.h"

#include <string>
#include <string_view>

namespace kcheck {

enum class FailureKind {
    Folder,         // a folder given without -r
    NotRegular,     // a FIFO, device or socket
    Open,
    Search,         // a folder that could not be listed
    FolderCycle,    // a folder that is one of the folders above it, searched there already
    Read,
    TooLarge,
    NoMemory,
    Changed,        // the image changed while it was copied
    OutputExists,
    OutputIsInput,         // the image being copied, under another name
    OutputIsAnotherInput,  // another image of the run
    OutputTaken,    // another input of the run already wrote this output
    OutputFolder,   // the output's folder could not be made
    Write,
    ReadBack,       // the written copy did not read back as the repair
    OutputFolderLink,  // a folder below the output folder is a link, never followed
    Permissions,    // the copy could not get the owner and mode of the file it replaces
    FolderSync,     // the copy has its name, but the folder could not be made durable
    Stopped,        // a stop signal came before the copy was complete
    Leftover,       // a temporary file of an interrupted copy, not an image
    MalformedDim,   // a DIM image, or a file read as one, that gives no boot sector
    MalformedD88,
    Unnamed,     // standard input, with -o: its copy would have no name
    InputTaken,  // standard input named again, or after --files-from - read it
};

struct Failure {
    explicit Failure(FailureKind failureKind, int error = 0, std::string concerned = {})
        : kind(failureKind), osError(error), subject(std::move(concerned))
    {
    }

    FailureKind kind;
    int osError;          // errno; 0 when the system gave no reason
    std::string subject;  // the output or folder concerned, what is wrong with a container, or the size limit passed
    std::string leftBehind;  // a temporary file that could not be removed after the failure
    int leftError = 0;
};

// What a step of a check or a copy gives: a value, or the failure.
template <class T = void>
using Result = platform::Result<T, Failure>;

// The kind's stable token, as JSON's "error_kind" gives it.
std::string_view KindToken(FailureKind kind);
// The sentence the report shows, in the user's language for the lines and
// in English for JSON.
std::string Describe(const Failure& failure, Language language = Language::User);

}  // namespace kcheck
