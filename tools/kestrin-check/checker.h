// The checker behind kestrin-check: which files a run looks at, what it finds
// in each and the repaired copies it writes. main() only wires it to the
// process, so that the tests drive the same code in their own process.
#pragma once

#include "atomic_file.h"
#include "heap.h"
#include "report.h"
#include "xdf_file.h"

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kcheck {

// Exit status bits; a run adds up the bits of every path.
inline constexpr int EXIT_ALTERED = 1;
inline constexpr int EXIT_UNSUPPORTED = 2;  // unknown, or version 3 and later
inline constexpr int EXIT_IO_ERROR = 4;     // a path could not be read or written
inline constexpr int EXIT_USAGE = 64;

struct CheckOptions {
    bool recursive = false;
    bool all = false;  // with recursive: every regular file, not only *.xdf
    bool explain = false;
    bool json = false;
    bool force = false;
    std::string outputDir;  // empty: no repaired copies
};

// One path of the run: a file to check, or a path that gets only an error.
struct Entry {
    std::string path;           // the file system's bytes, as given or as found
    std::size_t relativeAt = 0;  // where the part of path that names its repaired copy begins
    std::string error;
};

// The files named by paths, searching folders when recursive, sorted by path
// and each once.
std::vector<Entry> CollectEntries(const std::vector<std::string>& paths, const CheckOptions& options);

int ExitBitsOf(const Report& report);

class CChecker {
public:
    explicit CChecker(CheckOptions options) : m_options(std::move(options)) {}

    // Classifies from the first HEADER_SIZE bytes and queues the report. With
    // an output folder, the repaired copy of a version-1 or version-2 image
    // is written beside its target and read back; Flush makes it durable.
    void Check(Entry entry);
    // Whether so many copies wait that they should be made durable now.
    bool ShouldFlush() const { return m_pending.size() >= PENDING_COPIES; }
    // Flushes the waiting copies together, renames each to its name, syncs
    // their folders, and hands over the queued reports in order.
    std::vector<Report> Flush();

private:
    // Copies written and not yet durable; their disk writes overlap.
    static constexpr std::size_t PENDING_COPIES = 64;
    struct Pending {
        std::unique_ptr<CAtomicFile> file;
        std::size_t report;  // in m_reports
        std::string target;
    };

    void Repair(std::string_view relative, Report& report);
    bool ReadsBackAs(const CString& path, std::size_t length);

    CheckOptions m_options;
    CXdfFile m_file;  // one object reused for every image, as the window keeps one
    CHeapBlock m_pRepaired;
    CHeapBlock m_pReadBack;
    std::set<std::string> m_setWritten;  // outputs of this run, so two inputs never share one
    std::vector<Report> m_reports;       // queued, in the order checked
    std::vector<Pending> m_pending;
};

// The whole program: parses args (without the program name), checks every
// path and returns the exit status. Terminal flags tell where a progress
// line may be drawn (err) and whether it must make way for lines (out).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal);

}  // namespace kcheck
