// Why a path could not be checked or its copy not written: a kind that
// scripts can rely on, the system's error number where it gave the reason,
// and the path it concerns when that is not the checked one.
#pragma once

#include <string>
#include <string_view>

namespace kcheck {

enum class FailureKind {
    Folder,         // a folder given without -r
    NotRegular,     // a FIFO, device or socket
    Open,
    Search,         // a folder that could not be listed
    Read,
    TooLarge,
    NoMemory,
    Changed,        // the image changed while it was repaired
    OutputExists,
    OutputIsInput,
    OutputTaken,    // another input of the run already wrote this output
    OutputFolder,   // the output's folder could not be made
    Write,
    ReadBack,       // the written copy did not read back as the repair
    MalformedDim,   // a DIM image, or a file read as one, that gives no boot sector
    MalformedD88,
};

struct Failure {
    explicit Failure(FailureKind failureKind, int error = 0, std::string concerned = {})
        : kind(failureKind), osError(error), subject(std::move(concerned))
    {
    }

    FailureKind kind;
    int osError;          // errno; 0 when the system gave no reason
    std::string subject;  // the output or folder concerned, or what is wrong with a container
};

// The kind's stable token, as JSON's "error_kind" gives it.
std::string_view KindToken(FailureKind kind);
// The sentence the report shows.
std::string Describe(const Failure& failure);

}  // namespace kcheck
