// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "run.h"

#include "checker.h"
#include "cli.h"
#include "collect.h"
#include "outputs.h"
#include "pool.h"
#include "process.h"
#include "progress.h"
#include "signals.h"
#include "messages.h"

#include <cstring>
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

// Why a run ends before its last path: a stop signal, or a report that can
// no longer be written (its reader gone, its disk full), after which no copy
// is named, since its line would be lost.
struct Stop {
    int signal = 0;
    bool reportLost = false;
    bool Any() const { return signal != 0 || reportLost; }
    // Looks for a stop signal; true when the run stops, for whatever reason.
    bool Asked()
    {
        if (signal == 0)
            signal = platform::StopRequested();
        return Any();
    }
};

// That the report could not be written, with the system's reason where it gave one.
std::string ReportError(const CLines& lines)
{
    return lines.WriteError() != 0 ? Fill(Tr("cannot write the report: %s"), {Reason(lines.WriteError())})
                                   : std::string(Tr("cannot write the report"));
}

// What a stopped run did, for standard error. A search that was stopped too
// cannot tell how many paths it did not find.
std::string StopMessage(const Stop& stop, const CLines& lines, std::size_t left, bool copies, bool searchStopped)
{
    const int signal = stop.signal;
    std::string text = signal != 0 ? Fill(Tr("stopped by signal %s (%s)"), {std::to_string(signal), SignalName(signal)})
                                   : ReportError(lines) + Tr("; the run stopped");
    if (signal != 0 && stop.reportLost)
        text += Tr("; the report could not be written to its end");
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

// What a run that could not start every thread it asked for says once, for standard error.
std::string ThreadMessage(const CCheckPool& pool)
{
    std::string text = Fill(TrPlural("could not start %s thread (%s)", "could not start %s threads (%s)", pool.Unstarted()),
                            {std::to_string(pool.Unstarted()), Reason(pool.StartError())});
    if (pool.Running())
        return text + Fill(TrPlural("; went on with %s worker", "; went on with %s workers", pool.Workers()),
                           {std::to_string(pool.Workers())});
    return text + Tr("; went on checking one path after the other");
}

}  // namespace

int CheckPaths(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& err, CProgress& progress, bool outIsTerminal, bool errIsTerminal)
{
    CLines lines(out, options);
    Stop stop;
    const auto show = [&](std::span<const Report> reports) {
        if (outIsTerminal)
            progress.Hide();
        lines.Write(reports);
        if (outIsTerminal && errIsTerminal)
            out.flush();
        stop.reportLost = stop.reportLost || !out;
        progress.Step(lines.Reported());
    };
    bool threadsSaid = false;
    // A pool that could not start a thread says so once; false when it runs no thread at all.
    const auto running = [&](const CCheckPool& pool) {
        if (pool.Unstarted() > 0 && !threadsSaid) {
            Say(err, ThreadMessage(pool));
            threadsSaid = true;
        }
        return pool.Running();
    };
    // Workers only where there can be more than one path to check.
    const bool parallel = options.jobs > 1 && (options.recursive || paths.size() > 1) &&
                          platform::DescriptorLimit() >= DESCRIPTORS_FOR_WORKERS;
    std::size_t left = 0;  // paths found and not checked, after a stop
    bool searchStopped = false;
    std::optional<COutputs> outputs;

    if (options.outputDir.empty()) {
        // A check goes on while the search goes on, and holds no more than the paths in flight.
        std::optional<CCheckPool> pool;
        if (parallel)
            pool.emplace(paths, options);
        if (pool && running(*pool)) {
            std::vector<Checked> batch;
            while (pool->Take(batch)) {
                progress.SetTotal(pool->Found(), !pool->Searching());
                // One by one, as a serial run shows them, the progress line too.
                for (const Checked& checked : batch)
                    show({&checked.report, 1});
                // Asked to stop, the run reports the paths under way, and no others.
                if (stop.reportLost)
                    break;
                if (stop.signal == 0 && stop.Asked())
                    pool->StopClaims();
            }
            left = pool->Found() - lines.Reported();
            searchStopped = stop.Any() && pool->Searching();
        } else {
            pool.reset();
            CCollector collector(paths, options);
            CChecker checker(options, nullptr);
            Entry entry;
            for (bool more = collector.Next(entry); more;) {
                checker.Check(std::move(entry));
                searchStopped = stop.Asked();
                more = !searchStopped && collector.Next(entry);
                progress.SetTotal(lines.Reported() + 1 + (more ? 1 : 0), !more);
                show(checker.Flush());
                if (more && stop.Any()) {
                    more = false;
                    searchStopped = true;
                }
            }
        }
    } else {
        // Every input is known before the first copy, so that no copy ever replaces one.
        std::vector<Entry> entries;
        std::vector<bool> large;  // copied alone, every copy before it named
        outputs.emplace(options.outputDir);
        CCollector collector(paths, options);
        for (Entry entry; collector.Next(entry);) {
            struct stat info {};
            const bool seen = !entry.failure && CChecker::StatInput(entry.path, info) == 0;
            if (seen)  // a file that cannot be seen cannot be read either
                outputs->AddInput(info);
            large.push_back(seen && CChecker::IsLarge(std::uint64_t(info.st_size)));
            entry.folder.reset();  // opened again by its path (in pieces if long): a folder open for every path would use up the descriptors
            entries.push_back(std::move(entry));
        }
        progress.SetTotal(entries.size(), true);
        std::size_t next = 0;  // the first path not yet checked
        // One after the other from next on: no workers, or a failure that copies beside it may have caused.
        bool alone = !parallel || NamesMeet(entries);
        CChecker checker(options, &*outputs);
        while (!stop.Any() && next < entries.size()) {
            std::size_t end = next;
            while (!alone && end < entries.size() && !large[end])
                ++end;
            if (end - next > 1) {
                // Copies are made on the workers and named here, in order, so that a
                // stop leaves the copies of the first paths and no others.
                show(checker.Flush());
                if (stop.reportLost)
                    break;
                CCheckPool pool(std::span<const Entry>(entries).subspan(next, end - next), options, &*outputs);
                if (!running(pool)) {
                    alone = true;
                    continue;
                }
                CChecker namer(options, &*outputs);
                std::vector<Checked> batch;
                bool cut = false;  // what comes after is neither named nor reported
                while (!cut && pool.Take(batch)) {
                    for (Checked& checked : batch) {
                        if (stop.signal == 0 && MayComeFromOthers(checked.report)) {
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
                    // Asked to stop, the run names the copies under way up to one broken off, and no others;
                    // with the report lost, none.
                    cut = cut || stop.reportLost;
                    if (stop.signal == 0 && stop.Asked())
                        pool.StopClaims();
                }
                stop.Asked();
                continue;  // the pool stops; copies made ahead of the report are gone, and their names given back
            }
            checker.Check(std::move(entries[next++]));
            if (!stop.Asked() && !checker.ShouldFlush() && next < entries.size())
                continue;
            show(checker.Flush());
        }
        if (!stop.reportLost)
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
    stop.reportLost = stop.reportLost || !out;
    stop.Asked();
    if (stop.reportLost)
        bits |= EXIT_IO_ERROR;
    // A report lost with nothing left to do says only that.
    if (stop.signal != 0 || (stop.reportLost && (left > 0 || searchStopped || outputs)))
        Say(err, StopMessage(stop, lines, left, outputs.has_value(), searchStopped));
    else if (stop.reportLost)
        Say(err, ReportError(lines));
    return stop.signal != 0 ? 128 + stop.signal : bits;
}

}  // namespace kcheck
