// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "checker.h"

#include "file_calls.h"
#include "image_names.h"
#include "pending_file.h"
#include "xdf_file.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kcheck {

namespace {

Failure ContainerFailure(const ContainerError& error)
{
    return Failure(error.container == Container::Dim ? FailureKind::MalformedDim : FailureKind::MalformedD88, 0,
                   error.what);
}

// One disk's boot sector and its first bytes, or its container's failure,
// into its report; true with a boot sector.
bool TakeDisk(CFileBytes& image, BootSectorSearch& found, Report& report)
{
    if (auto* error = std::get_if<ContainerError>(&found)) {
        report.container = error->container;
        report.failure = ContainerFailure(*error);
        return false;
    }
    report.boot = std::move(std::get<BootSector>(found));
    report.container = report.boot.container;
    const std::span<const BYTE> header = image.At(report.boot.offset, HEADER_SIZE);
    report.headerLength = std::size_t(std::ranges::copy(header, report.header.begin()).out - report.header.begin());
    return true;
}

// Why a file named as a DIM or D88 image was read as raw, as reading it as that container tells.
std::optional<std::string> WhyNotNamedContainer(CFileBytes& image, std::string_view name)
{
    const bool dim = HasExtension(name, ".dim");
    if (!dim && !HasExtension(name, ".d88"))
        return std::nullopt;
    const Container container = dim ? Container::Dim : Container::D88;
    const DiskSearch forced = FindBootSectors(image, dim ? ContainerChoice::Dim : ContainerChoice::D88);
    std::string why = "its disks do not chain to the file's end";
    for (const BootSectorSearch& disk : forced.disks)
        if (const auto* error = std::get_if<ContainerError>(&disk)) {
            why = error->what;
            break;
        }
    return "named " + std::string(dim ? ".dim" : ".d88") + " but not read as " +
           std::string(ContainerName(container)) + ": " + why;
}

// Finds every disk's boot sector and reads its first bytes into the report,
// the first disk's into report itself and each later one's into a report of
// its own; each with a boot sector gets its verdict.
void ReadBootSectors(CFileBytes& image, ContainerChoice choice, Report& report)
{
    DiskSearch found = FindBootSectors(image, choice);
    const int disks = int(found.disks.size());
    for (int i = 0; i < disks; ++i) {
        Report& disk = i == 0 ? report : report.laterDisks.emplace_back();
        if (i > 0)
            disk.path = report.path;
        disk.disk = i + 1;
        disk.disks = disks;
        if (TakeDisk(image, found.disks[std::size_t(i)], disk))
            disk.verdict = DecideIpl(disk.Header());
    }
    if (!found.note.empty())
        (disks > 1 ? report.laterDisks.back() : report).notes.push_back(std::move(found.note));
    if (choice == ContainerChoice::Auto && report.container == Container::Raw)
        if (std::optional<std::string> why = WhyNotNamedContainer(image, NameOfPath(report.path)))
            report.notes.push_back(std::move(*why));
}

bool IsRepairable(const Report& disk) { return disk.verdict && DescribeVerdict(*disk.verdict).repairable; }

Failure OpenFailure(const CFileException& error)
{
    switch (error.m_lOsError) {
    case EISDIR: return Failure(FailureKind::Folder);
    case ENXIO: return Failure(FailureKind::NotRegular);
    default: return Failure(FailureKind::Open, error.m_lOsError);
    }
}

}  // namespace

void CChecker::Check(Entry entry)
{
    Report& report = m_reports.emplace_back();
    report.path = std::move(entry.path);
    if (entry.failure) {
        report.failure = std::move(entry.failure);
        return;
    }
    if (platform::IsTemporaryName(NameOfPath(report.path))) {
        report.failure = Failure{FailureKind::Leftover};
        return;
    }
    // A path longer than the system takes at once is reached through its folder, opened in pieces.
    if (!entry.folder && report.path.size() >= PATH_MAX) {
        auto folder = std::make_shared<CFolder>();
        if (const int error = folder->OpenLong(FolderOfPath(report.path)); error != 0) {
            report.failure = Failure{FailureKind::Open, error};
            return;
        }
        entry.folder = std::move(folder);
    }
    CFileException openError;
    constexpr UINT READ = CFile::modeRead | CFile::shareDenyNone;
    // A file found by the search is opened by its name in its folder, which its path may be too long to reach.
    // "-", or a name of the pipe that standard input is, reads standard input.
    bool standardInput = !entry.folder && m_options.standardInput && report.path == "-";
    if (!standardInput) {
        const bool opened =
            entry.folder ? m_file.OpenIn(*entry.folder, report.path.c_str() + NameAt(report.path),
                                         READ | (entry.listedRegular ? UINT(CFile::modeListedRegular) : 0u), &openError)
                         : m_file.Open(report.path.c_str(), READ, &openError);
        standardInput = !opened && openError.m_lOsError == ENXIO && !entry.folder && LeadsToStandardInput(report.path);
        if (!opened && !standardInput) {
            report.failure = OpenFailure(openError);
            return;
        }
    }
    if (standardInput && !ClaimStandardInput()) {
        report.failure = Failure{FailureKind::InputTaken};
        return;
    }
    try {
        if (standardInput)
            m_file.OpenStandardInput(report.path.c_str());
        const bool copies = m_pOutputs != nullptr;
        // Taken before the header is read: a change after it shows when the copy is done.
        struct stat status {};
        if (copies && platform::g_fileCalls->fstat(m_file.GetHandle(), &status) != 0)
            throw CFileException(CFileException::OsErrorToCause(errno), errno, m_file.GetFilePath());
        m_image.Reset();
        ReadBootSectors(m_image, m_options.format, report);
        bool repairable = false;
        ForEachDisk(report, [&](Report& disk) {
            if (disk.verdict && DescribeVerdict(*disk.verdict).altered && (m_options.json || m_options.explain))
                disk.differences = Differences(disk.Header());
            repairable = repairable || (IsRepairable(disk) && copies);
        });
        if (repairable && standardInput)
            report.failure = Failure{FailureKind::Unnamed};  // a copy takes the image's name
        const bool repair = repairable && !standardInput;
        // A check needs no more than the header; the size costs a call, made
        // only when it is used, and without copies the cheapest (nothing is read after it).
        if (copies)
            report.size = std::uint64_t(status.st_size);
        else if (m_options.json)
            report.size = m_file.SeekToEnd();
        for (Report& disk : report.laterDisks)
            disk.size = report.size;
        if (repair && *report.size > CXdfFile::MAX_IMAGE_LENGTH)
            report.failure = Failure{FailureKind::TooLarge};
        else if (repair)
            Repair(std::string_view(report.path).substr(entry.relativeAt), status, report);
    } catch (const CFileException& error) {
        report.failure = Failure{FailureKind::Read, error.m_lOsError};
    }
    m_file.Abort();
}

int CChecker::StatInput(const std::string& path, struct stat& info)
{
    if (path.size() < PATH_MAX)
        return platform::g_fileCalls->fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0 ? 0 : errno;
    CFolder folder;
    if (const int error = folder.OpenLong(FolderOfPath(path)); error != 0)
        return error;
    return folder.StatAt(NameOfPath(path).c_str(), info, true);
}

void CChecker::Repair(std::string_view relative, const struct stat& opened, Report& report)
{
    m_pOutputs->AddInput(opened);
    COutputs::Place place;
    if (std::optional<Failure> failure = m_pOutputs->Take(relative, place)) {
        report.failure = std::move(failure);
        return;
    }
    // A large copy does not keep the small ones before it waiting.
    const std::uint64_t size = std::uint64_t(opened.st_size);
    if (size >= PENDING_BYTES)
        CompleteMade();
    RepairJob job;
    job.input = m_file.GetHandle();
    job.opened = opened;
    ForEachDisk(report, [&](const Report& disk) {
        if (IsRepairable(disk))
            job.restored.push_back({disk.boot.offset, RestoredHeader(*disk.verdict)});
    });
    job.folder = place.folder.get();
    job.name = place.name;
    job.shown = place.shown;
    job.replace = m_options.force;
    job.outputs = m_pOutputs;
    std::unique_ptr<CMadeCopy> made;
    std::optional<Failure> failure = MakeCopy(job, m_buffers, made);
    // The copies waiting hold a descriptor each: completed, they give them back.
    if (failure && failure->kind == FailureKind::Write && failure->osError == EMFILE && !m_made.empty()) {
        CompleteMade();
        failure = MakeCopy(job, m_buffers, made);
    }
    if (failure) {
        report.failure = std::move(failure);
        m_pOutputs->GiveBack(place);
        return;
    }
    m_made.push_back({m_reports.size() - 1, std::move(place), std::move(made)});
    m_nMadeBytes += size;
}

void CChecker::CompleteMade()
{
    for (Made& made : m_made) {
        Report& report = m_reports[made.report];
        RepairResult result = made.copy->Complete();
        made.copy.reset();
        if (result.failure)
            report.failure = std::move(result.failure);  // else what the reading found stays
        if (!result.written) {
            m_pOutputs->GiveBack(made.place);
            continue;
        }
        // One copy holds every disk restored.
        ForEachDisk(report, [&](Report& disk) {
            if (IsRepairable(disk))
                disk.output = made.place.shown;
        });
        m_written.push_back(std::move(made));
    }
    m_made.clear();
    m_nMadeBytes = 0;
}

std::vector<Report> CChecker::Flush()
{
    CompleteMade();
    // One flush of a folder makes every name given in it durable.
    std::set<const CFolder*> flushed;
    for (const Made& each : m_written) {
        const CFolder* folder = each.place.folder.get();
        if (!flushed.insert(folder).second)
            continue;
        if (const int error = folder->Sync(); error != 0) {
            for (const Made& written : m_written)
                if (written.place.folder.get() == folder && !m_reports[written.report].failure)
                    m_reports[written.report].failure = Failure{FailureKind::FolderSync, error, written.place.folderShown};
        }
    }
    m_written.clear();
    return std::exchange(m_reports, {});
}

Checked& Checked::operator=(Checked&& other) noexcept
{
    if (this != &other) {
        Release();
        report = std::move(other.report);
        outputs = std::exchange(other.outputs, nullptr);
        place = std::move(other.place);
        copy = std::move(other.copy);
    }
    return *this;
}

void Checked::Release()
{
    if (!copy)
        return;
    copy.reset();
    outputs->GiveBack(place);
}

void CChecker::Hand(std::vector<Checked>& checked)
{
    std::size_t made = 0;
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
        Checked& each = checked.emplace_back();
        each.report = std::move(m_reports[i]);
        if (made == m_made.size() || m_made[made].report != i)
            continue;
        Made& copy = m_made[made++];
        if (std::optional<Failure> failure = copy.copy->Flush()) {
            each.report.failure = std::move(failure);
            m_pOutputs->GiveBack(copy.place);
            continue;
        }
        each.outputs = m_pOutputs;
        each.place = std::move(copy.place);
        each.copy = std::move(copy.copy);
    }
    m_reports.clear();
    m_made.clear();
    m_nMadeBytes = 0;
}

void CChecker::Adopt(Checked checked)
{
    m_reports.push_back(std::move(checked.report));
    if (checked.copy)
        m_made.push_back({m_reports.size() - 1, std::move(checked.place), std::move(checked.copy)});
    checked.outputs = nullptr;
}

}  // namespace kcheck
