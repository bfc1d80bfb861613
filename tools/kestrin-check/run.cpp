// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "run.h"

#include "checker.h"
#include "collect.h"
#include "leaf_lister.h"
#include "messages.h"
#include "outputs.h"
#include "process.h"
#include "progress.h"
#include "search_ahead.h"
#include "signals.h"
#include "work_queue.h"

#include <cerrno>
#include <map>
#include <ostream>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace kcheck {

namespace {

// With fewer descriptors than this a run checks one path after the other:
// each worker holds an image open, its copy and their folders.
constexpr long DESCRIPTORS_FOR_WORKERS = 256;
// Paths a thread claims at once at most: a run claims one at a time at first,
// so that a short one still spreads over the threads, and more as it goes on,
// so that they rarely meet at the lock.
constexpr std::size_t MOST_CLAIMED = 16;
constexpr std::uint64_t CLAIMS_GROW_EVERY = 64;
constexpr std::uint64_t NO_PATH = ~std::uint64_t(0);
// One thread lists folders ahead of the search for so many that check.
constexpr unsigned LISTERS_PER_WORKERS = 4;
// Threads that check at most by default while the checks read from storage:
// each waits for its reads, and more reads in flight end sooner together.
constexpr unsigned MOST_WORKERS_READING = 64;
// Descriptors a run needs to start that many: each holds an image and its folder.
constexpr long DESCRIPTORS_FOR_WORKERS_READING = 1024;
// A claim's checks read from storage, for those threads, once they read a
// page for every so many reports: a tree the cache holds but for a few
// pages is checked sooner without threads beyond the processors.
constexpr std::uint64_t REPORTS_PER_PAGE_READ = 50;
constexpr std::uint64_t SECTORS_PER_PAGE = 8;  // of 512 bytes, as the system counts reads

// Appends the lines of the report, unless a quiet run leaves them out.
void AppendLines(std::string& text, const Report& report, const CheckOptions& options)
{
    if (options.quiet && ExitBitsOf(report) == 0)
        return;
    if (options.json)
        AppendJson(text, report);
    else
        AppendText(text, report, options.explain);
}

// Writes each report's lines, adds up their exit bits and notes what a
// stopped run says it did.
class Lines {
public:
    Lines(std::ostream& out, const CheckOptions& options) : out_(out), options_(options) {}

    // Once lost, the report is only counted: its copies are on disk all the same.
    void Write(const Report& report, bool lost)
    {
        bits_ |= ExitBitsOf(report);
        written_ += report.output ? 1 : 0;
        if (report.failure && report.failure->kind == FailureKind::Stopped && unfinished_.empty())
            unfinished_ = report.path;
        ++reported_;
        if (lost)
            return;
        text_.clear();
        AppendLines(text_, report, options_);
        Put(text_);
    }
    // The lines a thread that checked made of reports without copies.
    void WriteMade(const Checked& checked, bool lost)
    {
        bits_ |= checked.bits;
        reported_ += checked.lineReports;
        if (!lost)
            Put(checked.lines);
    }
    // Keeps the reason of the first failed write, which later calls would overwrite.
    void NoteWriteError()
    {
        if (!out_ && writeError_ == 0)
            writeError_ = errno;
    }
    int WriteError() const { return writeError_; }
    int Bits() const { return bits_; }
    std::size_t Reported() const { return reported_; }
    std::size_t Written() const { return written_; }
    const std::string& Unfinished() const { return unfinished_; }

private:
    void Put(const std::string& text)
    {
        if (text.empty())
            return;
        errno = 0;
        out_.write(text.data(), std::streamsize(text.size()));
        NoteWriteError();
    }

    std::ostream& out_;
    const CheckOptions& options_;
    std::string text_;  // one buffer for every report
    int bits_ = 0;
    std::size_t reported_ = 0;
    std::size_t written_ = 0;    // copies
    std::string unfinished_;  // the path whose copy a stop signal broke off
    int writeError_ = 0;        // errno of the first write of the report that failed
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
std::string ReportError(const Lines& lines)
{
    return lines.WriteError() != 0 ? Fill(Tr("cannot write the report: %s"), {Reason(lines.WriteError())})
                                   : std::string(Tr("cannot write the report"));
}

// What a stopped run did, for standard error. A search that was stopped too
// cannot tell how many paths it did not find.
std::string StopMessage(const Stop& stop, const Lines& lines, std::size_t left, bool copies, bool searchStopped)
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

// The threads that check, started as the run goes on, with the stop signals
// blocked, so that the signals come to the thread that reports, whose
// blocking writes they must end. A thread the system cannot start (no memory
// for its stack, a limit of processes) is said once; the run goes on with
// the threads it has, or in the thread that reports. Threads left running
// when the reporting thread leaves early are told to end first. The first
// threads are kept each to one processor of keepTo, in order.
class Workers {
public:
    Workers(unsigned most, std::vector<unsigned> keepTo, std::function<void()> body, std::function<void()> abandon)
        : most_(most), keepTo_(std::move(keepTo)), body_(std::move(body)), abandon_(std::move(abandon))
    {
    }
    ~Workers()
    {
        if (!threads_.empty())
            abandon_();
        Join();
    }

    // Lets up to most run, unless a thread could not be started.
    void Allow(unsigned most)
    {
        if (unstarted_ == 0)
            most_ = std::max(most_, most);
    }
    // False when no more may be started.
    bool Add()
    {
        if (threads_.size() + unstarted_ >= most_)
            return false;
        const platform::StopSignalsBlocked blocked;
        try {
            threads_.emplace_back(body_);
            // One the system does not keep there runs wherever it may.
            if (threads_.size() <= keepTo_.size())
                platform::KeepThreadToProcessor(threads_.back(), keepTo_[threads_.size() - 1]);
            return true;
        } catch (const std::system_error& error) {
            unstarted_ = most_ - unsigned(threads_.size());
            startError_ = error.code().value();
            return false;
        }
    }
    void Join()
    {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }
    unsigned Running() const { return unsigned(threads_.size()); }
    unsigned Unstarted() const { return unstarted_; }
    int StartError() const { return startError_; }

private:
    unsigned most_;
    std::vector<unsigned> keepTo_;
    std::function<void()> body_;
    std::function<void()> abandon_;
    std::vector<std::thread> threads_;
    unsigned unstarted_ = 0;
    int startError_ = 0;
};

// What a run that could not start every thread it asked for says once, for standard error.
std::string ThreadMessage(const Workers& workers)
{
    std::string text = Fill(TrPlural("could not start %s thread (%s)", "could not start %s threads (%s)", workers.Unstarted()),
                            {std::to_string(workers.Unstarted()), Reason(workers.StartError())});
    if (workers.Running() > 0)
        return text + Fill(TrPlural("; went on with %s worker", "; went on with %s workers", workers.Running()),
                           {std::to_string(workers.Running())});
    return text + Tr("; went on checking one path after the other");
}

// A copy that failed for want of disk room, descriptors or memory while other
// copies were made beside it.
bool ShortOfResources(const Report& report)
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

// The paths of a run with an output folder, every one known before the first
// copy, so that no copy ever replaces an input; and for each the path before
// it whose copy takes the same name but for the case of letters, which must
// be done first: which of them gets the name never depends on which is
// checked first.
struct CopyInputs {
    std::vector<Entry> entries;
    std::vector<std::uint64_t> sameNameBefore;
};

CopyInputs FindInputs(const std::vector<std::string>& paths, const CheckOptions& options, Outputs& outputs)
{
    CopyInputs inputs;
    std::map<std::string, std::uint64_t> last;  // by the folded name
    Collector collector(paths, options);
    for (Found found; collector.Next(found);)
        found.ForEach([&](const Entry& listed) {
            if (!listed.failure)
                if (const auto info = StatInput(listed.path))  // a file that cannot be seen cannot be read either
                    outputs.AddInput(*info);
            std::string name = listed.path.substr(listed.relativeAt);
            for (char& c : name)
                c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
            const auto [at, first] = last.try_emplace(std::move(name), inputs.entries.size());
            inputs.sameNameBefore.push_back(first ? NO_PATH : std::exchange(at->second, inputs.entries.size()));
            // Opened again by its path (in pieces if long): a folder open for every path would use up the descriptors.
            Entry& entry = inputs.entries.emplace_back(listed);
            entry.folder.reset();
            entry.listedIn.reset();
            return true;
        });
    return inputs;
}

// The lines of copies named in folders not yet flushed, and every line after
// them, held back until one flush of each folder makes all their names
// durable: a line says "written" only of a copy that a lost machine keeps.
class HeldLines {
public:
    bool Any() const { return !reports_.empty(); }
    void Add(Report report)
    {
        if (report.unflushedFolder) {
            ++copies_;
            bytes_ += report.size.value_or(0);
        }
        reports_.push_back(std::move(report));
    }
    // Whether so many wait that they should be flushed now.
    bool Full() const { return copies_ >= COPIES_TOGETHER || bytes_ >= COPY_BYTES_TOGETHER || reports_.size() >= MOST_LINES; }
    // Flushes each folder once and hands the lines over, in order.
    std::vector<Report> Flush()
    {
        std::map<const platform::Folder*, int> flushed;  // the folder and the errno of its flush
        for (Report& report : reports_) {
            if (!report.unflushedFolder)
                continue;
            const auto [at, first] = flushed.try_emplace(report.unflushedFolder.get(), 0);
            if (first)
                if (const platform::Status synced = report.unflushedFolder->Sync(); !synced)
                    at->second = synced.Failure().error;
            if (at->second != 0 && !report.failure)
                report.failure = Failure{FailureKind::FolderSync, at->second, report.unflushedFolderShown};
            report.unflushedFolder.reset();
        }
        copies_ = 0;
        bytes_ = 0;
        return std::exchange(reports_, {});
    }

private:
    static constexpr std::size_t MOST_LINES = 1024;
    std::vector<Report> reports_;
    std::size_t copies_ = 0;
    std::uint64_t bytes_ = 0;
};

// What a thread claimed, and the lister of its leaf folders; kept between claims.
struct Claim {
    explicit Claim(const CheckOptions& options) : leaves(options) {}
    std::vector<Found> found;
    LeafLister leaves;
    std::size_t lastLines = 0;  // bytes of the lines of the claim before, about as many as the next one's
};

// One run: its paths, its copies, and what the threads that check them share.
class Run {
public:
    Run(const CheckOptions& options, Outputs* outputs, const CopyInputs* inputs, WorkQueue::Source source)
        : options_(options), outputs_(outputs), inputs_(inputs), queue_(std::move(source))
    {
    }

    // The threads that check then each open and close in a descriptor table
    // of their own: every path they are given comes without a descriptor.
    void GiveWorkersOwnTables() { ownTables_ = true; }

    WorkQueue& Queue() { return queue_; }

    // Checks the paths of one claim; false when none was left. Without
    // copies nothing after the check changes a line: the thread that checks
    // makes them, one report after the other. With copies, a thread of
    // several hands each report over at once; the one thread of a run
    // without workers hands them over in Finish, once enough copies wait for
    // their names.
    bool CheckClaim(Checker& checker, Claim& claim, bool alone)
    {
        const std::size_t most =
            outputs_ ? 1 : std::size_t(std::min<std::uint64_t>(MOST_CLAIMED, 1 + queue_.Claimed() / CLAIMS_GROW_EVERY));
        std::uint64_t first = 0;
        if (!queue_.Claim(most, claim.found, first))
            return false;
        if (alone && outputs_) {
            if (waiting_ == 0)
                firstWaiting_ = first;
            waiting_ += claim.found.size();
            for (const Found& found : claim.found)
                listedWaiting_ += ForEachEntry(claim, found, [&](const Entry& entry) {
                    if (stopped_)
                        return false;
                    checker.Queue(entry);
                    return true;
                });
            return true;
        }
        const std::uint64_t readsBefore = platform::ThreadStorageReads();
        Checked checked;
        if (!outputs_)
            checked.lines.reserve(claim.lastLines + claim.lastLines / 8);
        for (std::size_t i = 0; i < claim.found.size(); ++i)
            checked.listedPaths += ForEachEntry(claim, claim.found[i], [&](const Entry& entry) {
                if (stopped_)
                    return false;
                if (outputs_) {
                    Check(checker, first + i, entry, checked.reports);
                } else {
                    const Report& report = checker.Check(entry);
                    checked.bits |= ExitBitsOf(report);
                    AppendLines(checked.lines, report, options_);
                    ++checked.lineReports;
                }
                return true;
            });
        claim.lastLines = checked.lines.size();
        const std::uint64_t sectors = platform::ThreadStorageReads() - readsBefore;
        checked.readStorage = sectors > 0 && sectors * REPORTS_PER_PAGE_READ >= SECTORS_PER_PAGE * checked.Reports();
        queue_.Done(first, claim.found.size(), checked);
        return true;
    }

    // The one thread of a run without workers: names the copies waiting and
    // hands their reports over, with every report before them.
    void Finish(Checker& checker)
    {
        if (waiting_ == 0)
            return;
        Checked checked;
        checker.Finish(checked.reports);
        checked.listedPaths = std::exchange(listedWaiting_, 0);
        queue_.Done(firstWaiting_, waiting_, checked);
        waiting_ = 0;
    }

    // The life of a thread that checks.
    void Work()
    {
        if (ownTables_)
            platform::OwnDescriptorTable();
        try {
            Checker checker(options_, outputs_);
            Claim claim(options_);
            while (CheckClaim(checker, claim, false)) {}
        } catch (const std::bad_alloc&) {
            queue_.Abandon();
        }
    }

    // No path is checked from now on; with the report lost, no copy is named either.
    void Stop(bool reportLost)
    {
        stopped_ = true;
        queue_.StopClaims();
        if (outputs_ && reportLost)
            outputs_->StopNaming();
    }

private:
    // Gives the paths found as entries to visit, a leaf folder's as its
    // thread lists them; returns the paths of a leaf, which were not counted when claimed.
    template <typename Visit>
    static std::size_t ForEachEntry(Claim& claim, const Found& found, Visit visit)
    {
        if (found.leaf)
            return claim.leaves.ForEach(found, visit);
        found.ForEach(visit);
        return 0;
    }

    // A path checked, and its copy made and named, by a thread of several:
    // its report goes to the end of reports. The source gives one path at a
    // time, numbered as the inputs.
    void Check(Checker& checker, std::uint64_t number, const Entry& entry, std::vector<Report>& reports)
    {
        if (const std::uint64_t before = inputs_->sameNameBefore[std::size_t(number)]; before != NO_PATH)
            queue_.WaitDone(before);
        {
            const std::shared_lock beside(copies_);
            checker.Queue(entry);
            checker.Finish(reports);
            if (!ShortOfResources(reports.back()))
                return;
        }
        // Once more with no other copy under way: it fails only for want of what it needs itself.
        reports.pop_back();
        const std::unique_lock lone(copies_);
        checker.Queue(entry);
        checker.Finish(reports);
    }

    const CheckOptions& options_;
    Outputs* outputs_;
    const CopyInputs* inputs_;
    WorkQueue queue_;
    std::shared_mutex copies_;  // held shared by every copy under way, alone by one made again
    std::atomic<bool> stopped_{false};
    bool ownTables_ = false;
    std::uint64_t firstWaiting_ = 0;  // without workers: the claims whose reports wait in the checker
    std::size_t waiting_ = 0;
    std::size_t listedWaiting_ = 0;  // the paths of leaf folders among them
};

}  // namespace

int CheckPaths(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& err, Progress& progress, bool outIsTerminal, bool errIsTerminal)
{
    Lines lines(out, options);
    Stop stop;
    std::optional<Outputs> outputs;
    std::optional<CopyInputs> inputs;
    std::optional<Collector> collector;
    std::optional<SearchAhead> ahead;
    WorkQueue::Source source;
    if (!options.outputDir.empty()) {
        outputs.emplace(options.outputDir);
        inputs = FindInputs(paths, options, *outputs);
        source = [&, next = std::size_t(0)](Found& found) mutable {
            if (next == inputs->entries.size())
                return false;
            found = Found();
            found.first = std::move(inputs->entries[next++]);
            return true;
        };
    } else {
        // A check goes on while the search goes on, and holds no more than the paths out.
        collector.emplace(paths, options);
        ahead.emplace(*collector);
        source = [&](Found& found) { return ahead->Next(found); };
    }
    // Threads only where there can be more than one path to check.
    const std::size_t known = inputs ? inputs->entries.size() : options.recursive ? SIZE_MAX : paths.size();
    if (known != SIZE_MAX)
        progress.SetTotal(known, true);
    Run run(options, outputs ? &*outputs : nullptr, inputs ? &*inputs : nullptr, std::move(source));
    WorkQueue& queue = run.Queue();

    const bool parallel = options.jobs > 1 && known > 1 && platform::DescriptorLimit() >= DESCRIPTORS_FOR_WORKERS;
    // With threads that check, a search of folders runs ahead of them. A
    // check alone needs no descriptor of another thread's; copies share the
    // run's output folders.
    const bool searchAhead =
        ahead && parallel && options.recursive && ahead->Start(std::max(1u, options.jobs / LISTERS_PER_WORKERS));
    if (parallel && !outputs && (searchAhead || !options.recursive))
        run.GiveWorkersOwnTables();
    // Workers as many as the processors the run may use keep each to one of
    // them (KeepThreadToProcessor says why); threads started beyond them, to
    // wait on storage, run wherever they may.
    const unsigned workerCount = parallel ? unsigned(std::min<std::size_t>(options.jobs, known)) : 0;
    std::vector<unsigned> processors = parallel ? platform::AllowedProcessors() : std::vector<unsigned>{};
    if (processors.size() != workerCount)
        processors.clear();
    Workers workers(workerCount, std::move(processors), [&] { run.Work(); }, [&] { queue.Abandon(); });
    // The default starts one thread, and one more with each claim's reports
    // taken while the search goes on: a short run starts few. A thread that
    // cannot be started is said once.
    bool threadsSaid = false;
    const auto add = [&] {
        const bool added = workers.Add();
        if (!added && workers.Unstarted() > 0 && !std::exchange(threadsSaid, true))
            Say(err, ThreadMessage(workers));
        return added;
    };
    if (parallel && add() && !options.jobsAsNeeded)
        while (add()) {}
    // Without threads this one checks, a claim before each report.
    const bool alone = workers.Running() == 0;
    bool growing = options.jobsAsNeeded && !alone;
    // The default starts one more thread for each claim whose checks read
    // from storage, beyond the processors too: a cold cache gets more reads
    // in flight, sooner, and a warm one no more threads than processors.
    // Copies are left as they are: each holds a copy's buffers and
    // descriptors in the one table.
    const unsigned mostReading =
        growing && !outputs && platform::DescriptorLimit() >= DESCRIPTORS_FOR_WORKERS_READING
            ? unsigned(std::min<std::size_t>(MOST_WORKERS_READING, known))
            : 0;
    Checker checker(options, outputs ? &*outputs : nullptr);
    Claim claim(options);
    HeldLines held;
    // A report's lines, or a claim's lines made already, as a serial run
    // shows them, the progress line too.
    const auto write = [&](const auto& linesOf) {
        if (outIsTerminal && !stop.reportLost)
            progress.Hide();
        linesOf();
        if (outIsTerminal && errIsTerminal)
            out.flush();
        stop.reportLost = stop.reportLost || !out;
        progress.Step(lines.Reported());
    };
    const auto show = [&](const Report& report) { write([&] { lines.Write(report, stop.reportLost); }); };
    const auto showMade = [&](const Checked& checked) { write([&] { lines.WriteMade(checked, stop.reportLost); }); };
    const auto flushHeld = [&] {
        for (const Report& report : held.Flush())
            show(report);
    };
    std::vector<Checked> claims;
    for (;;) {
        if (alone) {
            // Copies made wait for their names, their reports with them, so that their flushes to disk overlap.
            const bool claimed = run.CheckClaim(checker, claim, true);
            if (claimed && !checker.ShouldFinish() && queue.HasRoom() && !stop.Asked())
                continue;
            run.Finish(checker);
        }
        // While threads are still started by the claims taken, each is taken at once.
        if (!queue.Take(claims, !growing))
            break;
        for (const Checked& checked : claims) {
            if (queue.SourceEnded())
                break;
            // A leaf folder's claim counts as a claim for each MOST_CLAIMED of its reports.
            const std::size_t counted = std::max<std::size_t>(1, (checked.Reports() + MOST_CLAIMED - 1) / MOST_CLAIMED);
            for (std::size_t i = 0; i < counted; ++i) {
                if (growing)
                    growing = add();
                if (checked.readStorage && workers.Running() < mostReading) {
                    workers.Allow(workers.Running() + 1);
                    add();
                }
            }
        }
        if (known == SIZE_MAX)
            progress.SetTotal(std::size_t(queue.Claimed()), queue.AllFound());
        for (Checked& checked : claims) {
            if (checked.lineReports > 0)
                showMade(checked);
            for (Report& report : checked.reports) {
                if (report.unflushedFolder || held.Any())
                    held.Add(std::move(report));
                else
                    show(report);
            }
        }
        // The held lines go out when enough wait, or before the wait for the next report.
        if (held.Any() && (held.Full() || (!alone && !queue.HasReady())))
            flushHeld();
        // Asked to stop, or with the report lost, the run ends the checks under way and starts no other.
        if (stop.Asked())
            run.Stop(stop.reportLost);
    }
    if (held.Any())
        flushHeld();
    workers.Join();
    if (queue.Abandoned())  // a thread ran out of memory
        throw std::bad_alloc();
    const std::size_t found = inputs ? inputs->entries.size() : std::size_t(queue.Claimed());
    const std::size_t left = found - lines.Reported();
    const bool searchStopped = stop.Any() && !inputs && !queue.SourceEnded();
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
