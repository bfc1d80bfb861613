#include "checker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace kcheck {

namespace {

std::string Join(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::size_t NameAt(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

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
    CFileException openError;
    if (!m_file.Open(report.path.c_str(), CFile::modeRead | CFile::shareDenyNone, &openError)) {
        report.failure = OpenFailure(openError);
        return;
    }
    try {
        m_image.Reset();
        if (ReadBootSector(m_image, m_options.format, report))
            report.verdict = DecideIpl(report.Header());
        const IplVerdictInfo* verdict = report.verdict ? &DescribeVerdict(*report.verdict) : nullptr;
        if (verdict && verdict->altered && (m_options.json || m_options.explain))
            report.differences = Differences(report.Header());
        const bool repair = verdict && verdict->repairable && !m_options.outputDir.empty();
        // A check needs no more than the header; the size costs a call, made only when it is used.
        if (m_options.json || repair)
            report.size = m_file.GetLength();
        if (repair && *report.size > CXdfFile::MAX_IMAGE_LENGTH)
            report.failure = Failure{FailureKind::TooLarge};
        else if (repair)
            Repair(std::string_view(report.path).substr(entry.relativeAt), report);
    } catch (const CFileException& error) {
        report.failure = Failure{FailureKind::Read, error.m_lOsError};
    }
    m_file.Abort();
}

std::vector<Report> CChecker::Flush()
{
    std::map<std::string, CString> folders;  // each folder, and a file in it
    for (Pending& pending : m_pending) {
        Report& report = m_reports[pending.report];
        try {
            pending.file->Commit(false);
            const CString written = pending.file->GetTargetPath();
            folders.emplace(written.str().substr(0, NameAt(written.str())), written);
            report.output = pending.target;
        } catch (const CFileException& error) {
            report.failure = Failure{FailureKind::Write, error.m_lOsError, pending.target};
        }
    }
    m_pending.clear();  // a copy that failed is removed with its file object
    // One sync of a folder makes every rename in it durable.
    for (const auto& [folder, file] : folders)
        CAtomicFile::SyncFolder(file);
    return std::exchange(m_reports, {});
}

void CChecker::Repair(std::string_view relative, Report& report)
{
    const std::string target = Join(m_options.outputDir, relative);
    if (m_setWritten.contains(target)) {
        report.failure = Failure{FailureKind::OutputTaken, 0, target};
        return;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fs::path(target), ec))) {
        if (fs::equivalent(fs::path(target), fs::path(report.path), ec)) {
            report.failure = Failure{FailureKind::OutputIsInput, 0, target};
            return;
        }
        if (!m_options.force) {
            report.failure = Failure{FailureKind::OutputExists, 0, target};
            return;
        }
    }

    // The window's repair: load the whole image, copy it, restore the header.
    const std::uint32_t length = m_file.LoadImage();
    if (length == 0 || std::int64_t(length) != m_file.GetImageLength()) {
        report.failure = Failure{FailureKind::Read};
        return;
    }
    if (!m_pRepaired.Resize(length)) {
        report.failure = Failure{FailureKind::NoMemory};
        return;
    }
    m_file.CopyImage(m_pRepaired.data(), 0, std::int32_t(length));
    // The image as loaded must hold the boot sector where the check found it, with the verdict found.
    CMemoryBytes loaded(std::span<const BYTE>(m_pRepaired.data(), length));
    const BootSectorSearch again = FindBootSector(loaded, m_options.format);
    const auto* boot = std::get_if<BootSector>(&again);
    if (!boot || boot->offset != report.boot.offset ||
        DecideIpl(loaded.At(boot->offset, HEADER_SIZE)) != *report.verdict) {
        report.failure = Failure{FailureKind::Changed};
        return;
    }
    const IplHeader restored = RestoredHeader(*report.verdict);
    std::copy(restored.begin(), restored.end(), m_pRepaired.data() + boot->offset);

    const std::string folder = fs::path(target).parent_path().native();
    if (!folder.empty() && !fs::is_directory(fs::path(folder), ec)) {
        fs::create_directories(fs::path(folder), ec);
        if (ec) {
            report.failure = Failure{FailureKind::OutputFolder, ec.value(), folder};
            return;
        }
    }
    auto out = std::make_unique<CAtomicFile>();
    CFileException openError;
    if (!out->Open(target.c_str(), CFile::modeWrite | CFile::modeCreate, &openError)) {
        report.failure = Failure{FailureKind::Write, openError.m_lOsError, target};
        return;
    }
    try {
        out->Write(m_pRepaired.data(), length);
        out->StartFlush();
        if (!ReadsBackAs(out->GetTempPath(), length, boot->offset)) {
            report.failure = Failure{FailureKind::ReadBack};
            return;  // out's destructor removes the temporary file
        }
    } catch (const CFileException& error) {
        report.failure = Failure{FailureKind::Write, error.m_lOsError, target};
        return;
    }
    m_setWritten.insert(target);
    m_pending.push_back({std::move(out), m_reports.size() - 1, target});
}

// The copy on disk has the restored header with the image's version digit over
// the boot sector at bootOffset, and every other byte of the image.
bool CChecker::ReadsBackAs(const CString& path, std::size_t length, std::uint64_t bootOffset)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead) || file.GetLength() != length || !m_pReadBack.Resize(length))
        return false;
    if (file.Read(m_pReadBack.data(), UINT(length)) != length)
        return false;
    const IplVerdictInfo& verdict =
        DescribeVerdict(DecideIpl(std::span<const BYTE>(m_pReadBack.data() + bootOffset, HEADER_SIZE)));
    return verdict.repairable && !verdict.altered &&
           std::memcmp(m_pReadBack.data(), m_pRepaired.data(), length) == 0;
}

}  // namespace kcheck
