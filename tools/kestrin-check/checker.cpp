// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "checker.h"

#include "file_calls.h"
#include "image_names.h"
#include "outputs.h"
#include "pending_file.h"
#include "repair.h"
#include "xdf_file.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <iterator>
#include <optional>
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
bool ReadDisk(CFileBytes& image, BootSectorSearch& found, Report& report)
{
    if (auto* error = std::get_if<ContainerError>(&found)) {
        report.container = error->container;
        report.failure = ContainerFailure(*error);
        return false;
    }
    report.boot = std::move(std::get<BootSector>(found));
    report.container = report.boot.container;
    const std::span<const BYTE> header = image.At(report.boot.offset, HEADER_SIZE);
    report.headerLength = std::min(header.size(), report.header.size());
    std::copy_n(header.data(), report.headerLength, report.header.data());  // a short file's may be empty
    return true;
}

// Why a file named as a DIM or D88 image was read as raw, as reading it as that container tells.
std::optional<std::string> WhyNotNamedContainer(CFileBytes& image, std::string_view name)
{
    const bool dim = HasExtension(name, ".dim");
    if (!dim && !HasExtension(name, ".d88"))
        return std::nullopt;
    const Container container = dim ? Container::Dim : Container::D88;
    DiskSearch forced;
    FindBootSectors(image, forced, dim ? ContainerChoice::Dim : ContainerChoice::D88);
    std::string why = "its disks do not chain to the file's end";
    for (const BootSectorSearch& disk : forced.disks)
        if (const auto* error = std::get_if<ContainerError>(&disk)) {
            why = error->what;
            break;
        }
    return "named " + std::string(dim ? ".dim" : ".d88") + " but not read as " +
           std::string(ContainerName(container)) + ": " + why;
}

// Finds every disk's boot sector into found and reads its first bytes into
// the report, the first disk's into report itself and each later one's into
// a report of its own; each with a boot sector gets its verdict.
void ReadBootSectors(CFileBytes& image, DiskSearch& found, ContainerChoice choice, std::string_view name,
                     Report& report)
{
    FindBootSectors(image, found, choice);
    const int disks = int(found.disks.size());
    for (int i = 0; i < disks; ++i) {
        Report& disk = i == 0 ? report : report.laterDisks.emplace_back();
        if (i > 0)
            disk.path = report.path;
        disk.disk = i + 1;
        disk.disks = disks;
        if (ReadDisk(image, found.disks[std::size_t(i)], disk))
            disk.verdict = DecideIpl(disk.Header());
    }
    if (!found.note.empty())
        (disks > 1 ? report.laterDisks.back() : report).notes.push_back(std::move(found.note));
    if (choice == ContainerChoice::Auto && report.container == Container::Raw)
        if (std::optional<std::string> why = WhyNotNamedContainer(image, name))
            report.notes.push_back(std::move(*why));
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

Checker::Checker(const CheckOptions& options, Outputs* outputs) : options_(options), outputs_(outputs) {}

const Report& Checker::Check(const Entry& entry)
{
    // The path keeps its room from one report to the next.
    std::string path = std::move(checked_.path);
    checked_ = Report();
    path.assign(entry.path);
    checked_.path = std::move(path);
    CheckInto(checked_, entry);
    return checked_;
}

void Checker::Queue(const Entry& entry)
{
    Report& report = reports_.emplace_back();
    report.path = entry.path;
    CheckInto(report, entry);
}

void Checker::CheckInto(Report& report, const Entry& entry)
{
    if (entry.failure) {
        report.failure = entry.failure;
        return;
    }
    const std::size_t nameAt = NameAt(report.path);
    if (platform::IsTemporaryName(std::string_view(report.path).substr(nameAt))) {
        report.failure = Failure{FailureKind::Leftover};
        return;
    }
    // A path the search found without its folder, or longer than the system
    // takes at once, is reached through its folder, opened here by its path.
    const platform::Folder* folder = entry.folder.get();
    std::shared_ptr<const platform::Folder> opened;  // held for this path
    if (entry.listedIn && !folder) {
        auto reopened = listedFolder_.Open(std::string_view(report.path).substr(0, nameAt), entry.relativeAt,
                                           *entry.listedIn);
        if (!reopened) {
            report.failure = Failure{FailureKind::Open, reopened.Failure().error};
            return;
        }
        opened = std::move(*reopened);
        folder = opened.get();
    } else if (!folder && report.path.size() >= PATH_MAX) {
        auto longFolder = std::make_shared<platform::Folder>();
        if (const platform::Status status = longFolder->OpenLong(FolderOfPath(report.path)); !status) {
            report.failure = Failure{FailureKind::Open, status.Failure().error};
            return;
        }
        folder = longFolder.get();
        opened = std::move(longFolder);
    }
    // A file found by the search is opened by its name in its folder, which its path may be too long to reach.
    // "-", or a name of the pipe that standard input is, reads standard input.
    CFileException openError;
    bool standardInput = !folder && options_.standardInput && report.path == "-";
    if (!standardInput) {
        const bool isOpen =
            folder ? file_.OpenIn(*folder, report.path.c_str() + nameAt, entry.listedRegular, &openError)
                   : file_.Open(report.path.c_str(), CFile::modeRead | CFile::shareDenyNone, &openError);
        standardInput = !isOpen && openError.m_lOsError == ENXIO && !folder && LeadsToStandardInput(report.path);
        if (!isOpen && !standardInput) {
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
            file_.OpenStandardInput(report.path.c_str());
        const std::string_view path = report.path;
        Read(report, path.substr(entry.relativeAt), path.substr(nameAt), standardInput);
    } catch (const CFileException& error) {
        report.failure = Failure{FailureKind::Read, error.m_lOsError};
    }
    file_.Abort();
}

void Checker::Read(Report& report, std::string_view relative, std::string_view name, bool standardInput)
{
    const bool copies = outputs_ != nullptr;
    // Taken before the header is read: a change after it shows when the copy is done.
    struct stat status {};
    if (copies && platform::g_fileCalls->fstat(file_.GetHandle(), &status) != 0) {
        report.failure = Failure{FailureKind::Read, errno};
        return;
    }
    image_.Reset();
    ReadBootSectors(image_, found_, options_.format, name, report);
    bool repairable = false;
    ForEachDisk(report, [&](Report& disk) {
        if (disk.verdict && DescribeVerdict(*disk.verdict).altered && (options_.json || options_.explain))
            disk.differences = Differences(disk.Header());
        repairable = repairable || (IsRepairable(disk) && copies);
    });
    if (repairable && standardInput)
        report.failure = Failure{FailureKind::Unnamed};  // a copy takes the image's name
    // A check needs no more than the header; the size costs a call, made
    // only when it is used, and without copies the cheapest (nothing is read after it).
    if (copies)
        report.size = std::uint64_t(status.st_size);
    else if (options_.json)
        report.size = file_.SeekToEnd();
    for (Report& disk : report.laterDisks)
        disk.size = report.size;
    if (!repairable || standardInput)
        return;
    if (*report.size > CXdfFile::MAX_IMAGE_LENGTH) {
        report.failure = Failure{FailureKind::TooLarge, 0, std::to_string(CXdfFile::MAX_IMAGE_LENGTH)};
        return;
    }
    RepairJob job;
    job.input = file_.GetHandle();
    job.opened = status;
    ForEachDisk(report, [&](const Report& disk) {
        if (IsRepairable(disk))
            job.restored.push_back({disk.boot.offset, RestoredHeader(*disk.verdict)});
    });
    job.relative = relative;
    job.replace = options_.force;
    // A large copy does not keep the small ones before it waiting for their names.
    if (std::uint64_t(status.st_size) >= COPY_BYTES_TOGETHER)
        NameWaiting();
    Result<std::unique_ptr<MadeCopy>> made = MakeCopy(job, *outputs_, buffers_);
    // The copies waiting hold a descriptor each: named, they give them back.
    if (!made && made.Failure().osError == EMFILE && !waiting_.empty()) {
        NameWaiting();
        made = MakeCopy(job, *outputs_, buffers_);
    }
    if (!made) {
        report.failure = std::move(made.Failure());
        return;
    }
    waitingBytes_ += status.st_size;
    waiting_.push_back({reports_.size() - 1, std::move(*made)});
}

bool Checker::ShouldFinish() const
{
    return waiting_.empty() || waiting_.size() >= COPIES_TOGETHER || waitingBytes_ >= COPY_BYTES_TOGETHER;
}

void Checker::NameWaiting()
{
    for (Waiting& waiting : waiting_)
        NameCopy(*waiting.copy, reports_[waiting.report]);
    waiting_.clear();
    waitingBytes_ = 0;
}

void Checker::Finish(std::vector<Report>& reports)
{
    NameWaiting();
    if (reports.empty()) {
        reports.swap(reports_);
        reports_.reserve(reports.size());  // the next reports are as many, grown into at once
        return;
    }
    std::move(reports_.begin(), reports_.end(), std::back_inserter(reports));
    reports_.clear();
}

platform::Result<struct stat, platform::SystemError> StatInput(const std::string& path)
{
    if (path.size() < PATH_MAX) {
        struct stat info {};
        if (platform::g_fileCalls->fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0)
            return platform::SystemError{errno};
        return info;
    }
    platform::Folder folder;
    if (const platform::Status opened = folder.OpenLong(FolderOfPath(path)); !opened)
        return opened.Failure();
    return folder.StatAt(NameOfPath(path).c_str(), true);
}

}  // namespace kcheck
