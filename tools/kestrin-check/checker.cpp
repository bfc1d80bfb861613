// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "checker.h"

#include "file_calls.h"
#include "pending_file.h"
#include "xdf_file.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kcheck {

namespace {

Failure ContainerFailure(const ContainerError& error)
{
    return Failure(error.container == Container::Dim ? FailureKind::MalformedDim : FailureKind::MalformedD88, 0,
                   error.what);
}

// Finds the boot sector and reads its first bytes into the report; false, with
// the container's failure, when there is none.
bool ReadBootSector(CFileBytes& image, ContainerChoice choice, Report& report)
{
    const BootSectorSearch found = FindBootSector(image, choice);
    if (const auto* error = std::get_if<ContainerError>(&found)) {
        report.container = error->container;
        report.failure = ContainerFailure(*error);
        return false;
    }
    report.boot = std::get<BootSector>(found);
    report.container = report.boot.container;
    const std::span<const BYTE> header = image.At(report.boot.offset, HEADER_SIZE);
    report.headerLength = std::size_t(std::ranges::copy(header, report.header.begin()).out - report.header.begin());
    return true;
}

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
        if (ReadBootSector(m_image, m_options.format, report))
            report.verdict = DecideIpl(report.Header());
        const IplVerdictInfo* verdict = report.verdict ? &DescribeVerdict(*report.verdict) : nullptr;
        if (verdict && verdict->altered && (m_options.json || m_options.explain))
            report.differences = Differences(report.Header());
        const bool repairable = verdict && verdict->repairable && copies;
        if (repairable && standardInput)
            report.failure = Failure{FailureKind::Unnamed};  // a copy takes the image's name
        const bool repair = repairable && !standardInput;
        // A check needs no more than the header; the size costs a call, made
        // only when it is used, and without copies the cheapest (nothing is read after it).
        if (copies)
            report.size = std::uint64_t(status.st_size);
        else if (m_options.json)
            report.size = m_file.SeekToEnd();
        if (repair && *report.size > CXdfFile::MAX_IMAGE_LENGTH)
            report.failure = Failure{FailureKind::TooLarge};
        else if (repair)
            Repair(std::string_view(report.path).substr(entry.relativeAt), status, report);
    } catch (const CFileException& error) {
        report.failure = Failure{FailureKind::Read, error.m_lOsError};
    }
    m_file.Abort();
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
    job.header = RestoredHeader(*report.verdict);
    job.headerOffset = report.boot.offset;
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
        report.failure = std::move(result.failure);
        if (!result.written) {
            m_pOutputs->GiveBack(made.place);
            continue;
        }
        report.output = made.place.shown;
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
