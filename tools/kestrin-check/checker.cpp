#include "checker.h"

#include "kestrin_version.h"
#include "progress.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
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

bool EndsWithXdf(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string end(name.substr(name.size() - 4));
    std::transform(end.begin(), end.end(), end.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return end == ".xdf";
}

std::string Reason(int osError) { return std::strerror(osError); }

// Folders are searched without following links to folders, so a link loop
// ends; links to files count as the files they name. Paths found keep the
// part below the folder given from relativeAt on.
void Search(const std::string& folder, std::size_t relativeAt, const CheckOptions& options,
            std::vector<Entry>& entries)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string& path = it->path().native();
        const std::string_view name = std::string_view(path).substr(NameAt(path));
        std::error_code typeError;
        if (it->is_symlink(typeError) ? false : it->is_directory(typeError)) {
            Search(path, relativeAt, options, entries);
        } else if ((options.all || EndsWithXdf(name)) && it->is_regular_file(typeError)) {
            entries.push_back({path, relativeAt, {}});
        }
    }
    if (ec)
        entries.push_back({folder, 0, "cannot search the folder: " + ec.message()});
}

std::string OpenError(const CFileException& error)
{
    switch (error.m_lOsError) {
    case EISDIR: return "is a folder; give -r to search it";
    case ENXIO: return "not a regular file";
    default: return "cannot open: " + Reason(error.m_lOsError);
    }
}

}  // namespace

std::vector<Entry> CollectEntries(const std::vector<std::string>& paths, const CheckOptions& options)
{
    std::vector<Entry> entries;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(path), ec))
            entries.push_back({path, NameAt(path), {}});  // opening it tells what is wrong, if anything
        else if (options.recursive)
            Search(path, path.back() == '/' ? path.size() : path.size() + 1, options, entries);
        else
            entries.push_back({path, 0, "is a folder; give -r to search it"});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.path == b.path; }),
                  entries.end());
    return entries;
}

int ExitBitsOf(const Report& report)
{
    int bits = report.error ? EXIT_IO_ERROR : 0;
    if (report.verdict) {
        const IplVerdictInfo& verdict = DescribeVerdict(*report.verdict);
        if (verdict.altered)
            bits |= EXIT_ALTERED;
        else if (!verdict.repairable)
            bits |= EXIT_UNSUPPORTED;
    }
    return bits;
}

void CChecker::Check(Entry entry)
{
    Report& report = m_reports.emplace_back();
    report.path = std::move(entry.path);
    if (!entry.error.empty()) {
        report.error = entry.error;
        return;
    }
    CFileException openError;
    if (!m_file.Open(report.path.c_str(), CFile::modeRead | CFile::shareDenyNone, &openError)) {
        report.error = OpenError(openError);
        return;
    }
    try {
        report.headerLength = m_file.Read(report.header.data(), HEADER_SIZE);
        const IplVerdict verdict = DecideIpl(report.Header());
        report.verdict = verdict;
        if (DescribeVerdict(verdict).altered && (m_options.json || m_options.explain))
            report.differences = Differences(report.Header());
        const bool repair = DescribeVerdict(verdict).repairable && !m_options.outputDir.empty();
        // A check needs no more than the header; the size costs a call, made only when it is used.
        if (m_options.json || repair)
            report.size = m_file.GetLength();
        if (repair && *report.size > CXdfFile::MAX_IMAGE_LENGTH)
            report.error = "over " + std::to_string(CXdfFile::MAX_IMAGE_LENGTH) + " bytes: too large to load and repair";
        else if (repair)
            Repair(std::string_view(report.path).substr(entry.relativeAt), report);
    } catch (const CFileException& error) {
        report.error = "cannot read: " + Reason(error.m_lOsError);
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
            report.error = "cannot write " + pending.target + ": " + Reason(error.m_lOsError);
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
        report.error = "output " + target + " was already written from another path";
        return;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fs::path(target), ec))) {
        if (fs::equivalent(fs::path(target), fs::path(report.path), ec)) {
            report.error = "output " + target + " is the input itself; not written";
            return;
        }
        if (!m_options.force) {
            report.error = "output " + target + " exists; give --force to replace it";
            return;
        }
    }

    // The window's repair: load the whole image, copy it, restore the header.
    const std::uint32_t length = m_file.LoadImage();
    if (length == 0 || std::int64_t(length) != m_file.GetImageLength()) {
        report.error = "could not read the whole image";
        return;
    }
    if (!m_pRepaired.Resize(length)) {
        report.error = "not enough memory for the repaired copy";
        return;
    }
    m_file.CopyImage(m_pRepaired.data(), 0, std::int32_t(length));
    m_file.RestoreHeader(m_pRepaired.data(), 0, m_file.GetHeaderSize());
    // The restored header must read as intact and of the version first found.
    const IplVerdictInfo& restored = DescribeVerdict(DecideIpl(std::span<const BYTE>(m_pRepaired.data(), HEADER_SIZE)));
    if (m_file.GetImageLength() == 0 || restored.altered || restored.version != DescribeVerdict(*report.verdict).version) {
        report.error = "the image changed while it was repaired; not written";
        return;
    }

    const std::string folder = fs::path(target).parent_path().native();
    if (!folder.empty() && !fs::is_directory(fs::path(folder), ec)) {
        fs::create_directories(fs::path(folder), ec);
        if (ec) {
            report.error = "cannot create the folder " + folder + ": " + ec.message();
            return;
        }
    }
    auto out = std::make_unique<CAtomicFile>();
    CFileException openError;
    if (!out->Open(target.c_str(), CFile::modeWrite | CFile::modeCreate, &openError)) {
        report.error = "cannot write " + target + ": " + Reason(openError.m_lOsError);
        return;
    }
    try {
        out->Write(m_pRepaired.data(), length);
        out->StartFlush();
        if (!ReadsBackAs(out->GetTempPath(), length)) {
            report.error = "the written copy did not read back as the repair; not written";
            return;  // out's destructor removes the temporary file
        }
    } catch (const CFileException& error) {
        report.error = "cannot write " + target + ": " + Reason(error.m_lOsError);
        return;
    }
    m_setWritten.insert(target);
    m_pending.push_back({std::move(out), m_reports.size() - 1, target});
}

// The copy on disk has the restored header with the image's version digit and
// every byte of the image from HEADER_SIZE on.
bool CChecker::ReadsBackAs(const CString& path, std::size_t length)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead) || file.GetLength() != length || !m_pReadBack.Resize(length))
        return false;
    if (file.Read(m_pReadBack.data(), UINT(length)) != length)
        return false;
    const IplVerdictInfo& verdict = DescribeVerdict(DecideIpl(std::span<const BYTE>(m_pReadBack.data(), HEADER_SIZE)));
    return verdict.repairable && !verdict.altered &&
           std::memcmp(m_pReadBack.data(), m_pRepaired.data(), length) == 0;
}

namespace {

constexpr const char* DESCRIPTION =
    "Checks the boot-sector header of X68000 floppy images (XDF files) against the reference IPL header\n"
    "and, with -o, writes repaired copies of version-1 and version-2 images.";

constexpr const char* EXIT_STATUS =
    "Each path gets one line: the path, a verdict token (v1-ok, v2-ok, v1-altered, v2-altered,\n"
    "v3-or-later, unknown, or error) and the verdict or the reason. Bytes of a path that are not\n"
    "valid UTF-8, control characters and the backslash are written as \\xHH and \\\\, in the\n"
    "lines and in the JSON alike. A path that fails does not stop the run.\n"
    "\n"
    "Exit status: the sum of\n"
    "   0  every image intact\n"
    "   1  altered headers found\n"
    "   2  unknown headers, or version 3 and later, found\n"
    "   4  a path could not be read or written\n"
    "  64  bad usage (then nothing is checked)";

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal)
{
    CheckOptions options;
    std::vector<std::string> paths;
    CLI::App app(DESCRIPTION, "kestrin-check");
    app.footer(EXIT_STATUS);
    app.set_version_flag("--version", "kestrin-check " KESTRIN_VERSION);
    auto* recursive = app.add_flag("-r,--recursive", options.recursive,
                                   "search folders for files whose name ends in .xdf, in any case");
    app.add_flag("--all", options.all, "with -r, take every regular file, whatever its name")->needs(recursive);
    auto* json = app.add_flag("--json", options.json,
                              "one JSON object per path and line, with the keys path, size, verdict,\n"
                              "differences, output and error");
    app.add_flag("--explain", options.explain,
                 "for an altered header, list every differing byte with its field and show\n"
                 "the 36 bytes beside those the repair writes")
        ->excludes(json);
    auto* output = app.add_option("-o,--output", options.outputDir,
                                  "write a repaired copy of every version-1 and version-2 image into DIR,\n"
                                  "under its name (with -r, its path below the folder given)")
                       ->type_name("DIR");
    app.add_flag("--force", options.force, "with -o, replace existing files (never an input)")->needs(output);
    app.add_option("PATH", paths, "images, or with -r folders")->required()->type_name("");

    std::vector<const char*> argv{"kestrin-check"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "kestrin-check: " << e.what() << "\nRun with --help for more information.\n";
        return EXIT_USAGE;
    }
    if (options.outputDir.empty() && output->count() > 0) {
        err << "kestrin-check: --output needs a folder\n";
        return EXIT_USAGE;
    }

    std::vector<Entry> entries = CollectEntries(paths, options);
    CChecker checker(options);
    CProgress progress(err, errIsTerminal, entries.size());
    int bits = 0;
    std::string text;  // one buffer for every line
    for (std::size_t i = 0; i < entries.size(); ++i) {
        checker.Check(std::move(entries[i]));
        if (!options.outputDir.empty() && !checker.ShouldFlush() && i + 1 < entries.size())
            continue;
        if (outIsTerminal)
            progress.Hide();
        for (const Report& report : checker.Flush()) {
            bits |= ExitBitsOf(report);
            text.clear();
            if (options.json)
                text = FormatJson(report);
            else
                AppendText(text, report, options.explain);
            out.write(text.data(), std::streamsize(text.size()));
        }
        if (outIsTerminal && errIsTerminal)
            out.flush();
        progress.Step(i + 1);
    }
    progress.Hide();
    out.flush();
    if (!out) {
        err << "kestrin-check: cannot write the report\n";
        bits |= EXIT_IO_ERROR;
    }
    return bits;
}

}  // namespace kcheck
