// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "failure.h"

#include "xdf_file.h"

#include <cstring>

namespace kcheck {

std::string_view KindToken(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Folder: return "folder";
    case FailureKind::NotRegular: return "not-regular";
    case FailureKind::Open: return "open";
    case FailureKind::Search: return "search";
    case FailureKind::Read: return "read";
    case FailureKind::TooLarge: return "too-large";
    case FailureKind::NoMemory: return "no-memory";
    case FailureKind::Changed: return "changed";
    case FailureKind::OutputExists: return "output-exists";
    case FailureKind::OutputIsInput:
    case FailureKind::OutputIsAnotherInput: return "output-is-input";
    case FailureKind::OutputTaken: return "output-taken";
    case FailureKind::OutputFolder: return "output-folder";
    case FailureKind::Write: return "write";
    case FailureKind::ReadBack: return "read-back";
    case FailureKind::OutputFolderLink: return "output-folder-link";
    case FailureKind::Permissions: return "permissions";
    case FailureKind::FolderSync: return "folder-sync";
    case FailureKind::Stopped: return "stopped";
    case FailureKind::Leftover: return "leftover";
    case FailureKind::MalformedDim: return "malformed-dim";
    case FailureKind::MalformedD88: return "malformed-d88";
    }
    return "unknown";
}

namespace {

std::string Sentence(const Failure& failure)
{
    const std::string reason = std::strerror(failure.osError);
    const std::string& subject = failure.subject;
    switch (failure.kind) {
    case FailureKind::Folder: return "is a folder; give -r to search it";
    case FailureKind::NotRegular: return "not a regular file";
    case FailureKind::Open: return "cannot open: " + reason;
    case FailureKind::Search: return "cannot search the folder: " + reason;
    case FailureKind::Read:
        return failure.osError != 0 ? "cannot read: " + reason : std::string("could not read the whole image");
    case FailureKind::TooLarge:
        return "over " + std::to_string(CXdfFile::MAX_IMAGE_LENGTH) + " bytes: too large to load and repair";
    case FailureKind::NoMemory: return "not enough memory for the repaired copy";
    case FailureKind::Changed: return "the image changed while it was copied; not written";
    case FailureKind::OutputExists: return "output " + subject + " exists; give --force to replace it";
    case FailureKind::OutputIsInput: return "output " + subject + " is the input itself; not written";
    case FailureKind::OutputIsAnotherInput: return "output " + subject + " is another input of this run; not written";
    case FailureKind::OutputTaken: return "output " + subject + " was already written from another path";
    case FailureKind::OutputFolder: return "cannot open or create the folder " + subject + ": " + reason;
    case FailureKind::Write: return "cannot write " + subject + ": " + reason;
    case FailureKind::ReadBack: return "the written copy did not read back as the repair; not written";
    case FailureKind::OutputFolderLink: return "output folder " + subject + " is a link, which is never followed; not written";
    case FailureKind::Permissions:
        return "cannot give " + subject + " the owner and permissions of the file it replaces: " + reason + "; not written";
    case FailureKind::FolderSync: return "cannot flush the folder " + subject + " to disk: " + reason;
    case FailureKind::Stopped:
        return "stopped by signal " + std::to_string(failure.osError) + " before the copy was complete; not written";
    case FailureKind::Leftover: return "a temporary file left by an interrupted copy or save, not an image";
    case FailureKind::MalformedDim: return "not a valid DIM image: " + subject;
    case FailureKind::MalformedD88: return "not a valid D88 image: " + subject;
    }
    return reason;
}

}  // namespace

std::string Describe(const Failure& failure)
{
    std::string text = Sentence(failure);
    if (!failure.leftBehind.empty())
        text += "; the temporary file " + failure.leftBehind + " could not be removed: " + std::strerror(failure.leftError);
    return text;
}

}  // namespace kcheck
