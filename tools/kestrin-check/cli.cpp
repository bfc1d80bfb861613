// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "cli.h"

#include "help.h"
#include "kestrin_version.h"
#include "messages.h"
#include "path_list.h"
#include "process.h"
#include "progress.h"
#include "run.h"
#include "signals.h"
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>

namespace kcheck {

namespace {

// Turns the command line into a run. Run fills a CommandLine through Parse, which looks every
// option up in g_options and hands it to SetFlag or TakeValue, and the first message ends the run
// as bad usage. The map given, keyed by Id, also remembers which options were typed, so that Parse
// can check which of them fit together and Run can tell a typed value from a default. Help and
// version are answered before any list is read; otherwise the paths of --files-from join those
// typed, and CheckPaths makes the exit status.
enum class Id { Recursive, All, Explain, Json, Format, Output, Force, FilesFrom, Null, Quiet, Progress, Jobs, Help, Version };

// An option as it is typed and shown in the help; value names what it takes
// (null: a flag, which takes none).
struct OptionSpec {
    Id id;
    char shortName;  // 0: none
    // Without the two dashes, which Parse cuts off before it searches. It is matched whole, so
    // --rec does not stand for --recursive.
    std::string_view longName;
    // Also decides the way an option takes in Parse: null leads to SetFlag, anything else to
    // TakeValue, so a new option needs its case in the matching one.
    const char* value;
    const char* text;
};

// In the order of the help, with its texts.
constexpr OptionSpec g_options[] = {
    {Id::Recursive, 'r', "recursive", nullptr,
     "search folders for files whose name ends in .xdf, .hdm, .2hd, .dim or .d88, in any case"},
    {Id::All, 0, "all", nullptr, "with -r, take every regular file, whatever its name"},
    {Id::Explain, 0, "explain", nullptr,
     "for an altered header, list every differing byte with its field and show the 36 bytes beside those the "
     "repair writes; of a DIM or D88 image, say where its boot sector is"},
    {Id::Json, 0, "json", nullptr,
     "one JSON object per path (per disk of a D88 file of several) and line instead of the text lines (see the "
     "manual page for its keys)"},
    {Id::Format, 0, "format", "FORMAT",
     "read every file as raw, dim or d88; auto (the default) tells each file's container by what it holds"},
    {Id::Output, 'o', "output", "DIR",
     "write a repaired copy of every version-1 and version-2 image into DIR, under its name (with -r, its "
     "path below the folder given)"},
    {Id::Force, 0, "force", nullptr, "with -o, replace existing files (never an input)"},
    {Id::FilesFrom, 0, "files-from", "FILE", "check the paths listed in FILE too, one a line (- reads standard input)"},
    {Id::Null, '0', "null", nullptr, "with --files-from, the paths end in NUL bytes (find -print0)"},
    {Id::Quiet, 'q', "quiet", nullptr,
     "write only the lines of paths that set a bit of the exit status: altered, unknown and unsupported "
     "headers, and errors"},
    {Id::Progress, 0, "progress", "WHEN",
     "a progress line on standard error: auto (a terminal whose TERM is not dumb, and not with -q), always or "
     "never"},
    {Id::Jobs, 'j', "jobs", "N", "check N paths at once, from 1 to 64 (default: processors, at most 16)"},
    {Id::Help, 'h', "help", nullptr, "show this help and exit"},
    {Id::Version, 'V', "version", nullptr, "show the version and exit"},
};

// For the help only: Parse handles "-" and "--" itself and never searches these.
const HelpItem g_paths[] = {
    {"PATH", "an image, or with -r a folder to search"},
    {"-", "an image read from standard input (so is /dev/stdin when it is a pipe); with -o it gets no copy, "
          "having no name for one"},
    {"--", "every argument after it is a path, also one that starts with -"},
};

constexpr const char* USAGE = "Usage: kestrin-check [OPTION]... PATH...";

constexpr const char* DESCRIPTION =
    "Checks the boot-sector header of X68000 floppy images (raw XDF, HDM and 2HD files, DIM and D88 "
    "images) against the reference IPL header and, with -o, writes repaired copies of version-1 and "
    "version-2 images.";

constexpr const char* OUTPUT =
    "Each path gets one line: the path, a verdict token (v1-ok, v2-ok, v1-altered, v2-altered, "
    "v3-or-later, unknown, or error) and the verdict or the reason. In the lines, bytes of a path that are "
    "not valid UTF-8, control characters and the backslash are written as \\xHH and \\\\. A path that "
    "fails does not stop the run.";

// The first numbers are bits that add up: a run with an altered header and an unreadable path ends
// with 1 + 4 = 5.
constexpr const char* EXIT_STATUS =
    "Exit status, the sum of:\n"
    "    0  every image intact\n"
    "    1  altered headers found\n"
    "    2  unknown headers, or version 3 and later, found\n"
    "    4  a path could not be read or written, or its container is malformed\n"
    "   64  bad usage (then nothing is checked)\n"
    "128+N  stopped by signal N (SIGINT, SIGTERM, SIGHUP or SIGQUIT)";

// Built from the table Parse searches, so an option added there shows up here without further
// work.
std::string HelpText()
{
    std::vector<HelpItem> options;
    for (const OptionSpec& option : g_options) {
        // Gives "-j, --" for an option with a short name and "--" for one without, so that the
        // finished names read "-j, --jobs N" and "--all".
        std::string name = option.shortName != 0 ? std::string{'-', option.shortName, ','} + " --" : "--";
        name.append(option.longName);
        if (option.value != nullptr)
            name.append(" ").append(option.value);
        options.push_back({std::move(name), option.text});
    }
    return std::string(USAGE) + '\n' + WrapText(DESCRIPTION, HELP_WIDTH) + "\n\n" + HelpList("Options:", options) +
           '\n' + HelpList("Paths:", g_paths) + "\nOutput:\n" + WrapText(OUTPUT, HELP_WIDTH) + "\n\n" +
           WrapText(EXIT_STATUS, HELP_WIDTH) + '\n';
}

// Flushes what --help or --version wrote; a full disk or a closed pipe fails
// the run as it would fail the report. The caller clears errno before the
// writing, so that the reason given is the write's.
int Written(std::ostream& out, std::ostream& err)
{
    // Text still in the stream's buffer may fail only when it is flushed. The stream keeps its
    // failed state, so the test after this covers the earlier writes too.
    out.flush();
    if (out)
        return 0;
    // Taken before anything else is called, since building and writing the message may change
    // errno.
    const int error = errno;
    // With errno still 0 the system gave no reason, and the message goes without one.
    Say(err, error != 0 ? Fill(Tr("cannot write to standard output: %s"), {Reason(error)})
                        : std::string(Tr("cannot write to standard output")));
    return EXIT_IO_ERROR;
}

// The reads of a check wait on the disk more than on a processor, but more
// workers than this only crowd it.
constexpr unsigned DEFAULT_MAX_JOBS = 16;
// The help and the messages of --jobs spell this number out, as the help does the default's 16, so
// they change together. The default does not go through the check in TakeValue and must itself
// stay within this limit.
constexpr unsigned MAX_JOBS = 64;

// 4 usable processors give 4 jobs, 32 give 16.
unsigned DefaultJobs() { return std::min(platform::UsableProcessors(), DEFAULT_MAX_JOBS); }

// What the command line asks for. Each option is named as it was typed, for
// the messages about it.
struct CommandLine {
    CheckOptions options;
    std::vector<std::string> paths;
    // Empty only when the option was not given, as TakeValue refuses an empty name.
    std::string filesFrom;
    // Kept as the word, since Run tells three cases apart. Whether "auto" was typed or is this
    // default shows in given.
    std::string progress = "auto";
    // Filled by Parse alone. A flag typed twice keeps its first spelling.
    std::map<Id, std::string> given;  // every option given, as typed
    bool help = false;
    bool version = false;
};

// A value of one of the words (any case for --format).
template <class Value>
std::optional<Value> Word(std::string_view value, std::initializer_list<std::pair<std::string_view, Value>> words,
                          bool anyCase)
{
    for (const auto& [word, meaning] : words) {
        if (word.size() != value.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Only the value is folded, so with anyCase the words themselves must be in lower
            // case. The letters are ASCII, whatever the locale: 'D' (68) becomes 'd' (100), and
            // D88 matches d88.
            const char c = anyCase && value[i] >= 'A' && value[i] <= 'Z' ? char(value[i] + 32) : value[i];
            same = same && c == word[i];
        }
        if (same)
            return meaning;
    }
    return std::nullopt;
}

// Takes the value of an option; a message when it is not one the option takes.
std::optional<std::string> TakeValue(const OptionSpec& spec, const std::string& typed, const std::string* value,
                                     CommandLine& line)
{
    // The first text has one place to fill, the option; the second has two, the option and the
    // value refused. An empty value, as in --format=, counts as given and gets the second.
    const auto bad = [&](const char* missing, const char* wrong) {
        return value == nullptr ? Fill(missing, {typed}) : Fill(wrong, {typed, *value});
    };
    switch (spec.id) {
    case Id::Output:
        // An empty name is refused like a missing one: an empty outputDir stands for no output
        // folder elsewhere.
        if (value == nullptr || value->empty())
            return Fill(Tr("%s needs the name of a folder"), {typed});
        line.options.outputDir = *value;
        return std::nullopt;
    case Id::FilesFrom:
        if (value == nullptr || value->empty())
            return Fill(Tr("%s needs the name of a file, or - for standard input"), {typed});
        line.filesFrom = *value;
        return std::nullopt;
    case Id::Progress:
        // Only asks whether the word is one of the three; the bool it maps to is not used.
        if (value == nullptr || !Word<bool>(*value, {{"auto", true}, {"always", true}, {"never", true}}, false))
            return bad(Tr("%s needs auto, always or never"), Tr("%s takes auto, always or never, not '%s'"));
        line.progress = *value;
        return std::nullopt;
    case Id::Format: {
        // A missing value and an unknown word both end as nullopt, so one test below serves both,
        // and bad picks the message.
        const auto format = value == nullptr ? std::nullopt
                                             : Word<ContainerChoice>(*value,
                                                                     {{"auto", ContainerChoice::Auto},
                                                                      {"raw", ContainerChoice::Raw},
                                                                      {"dim", ContainerChoice::Dim},
                                                                      {"d88", ContainerChoice::D88}},
                                                                     true);
        if (!format)
            return bad(Tr("%s needs auto, raw, dim or d88"), Tr("%s takes auto, raw, dim or d88, not '%s'"));
        line.options.format = *format;
        return std::nullopt;
    }
    case Id::Jobs: {
        // Stays 0 when from_chars finds no number or one too large for unsigned, so that the range
        // check refuses 99999999999 although all its digits were read.
        unsigned jobs = 0;
        const char* end = value == nullptr ? nullptr : value->data() + value->size();
        // The whole value must be digits: "4x" stops before end, and "-1" is not read at all, as
        // the type is unsigned.
        const bool number = value != nullptr && !value->empty() && value->front() != '+' &&
                            std::from_chars(value->data(), end, jobs).ptr == end;
        if (!number || jobs < 1 || jobs > MAX_JOBS)
            return bad(Tr("%s needs a number from 1 to 64"), Tr("%s takes a number from 1 to 64, not '%s'"));
        line.options.jobs = jobs;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// --null has no case here: Run looks it up in given when it reads the list.
void SetFlag(Id id, CommandLine& line)
{
    switch (id) {
    case Id::Recursive: line.options.recursive = true; break;
    case Id::All: line.options.all = true; break;
    case Id::Explain: line.options.explain = true; break;
    case Id::Json: line.options.json = true; break;
    case Id::Force: line.options.force = true; break;
    case Id::Quiet: line.options.quiet = true; break;
    case Id::Help: line.help = true; break;
    case Id::Version: line.version = true; break;
    default: break;
    }
}

// Reads args as GNU tools do: "-rq", "-j4", "-j 4", "--jobs=4", "--jobs 4";
// "--" ends the options, and "-" alone is a path. Before "--", anything else
// that starts with a dash and is no option is bad usage. Stops at --help and
// --version. Returns the message of the first bad usage.
std::optional<std::string> Parse(const std::vector<std::string>& args, CommandLine& line)
{
    // Both spellings of an option end here, so the rule on repeats and the record in given hold
    // for -j and --jobs alike.
    const auto use = [&](const OptionSpec& spec, const std::string& typed,
                         const std::string* value) -> std::optional<std::string> {
        // Flags may be repeated, but of two values neither could be preferred: "-j4 --jobs 8" is
        // refused, naming --jobs.
        if (spec.value != nullptr && line.given.contains(spec.id))
            return Fill(Tr("%s is given more than once"), {typed});
        line.given.emplace(spec.id, typed);
        if (spec.value == nullptr) {
            SetFlag(spec.id, line);
            return std::nullopt;
        }
        return TakeValue(spec, typed, value, line);
    };
    bool options = true;
    // The first --help or --version ends the reading, so "--help --bogus" shows the help while
    // "--bogus --help" is bad usage.
    for (std::size_t i = 0; i < args.size() && !line.help && !line.version; ++i) {
        const std::string& arg = args[i];
        if (!options || arg == "-" || !arg.starts_with('-')) {
            line.paths.push_back(arg);
            continue;
        }
        // Reached only while options are still read; a second "--" is taken as a path above.
        if (arg == "--") {
            options = false;
            continue;
        }
        // An option that needs a value takes this argument whatever it looks like, so "--output
        // --force" names a folder "--force".
        const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // Without '=' the position is npos and the whole argument is taken. As arg starts with
            // two dashes, the first '=' comes after them, and cutting two characters off below
            // stays in range.
            const std::string typed = arg.substr(0, equals);
            const auto spec = std::ranges::find(g_options, std::string_view(typed).substr(2), &OptionSpec::longName);
            if (spec == std::end(g_options))
                return Fill(Tr("unrecognised option '%s'"), {arg});
            if (spec->value == nullptr && equals != std::string::npos)
                return Fill(Tr("%s takes no value"), {typed});
            // What follows the first '=', so "--output=a=b" gives "a=b". It must live until use
            // returns, since value may point to it.
            const std::string attached = equals != std::string::npos ? arg.substr(equals + 1) : std::string();
            const std::string* value = nullptr;
            // "--jobs=" has an empty value, which is refused; it does not fall back on the next
            // argument.
            if (equals != std::string::npos)
                value = &attached;
            else if (spec->value != nullptr && next != nullptr)
                value = &args[++i];
            if (auto message = use(*spec, typed, value))
                return message;
            continue;
        }
        // A cluster of short options, the last of which may take a value.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const auto spec = std::ranges::find(g_options, arg[k], &OptionSpec::shortName);
            if (spec == std::end(g_options))
                return Fill(Tr("unrecognised option '%s'"), {arg});
            // The braces make a string of two characters; parentheses would repeat the second one
            // '-' (45) times.
            const std::string typed{'-', arg[k]};
            if (spec->value == nullptr) {
                // Otherwise "-r=x" would complain of an unknown option instead of the value.
                if (k + 1 < arg.size() && arg[k + 1] == '=')
                    return Fill(Tr("%s takes no value"), {typed});
                if (auto message = use(*spec, typed, nullptr))
                    return message;
                // The rest of the cluster is left unread, as later arguments are: "-hx" shows the
                // help.
                if (line.help || line.version)
                    break;
                continue;
            }
            // In "-rj4" the flag r is taken first, then j with the value "4". An '=' is not cut
            // off here, so "-j=4" is refused for the value "=4".
            const std::string attached = arg.substr(k + 1);
            // Moving i on keeps the value from being read again as a path or an option.
            const std::string* value = !attached.empty() ? &attached : next != nullptr ? &args[++i] : nullptr;
            if (auto message = use(*spec, typed, value))
                return message;
            break;
        }
    }
    // The help is shown even when the options before it do not fit together.
    if (line.help || line.version)
        return std::nullopt;
    // What one option needs of another.
    const auto named = [&](Id id) { return line.given.at(id); };
    const auto needs = [&](Id id, std::string_view other) -> std::optional<std::string> {
        return Fill(Tr("%s works only with %s"), {named(id), other});
    };
    if (line.given.contains(Id::All) && !line.given.contains(Id::Recursive))
        return needs(Id::All, "-r");
    if (line.given.contains(Id::Force) && !line.given.contains(Id::Output))
        return needs(Id::Force, "-o");
    if (line.given.contains(Id::Null) && !line.given.contains(Id::FilesFrom))
        return needs(Id::Null, "--files-from");
    if (line.given.contains(Id::Explain) && line.given.contains(Id::Json))
        return Fill(Tr("%s and %s cannot be given together"), {named(Id::Explain), named(Id::Json)});
    // Looks at the option and not at the list, which Run reads only after this.
    if (line.paths.empty() && !line.given.contains(Id::FilesFrom))
        return std::string(Tr("PATH or --files-from is required"));
    if (line.filesFrom == "-" && std::ranges::find(line.paths, "-") != line.paths.end())
        return std::string(Tr("standard input cannot be both the list of --files-from and an image (-)"));
    return std::nullopt;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal)
{
    CommandLine line;
    // Set before Parse, so that -j replaces it.
    line.options.jobs = DefaultJobs();
    if (const std::optional<std::string> message = Parse(args, line)) {
        Say(err, *message);
        err << Tr("Run kestrin-check --help for the options.") << '\n';
        return EXIT_USAGE;
    }
    if (line.help || line.version) {
        // Written reports errno as the reason of a failed write, and an older value would give a
        // false one.
        errno = 0;
        out << (line.help ? HelpText() : std::string("kestrin-check " KESTRIN_VERSION "\n"));
        return Written(out, err);
    }
    CheckOptions& options = line.options;
    // Tells a count the user asked for from the default, which look the same in jobs.
    options.jobsAsNeeded = !line.given.contains(Id::Jobs);
    // Decided before the list is read, from the typed paths alone.
    options.standardInput = std::ranges::find(line.paths, "-") != line.paths.end();
    if (line.given.contains(Id::FilesFrom)) {
        if (const platform::Status read = ReadPathListFile(line.filesFrom, line.given.contains(Id::Null) ? '\0' : '\n', line.paths);
            !read) {
            // Asked before the failure is reported, so that a read ended by a signal gives the
            // status of the signal: SIGINT (2) makes 130.
            if (const int signal = platform::StopRequested(); signal != 0) {
                Say(err, Fill(Tr("stopped by signal %s while reading the list %s"), {std::to_string(signal), line.filesFrom}));
                return 128 + signal;
            }
            // No path has been checked yet, so this counts as bad usage and not as a path that
            // failed.
            Say(err, Fill(Tr("cannot read the list %s: %s"), {line.filesFrom, Reason(read.Failure().error)}));
            return EXIT_USAGE;
        }
        if (line.filesFrom == "-")
            ClaimStandardInput();
    }
    // "always" wins over -q. With "auto", -q holds the line back only when --progress was not
    // typed, and the terminal must fit in either case.
    const bool showProgress = line.progress == "always" ||
                              (line.progress == "auto" && (line.given.contains(Id::Progress) || !options.quiet) &&
                               ProgressFits(errIsTerminal, std::getenv("TERM")));

    Progress progress(err, showProgress, 0,
                       line.progress == "always" ? Progress::Clock::duration::zero() : std::chrono::seconds(1));
    return CheckPaths(line.paths, options, out, err, progress, outIsTerminal, errIsTerminal);
}

}  // namespace kcheck
