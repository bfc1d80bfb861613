// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "failure.h"

namespace kcheck {

// Puts a Failure into words in two ways: a fixed token for scripts, the same in every language,
// and a sentence in the language asked for. Sentence picks the text by kind and fills in the
// subject or the system's reason, and Describe then adds a clause if a temporary file stayed
// behind. Both switches name every FailureKind and have no default, so a new kind needs a case in
// each. No state is kept between calls.
std::string_view KindToken(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Folder: return "folder";
    case FailureKind::NotRegular: return "not-regular";
    case FailureKind::Open: return "open";
    case FailureKind::Search: return "search";
    case FailureKind::FolderCycle: return "folder-cycle";
    case FailureKind::Read: return "read";
    case FailureKind::TooLarge: return "too-large";
    case FailureKind::NoMemory: return "no-memory";
    case FailureKind::Changed: return "changed";
    case FailureKind::OutputExists: return "output-exists";
    // Two kinds share one token: a script sees output-is-input for both, and only the sentence
    // tells whether the output is this input or another one of the run.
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
    // The tokens are written out rather than derived from the enumerators, as this one shows, so
    // renaming an enumerator leaves what scripts match unchanged.
    case FailureKind::Unnamed: return "output-unnamed";
    case FailureKind::InputTaken: return "input-taken";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "unknown";
}

namespace {

std::string Sentence(const Failure& failure, Language language)
{
    // Worked out before the kind is looked at, so some kinds never use it. For Stopped, osError is
    // a signal number, and this text would be wrong there.
    const std::string reason = Reason(failure.osError, language);
    const std::string_view subject = failure.subject;
    switch (failure.kind) {
    case FailureKind::Folder: return Tr("is a folder; give -r to search it", language);
    case FailureKind::NotRegular: return Tr("not a regular file", language);
    case FailureKind::Open: return Fill(Tr("cannot open: %s", language), {reason});
    case FailureKind::Search: return Fill(Tr("cannot search the folder: %s", language), {reason});
    case FailureKind::FolderCycle: return Tr("the folder is one of the folders above it (a cycle); not searched again", language);
    case FailureKind::Read:
        // With osError 0 there is no reason to quote, so the sentence says only that the image was
        // not read whole.
        return failure.osError != 0 ? Fill(Tr("cannot read: %s", language), {reason}) : Tr("could not read the whole image", language);
    case FailureKind::TooLarge:
        return Fill(Tr("over %s bytes: too large to load and repair", language), {subject});
    case FailureKind::NoMemory: return Tr("not enough memory for the repaired copy", language);
    case FailureKind::Changed: return Tr("the image changed while it was copied; not written", language);
    case FailureKind::OutputExists: return Fill(Tr("output %s exists; give --force to replace it", language), {subject});
    case FailureKind::OutputIsInput: return Fill(Tr("output %s is the input itself; not written", language), {subject});
    case FailureKind::OutputIsAnotherInput: return Fill(Tr("output %s is another input of this run; not written", language), {subject});
    case FailureKind::OutputTaken: return Fill(Tr("output %s was already written from another path", language), {subject});
    case FailureKind::OutputFolder: return Fill(Tr("cannot open or create the folder %s: %s", language), {subject, reason});
    case FailureKind::Write: return Fill(Tr("cannot write %s: %s", language), {subject, reason});
    case FailureKind::ReadBack:
        return Tr("the written copy did not read back as the repair of the image as it reads now (which changed, or the copy was written wrong); not written",
                  language);
    case FailureKind::OutputFolderLink:
        return Fill(Tr("output folder %s is a link, which is never followed; not written", language), {subject});
    case FailureKind::Permissions:
        return Fill(Tr("cannot give %s the owner and permissions of the file it replaces: %s; not written", language), {subject, reason});
    case FailureKind::FolderSync: return Fill(Tr("cannot flush the folder %s to disk: %s", language), {subject, reason});
    case FailureKind::Stopped:
        // osError holds the signal's number here: 15 gives "stopped by signal 15 before the copy
        // was complete; not written".
        return Fill(Tr("stopped by signal %s before the copy was complete; not written", language), {std::to_string(failure.osError)});
    case FailureKind::Leftover: return Tr("a temporary file left by an interrupted copy or save, not an image", language);
    case FailureKind::MalformedDim: return Fill(Tr("not a valid DIM image: %s", language), {subject});
    case FailureKind::MalformedD88: return Fill(Tr("not a valid D88 image: %s", language), {subject});
    case FailureKind::Unnamed: return Tr("standard input has no name for its copy; not written", language);
    case FailureKind::InputTaken: return Tr("standard input was already read for another path or the list", language);
    }
    return reason;
}

}  // namespace

std::string Describe(const Failure& failure, Language language)
{
    std::string text = Sentence(failure, language);
    // This does not depend on the kind. The removal has its own error in leftError, so one text
    // can carry two reasons: why the write failed, then why the temporary file is still there.
    if (!failure.leftBehind.empty())
        text += Fill(Tr("; the temporary file %s could not be removed: %s", language),
                     {failure.leftBehind, Reason(failure.leftError, language)});
    return text;
}

}  // namespace kcheck
