// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What kestrin-check says about one path, and the two ways it says it: a
// line of text (with an optional explanation) or a JSON object on one line.
#pragma once

#include "boot_sector.h"
#include "failure.h"
#include "folder.h"
#include "ipl_header.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kcheck {

struct Report {
    std::string path;                   // the file system's bytes, unchanged
    std::optional<std::uint64_t> size;  // none: the file could not be opened
    std::optional<IplVerdict> verdict;  // none: no verdict could be reached
    std::optional<Container> container; // what the file was read as; none: not read
    BootSector boot;                    // where the header below was read, when there is a verdict
    IplHeader header{};                 // the boot sector's first bytes: headerLength of them
    std::size_t headerLength = 0;
    std::vector<int> differences;       // offsets of the comparison window, for an altered header when shown
    std::optional<std::string> output;  // the repaired copy written
    std::optional<Failure> failure;     // what could not be read or written
    std::vector<std::string> notes;     // said on the line: what the reading noticed of the file
    // A D88 file of several disks: this report is of disk 1, and each disk
    // after it has a report of its own, on a line of its own, with the
    // file's path, size and repaired copy.
    int disk = 1;
    int disks = 1;
    std::vector<Report> laterDisks;
    // The folder of a copy named here, until its new name is flushed to disk
    // (once for many copies) and the line may say "written".
    std::shared_ptr<const platform::Folder> unflushedFolder;
    std::string unflushedFolderShown;

    std::span<const BYTE> Header() const { return {header.data(), headerLength}; }
};

// Whether the disk's verdict is one a repaired copy mends.
bool IsRepairable(const Report& disk);

// Exit status bits; a run adds up the bits of every path.
inline constexpr int EXIT_ALTERED = 1;
inline constexpr int EXIT_UNSUPPORTED = 2;  // unknown, or version 3 and later
inline constexpr int EXIT_IO_ERROR = 4;     // a path could not be read or written
inline constexpr int EXIT_USAGE = 64;
int ExitBitsOf(const Report& report);

// Calls visit on the report of each disk of the file, in order.
template <typename AReport, typename Visit>
void ForEachDisk(AReport& report, Visit visit)
{
    visit(report);
    for (auto& disk : report.laterDisks)
        visit(disk);
}

// Bytes as one line of valid UTF-8 that can be turned back into the bytes: a
// backslash becomes \\, and a byte that is not part of valid UTF-8 or that
// belongs to a control character (C0, DEL, C1, a bidirectional control or a
// line or paragraph separator) becomes \xHH.
std::string ShowBytes(std::string_view bytes);
void AppendShown(std::string& text, std::string_view bytes);
// A message on standard error, its bytes shown as the paths are.
void Say(std::ostream& err, std::string_view message);

// Appends the path's line, ending in a newline, then one for each later disk;
// with explain, where the boot sector is, what the reading noted, the
// differences and the side-by-side header of an altered image follow on
// indented lines.
void AppendText(std::string& text, const Report& report, bool explain);
// The version of the JSON objects' layout, their key "schema". 2: path and
// output are the names themselves, with path_bytes and output_bytes.
inline constexpr int JSON_SCHEMA = 2;

// Appends one JSON object with the keys schema, path, path_bytes, size,
// verdict, container, boot_offset, disk, disks, differences, output,
// output_bytes, error and error_kind, and a newline; then one for each later
// disk. Texts are in English.
void AppendJson(std::string& text, const Report& report);

}  // namespace kcheck
