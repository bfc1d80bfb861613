// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "cli.h"

#include "help.h"
#include "kestrin_version.h"
#include "path_list.h"
#include "progress.h"
#include "run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

namespace kcheck {

void Say(std::ostream& err, std::string_view message)
{
    err << "kestrin-check: " << ShowBytes(message) << '\n';
}

int ExitBitsOf(const Report& report)
{
    int bits = report.failure ? EXIT_IO_ERROR : 0;
    if (report.verdict) {
        const IplVerdictInfo& verdict = DescribeVerdict(*report.verdict);
        if (verdict.altered)
            bits |= EXIT_ALTERED;
        else if (!verdict.repairable)
            bits |= EXIT_UNSUPPORTED;
    }
    return bits;
}

namespace {

constexpr const char* DESCRIPTION =
    "Checks the boot-sector header of X68000 floppy images (raw XDF, HDM and 2HD files, DIM and D88 "
    "images) against the reference IPL header and, with -o, writes repaired copies of version-1 and "
    "version-2 images.";

constexpr const char* EXIT_STATUS =
    "Each path gets one line: the path, a verdict token (v1-ok, v2-ok, v1-altered, v2-altered, "
    "v3-or-later, unknown, or error) and the verdict or the reason. Bytes of a path that are not "
    "valid UTF-8, control characters and the backslash are written as \\xHH and \\\\, in the "
    "lines and in the JSON alike. A path that fails does not stop the run.\n"
    "\n"
    "Exit status: the sum of\n"
    "   0  every image intact\n"
    "   1  altered headers found\n"
    "   2  unknown headers, or version 3 and later, found\n"
    "   4  a path could not be read or written, or its container is malformed\n"
    "  64  bad usage (then nothing is checked)\n"
    " 128+N stopped by signal N (SIGINT, SIGTERM, SIGHUP or SIGQUIT)";

// Flushes what --help or --version wrote; a full disk or a closed pipe fails
// the run as it would fail the report. The caller clears errno before the
// writing, so that the reason given is the write's.
int Written(int code, std::ostream& out, std::ostream& err)
{
    out.flush();
    if (out)
        return code;
    err << "kestrin-check: cannot write to standard output" << (errno != 0 ? ": " : "")
        << (errno != 0 ? std::strerror(errno) : "") << "\n";
    return EXIT_IO_ERROR;
}

int Usage(std::ostream& err, const std::string& message)
{
    Say(err, message);
    err << "Run with --help for more information.\n";
    return EXIT_USAGE;
}

// The reads of a check wait on the disk more than on a processor, but more
// workers than this only crowd it.
constexpr unsigned DEFAULT_MAX_JOBS = 16;
constexpr unsigned MAX_JOBS = 64;

unsigned DefaultJobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, DEFAULT_MAX_JOBS); }


}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal)
{
    CheckOptions options;
    std::vector<std::string> paths;
    std::string filesFrom;
    bool null = false;
    std::string progressMode = "auto";
    CLI::App app(DESCRIPTION, "kestrin-check");
    app.formatter(std::make_shared<CHelpFormatter>());
    app.footer(EXIT_STATUS);
    app.allow_extras();  // reported below as GNU tools report them
    app.set_version_flag("--version", "kestrin-check " KESTRIN_VERSION);
    auto* recursive = app.add_flag("-r,--recursive", options.recursive,
                                   "search folders for files whose name ends in .xdf, .hdm, .2hd, .dim or .d88, "
                                   "in any case");
    app.add_flag("--all", options.all, "with -r, take every regular file, whatever its name")->needs(recursive);
    auto* json = app.add_flag("--json", options.json,
                              "one JSON object per path and line, with the keys path, size, verdict, "
                              "container, boot_offset, differences, output, error and error_kind");
    app.add_flag("--explain", options.explain,
                 "for an altered header, list every differing byte with its field and show "
                 "the 36 bytes beside those the repair writes; of a DIM or D88 image, say where "
                 "its boot sector is")
        ->excludes(json);
    auto* output = app.add_option("-o,--output", options.outputDir,
                                  "write a repaired copy of every version-1 and version-2 image into DIR, "
                                  "under its name (with -r, its path below the folder given)")
                       ->type_name("DIR");
    app.add_flag("--force", options.force, "with -o, replace existing files (never an input)")->needs(output);
    auto* list = app.add_option("--files-from", filesFrom,
                                "check the paths listed in FILE too, one a line (- reads standard input)")
                     ->type_name("FILE");
    app.add_flag("-0,--null", null, "with --files-from, the paths end in NUL bytes (find -print0)")->needs(list);
    app.add_flag("-q,--quiet", options.quiet,
                 "write only the lines of paths that set a bit of the exit status: altered, unknown "
                 "and unsupported headers, and errors");
    auto* progressWhen = app.add_option("--progress", progressMode,
                                        "a progress line on standard error: auto (a terminal whose TERM is "
                                        "not dumb, and not with -q), always or never")
                             ->type_name("WHEN")
                             ->check(CLI::IsMember({"auto", "always", "never"}));
    const std::map<std::string, ContainerChoice> formats{{"auto", ContainerChoice::Auto},
                                                         {"raw", ContainerChoice::Raw},
                                                         {"dim", ContainerChoice::Dim},
                                                         {"d88", ContainerChoice::D88}};
    app.add_option("--format", options.format,
                   "read every file as raw, dim or d88; auto (the default) tells each file's "
                   "container by what it holds")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
        ->type_name("FORMAT");
    options.jobs = DefaultJobs();
    auto* jobs = app.add_option("-j,--jobs", options.jobs,
                                "check N paths at once (default: processors, at most " +
                                    std::to_string(DEFAULT_MAX_JOBS) + ")")
                     ->type_name("N")
                     ->check(CLI::Range(1u, MAX_JOBS));
    app.add_option("PATH", paths, "images, or with -r folders")->type_name("");

    std::vector<const char*> argv{"kestrin-check"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        errno = 0;
        return Written(app.exit(e, out, err), out, err);
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        return Written(app.exit(e, out, err), out, err);
    } catch (const CLI::ParseError& e) {
        return Usage(err, e.what());
    }
    // Every argument that is not an option is a PATH, so what remains are
    // options, and the "--" that ends them, which is no error.
    for (const std::string& extra : app.remaining())
        if (extra != "--")
            return Usage(err, "unrecognised option '" + extra + "'");
    options.jobsAsNeeded = jobs->count() == 0;
    if (options.outputDir.empty() && output->count() > 0)
        return Usage(err, "--output needs a folder");
    if (paths.empty() && list->count() == 0)
        return Usage(err, "PATH or --files-from is required");
    if (list->count() > 0) {
        std::string error;
        if (!ReadPathListFile(filesFrom, null ? '\0' : '\n', paths, error))
            return Usage(err, "cannot read the list " + filesFrom + ": " + error);
    }
    const bool showProgress = progressMode == "always" ||
                              (progressMode == "auto" && (progressWhen->count() > 0 || !options.quiet) &&
                               ProgressFits(errIsTerminal, std::getenv("TERM")));

    CProgress progress(err, showProgress, 0,
                       progressMode == "always" ? CProgress::Clock::duration::zero() : std::chrono::seconds(1));
    return CheckPaths(paths, options, out, err, progress, outIsTerminal, errIsTerminal);
}

}  // namespace kcheck
