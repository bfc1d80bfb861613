// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "run.h"

#include "checker.h"
#include "cli.h"
#include "file_calls.h"
#include "collect.h"
#include "outputs.h"
#include "pool.h"
#include "process.h"
#include "progress.h"
#include "signals.h"
#include "messages.h"

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <set>
#include <span>

namespace kcheck {

namespace {

// With fewer descriptors than this a run checks one path after the other:
// each worker holds a file open, and the paths in flight their folders.
constexpr long DESCRIPTORS_FOR_WORKERS = 256;

// Writes the reports' lines in one piece, adds up their exit bits and notes
// what a stopped run says it did.
class CLines {
public:
    CLines(std::ostream& out, const CheckOptions& options) : m_out(out), m_options(options) {}

    void Write(std::span<const Report> reports)
    {
        m_text.clear();
        for (const Report& report : reports) {
            const int bits = ExitBitsOf(report);
            m_bits |= bits;
            m_nWritten += report.output ? 1 : 0;
            if (report.failure && report.failure->kind == FailureKind::Stopped && m_strUnfinished.empty())
                m_strUnfinished = report.path;
            ++m_nReported;
            if (m_options.quiet && bits == 0)
                continue;
            if (m_options.json)
                AppendJson(m_text, report);
            else
                AppendText(m_text, report, m_options.explain);
        }
        errno = 0;
        m_out.write(m_text.data(), std::streamsize(m_text.size()));
        NoteWriteError();
    }
    // Keeps the reason of the first failed write, which later calls would overwrite.
    void NoteWriteError()
    {
        if (!m_out && m_nWriteError == 0)
            m_nWriteError = errno;
    }
    int WriteError() const { return m_nWriteError; }
    int Bits() const { return m_bits; }
    std::size_t Reported() const { return m_nReported; }
    std::size_t Written() const { return m_nWritten; }
    const std::string& Unfinished() const { return m_strUnfinished; }

private:
    std::ostream& m_out;
    const CheckOptions& m_options;
    std::string m_text;  // one buffer for every line
    int m_bits = 0;
    std::size_t m_nReported = 0;
    std::size_t m_nWritten = 0;    // copies
    std::string m_strUnfinished;  // the path whose copy a stop signal broke off
    int m_nWriteError = 0;        // errno of the first write of the report that failed
};

// What a run stopped by a signal did, for standard error. A search that was
// stopped too cannot tell how many paths it did not find.
std::string StopMessage(int signal, const CLines& lines, std::size_t left, bool copies, bool searchStopped)
{
    std::string text = Fill(Tr("stopped by signal %s (%s)"), {std::to_string(signal), SignalName(signal)});
    if (!lines.Unfinished().empty())
        text += Fill(Tr("; the unfinished copy of %s was removed"), {lines.Unfinished()});
    const std::size_t written = lines.Written();
    if (copies)
        text += Fill(TrPlural("; %s copy written, each in place", "; %s copies written, each in place", written),
                     {std::to_string(written)});
    text += Fill(TrPlural("; %s path not checked", "; %s paths not checked", left), {std::to_string(left)});
    if (searchStopped)
        text += Tr(", and the search for more stopped");
    return text;
}

// A failure that the copies made beside it may have caused: no room left on
// the disk, no descriptor, no memory. A parallel run goes on from such a path
// one path after the other, so that it fails only as it would alone.
bool MayComeFromOthers(const Report& report)
{
    if (!report.failure)
        return false;
    if (report.failure->kind == FailureKind::NoMemory)
        return true;
    switch (report.failure->osError) {
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM: return true;
    default: return false;
    }
}

// Whether two paths' copies may take one name, but for the case of letters:
// which of them gets it must not depend on which is checked first.
bool NamesMeet(const std::vector<Entry>& entries)
{
    std::set<std::string> names;
    for (const Entry& entry : entries) {
        std::string name = entry.path.substr(entry.relativeAt);
        for (char& c : name)
            c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        if (!names.insert(std::move(name)).second)
            return true;
    }
    return false;
}

}  // namespace

int CheckPaths(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& err, CProgress& progress, bool outIsTerminal, bool errIsTerminal)
{
    CLines lines(out, options);
    const auto show = [&](std::span<const Report> reports) {
        if (outIsTerminal)
            progress.Hide();
        lines.Write(reports);
        if (outIsTerminal && errIsTerminal)
            out.flush();
        progress.Step(lines.Reported());
    };
    // Workers only where there can be more than one path to check.
    const bool parallel = options.jobs > 1 && (options.recursive || paths.size() > 1) &&
                          platform::DescriptorLimit() >= DESCRIPTORS_FOR_WORKERS;
    int stopSignal = 0;
    std::size_t left = 0;  // paths found and not checked, after a stop
    bool searchStopped = false;
    std::optional<COutputs> outputs;

    if (options.outputDir.empty()) {
        // A check goes on while the search goes on, and holds no more than the paths in flight.
        if (parallel) {
            CCheckPool pool(paths, options);
            std::vector<Checked> batch;
            while (pool.Take(batch)) {
                progress.SetTotal(pool.Found(), !pool.Searching());
                // One by one, as a serial run shows them, the progress line too.
                for (const Checked& checked : batch)
                    show({&checked.report, 1});
                // Asked to stop, the run reports the paths under way, and no others.
                if (stopSignal == 0 && (stopSignal = platform::StopRequested()) != 0)
                    pool.StopClaims();
            }
            left = pool.Found() - lines.Reported();
            searchStopped = stopSignal != 0 && pool.Searching();
        } else {
            CCollector collector(paths, options);
            CChecker checker(options, nullptr);
            Entry entry;
            for (bool more = collector.Next(entry); more;) {
                checker.Check(std::move(entry));
                stopSignal = platform::StopRequested();
                more = stopSignal == 0 && collector.Next(entry);
                progress.SetTotal(lines.Reported() + 1 + (more ? 1 : 0), !more);
                show(checker.Flush());
            }
            searchStopped = stopSignal != 0;
        }
    } else {
        // Every input is known before the first copy, so that no copy ever replaces one.
        std::vector<Entry> entries;
        std::vector<bool> large;  // copied alone, every copy before it named
        outputs.emplace(options.outputDir);
        CCollector collector(paths, options);
        for (Entry entry; collector.Next(entry);) {
            struct stat info {};
            const bool seen = !entry.failure && platform::g_fileCalls->fstatat(AT_FDCWD, entry.path.c_str(), &info, 0) == 0;
            if (seen)  // a file that cannot be seen cannot be read either
                outputs->AddInput(info);
            large.push_back(seen && CChecker::IsLarge(std::uint64_t(info.st_size)));
            entry.folder.reset();  // opened again by its path: a folder open for every path would use up the descriptors
            entries.push_back(std::move(entry));
        }
        progress.SetTotal(entries.size(), true);
        std::size_t next = 0;  // the first path not yet checked
        // One after the other from next on: no workers, or a failure that copies beside it may have caused.
        bool alone = !parallel || NamesMeet(entries);
        CChecker checker(options, &*outputs);
        while (stopSignal == 0 && next < entries.size()) {
            std::size_t end = next;
            while (!alone && end < entries.size() && !large[end])
                ++end;
            if (end - next > 1) {
                // Copies are made on the workers and named here, in order, so that a
                // stop leaves the copies of the first paths and no others.
                show(checker.Flush());
                CCheckPool pool(std::span<const Entry>(entries).subspan(next, end - next), options, &*outputs);
                CChecker namer(options, &*outputs);
                std::vector<Checked> batch;
                bool cut = false;  // what comes after is neither named nor reported
                while (!cut && pool.Take(batch)) {
                    for (Checked& checked : batch) {
                        if (stopSignal == 0 && MayComeFromOthers(checked.report)) {
                            cut = alone = true;
                            break;
                        }
                        // A stop signal broke this copy off: the paths after it are not checked, as in a serial run.
                        const bool stoppedHere =
                            checked.report.failure && checked.report.failure->kind == FailureKind::Stopped;
                        namer.Adopt(std::move(checked));
                        ++next;
                        if ((cut = stoppedHere))
                            break;
                    }
                    show(namer.Flush());
                    // Asked to stop, the run names the copies under way up to one broken off, and no others.
                    if (stopSignal == 0 && (stopSignal = platform::StopRequested()) != 0)
                        pool.StopClaims();
                }
                if (stopSignal == 0)
                    stopSignal = platform::StopRequested();
                continue;  // the pool stops; copies made ahead of the report are gone, and their names given back
            }
            checker.Check(std::move(entries[next++]));
            stopSignal = platform::StopRequested();
            if (stopSignal == 0 && !checker.ShouldFlush() && next < entries.size())
                continue;
            show(checker.Flush());
        }
        show(checker.Flush());
        left = entries.size() - lines.Reported();
    }
    progress.Hide();
    int bits = lines.Bits();
    if (outputs) {
        for (const auto& [folder, error] : outputs->RemoveEmptyFolders()) {
            Say(err, Fill(Tr("cannot remove the empty folder %s: %s"), {folder, Reason(error)}));
            bits |= EXIT_IO_ERROR;
        }
    }
    errno = 0;
    out.flush();
    lines.NoteWriteError();
    if (!out) {
        Say(err, lines.WriteError() != 0 ? Fill(Tr("cannot write the report: %s"), {Reason(lines.WriteError())})
                                         : std::string(Tr("cannot write the report")));
        bits |= EXIT_IO_ERROR;
    }
    if (stopSignal != 0) {
        Say(err, StopMessage(stopSignal, lines, left, outputs.has_value(), searchStopped));
        return 128 + stopSignal;
    }
    return bits;
}

}  // namespace kcheck
