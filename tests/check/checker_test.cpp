// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The checker driven in this process: what it looks at, what it explains,
// where its copies go and what it refuses.
#include "kestrin_version.h"
#include "progress.h"
#include "support.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <sys/stat.h>

namespace checktest {
namespace {

// Two uppercase digits with a leading zero, so 10 gives "0A"; the array holds those two and the
// terminating zero. The tests search the printed explanations for this exact spelling, so case and
// padding matter.
std::string Hex(BYTE b)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// One recursive run covers the whole case table. Its output is split by indentation into a map
// from file stem to explanation lines, which is then checked both ways: each altered case must be
// explained in full, and whatever is explained must be an altered case.
TEST(Explain, ListsEveryDifferingByteWithItsFieldAndShowsTheHeaderSideBySide)
{
    TempDir in;
    const std::vector<cases::IplCase> all = cases::IplCases();
    std::vector<const cases::IplCase*> altered;
    // Cases of every verdict are written, not just the altered ones, so that the last loop can
    // catch an explanation given where none belongs.
    for (const cases::IplCase& c : all) {
        WriteBytes(in / (c.name + ".xdf"), c.bytes);
        if (c.verdict == IPL_V1_ALTERED || c.verdict == IPL_V2_ALTERED)
            altered.push_back(&c);
    }
    // With no altered case in the table the loop below would check nothing and still pass.
    ASSERT_FALSE(altered.empty());
    const Outcome run = RunHere({"--explain", "-r", in.Path()});

    // Each path's line, then its indented explanation.
    std::map<std::string, std::vector<std::string>> explained;
    std::string current;
    for (const std::string& line : Lines(run.out)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Two leading spaces mark an explanation line, which belongs to the last path line
        // seen.
        if (line.rfind("  ", 0) == 0)
            explained[current].push_back(line);
        else
            current = fs::path(Fields(line)[0]).stem().native();
    }
    for (const cases::IplCase* c : altered) {
        SCOPED_TRACE(c->name);
        // A case that got no explanation yields an empty vector here, which then fails the row
        // count below instead of throwing.
        const std::vector<std::string>& lines = explained[c->name];
        std::vector<int> listed;
        std::vector<std::string> rows;
        for (const std::string& line : lines) {
            int offset = -1;
            // The result is 1 only if the fixed text matched and a number was read, so the rows of
            // hex and other explanation lines fall through to the next test.
            if (std::sscanf(line.c_str(), "  difference at %d ", &offset) == 1) {
                listed.push_back(offset);
                const auto at = std::size_t(offset);
                EXPECT_NE(line.find(FieldAt(offset).name), std::string::npos) << line;
                // The expected byte comes from g_iplHeader whichever verdict the case has, while
                // the rows further down are compared with RestoredHeader for that verdict.
                EXPECT_NE(line.find("expected " + Hex(g_iplHeader[at]) + ", actual " + Hex(c->bytes[at])),
                          std::string::npos)
                    << line;
            } else if (line.rfind("  0x", 0) == 0) {
                rows.push_back(line);
            }
        }
        // Vectors compare element by element, so a missing, repeated or misplaced offset fails as
        // well as a wrong one.
        EXPECT_EQ(listed, Differences(c->bytes));
        // Three rows of twelve bytes: the restored header, then the image's bytes.
        ASSERT_EQ(rows.size(), 3u);
        const IplHeader restored = RestoredHeader(c->verdict);
        // Row 1, for example, covers offsets 12 to 23. Each half is twelve hex pairs joined by
        // single spaces. The loop leaves a space after the last pair, which pop_back removes, and
        // two spaces then separate the halves.
        for (std::size_t row = 0; row < 3; ++row) {
            std::string left, right;
            for (std::size_t i = 0; i < 12; ++i) {
                left += Hex(restored[row * 12 + i]) + " ";
                right += Hex(c->bytes[row * 12 + i]) + " ";
            }
            left.pop_back();
            right.pop_back();
            EXPECT_NE(rows[row].find(left + "  " + right), std::string::npos) << rows[row];
        }
    }
    // Relies on the altered verdicts being the ones below zero.
    for (const auto& [name, lines] : explained)
        EXPECT_LT(Case(name).verdict, 0) << name << " is explained but not altered";
}

// The same altered image stands under every name, so the file name and type alone decide what a
// search takes. Three runs follow: a search with copies, a search with --all, and a folder given
// without -r.
TEST(Recursive, FindsXdfFilesInAnyCaseSortedAndKeepsTheirPlaceInTheOutput)
{
    TempDir in;
    TempDir out;
    const std::vector<BYTE> image = Case("v1_altered_with_image").bytes;
    // "e.xdfx" and "a.xdf.bak" contain the extension without ending in it, so a search that merely
    // looked for the text would wrongly take them.
    for (const char* name : {"b.XDF", "a/c.xdf", "a/deeper/d.Xdf", "notes.txt", "e.xdfx", "a.xdf.bak"})
        WriteBytes(in / name, image);
    // The target is resolved from the link's own folder, so a/loop leads back to the top of the
    // tree. A search that followed it would find the same files again under longer and longer
    // paths.
    fs::create_directory_symlink("..", in / "a/loop");  // a link to a folder is not followed
    fs::create_symlink("b.XDF", in / "link.xdf");       // a link to a file counts as the file
    // The name matches but it is no regular file. Opening a pipe for reading normally blocks until
    // a writer comes, so a search that tried to read it could hang. It must be absent from both
    // lists below, even with --all.
    ASSERT_EQ(::mkfifo((in / "pipe.xdf").c_str(), 0644), 0);

    const auto paths = [](const std::string& text) {
        std::vector<std::string> found;
        for (const std::string& line : Lines(text))
            found.push_back(Fields(line)[0]);
        return found;
    };
    const Outcome xdf = RunHere({"-r", "-o", out.Path(), in.Path()});
    EXPECT_EQ(paths(xdf.out), (std::vector<std::string>{in / "a/c.xdf", in / "a/deeper/d.Xdf", in / "b.XDF",
                                                        in / "link.xdf"}));
    // The subfolders are recreated below the output folder, and the link's copy stands under the
    // link's own name, beside that of the file it points to.
    EXPECT_EQ(EntriesBelow(out.Path()),
              (std::vector<std::string>{"a", "a/c.xdf", "a/deeper", "a/deeper/d.Xdf", "b.XDF", "link.xdf"}));
    EXPECT_EQ(ReadBytes(out / "a/deeper/d.Xdf"), cases::Repaired(image, IPL_V1_ALTERED));
    // All four files found are altered, which sets bit 1; writing repaired copies does not clear
    // it.
    EXPECT_EQ(xdf.code, 1);

    // The trailing slash must not show up doubled in the printed paths. Order goes by the bytes of
    // the whole path, not folder by folder: "a.xdf.bak" comes before "a/c.xdf" because '.' is 0x2E
    // and '/' is 0x2F.
    const Outcome all = RunHere({"-r", "--all", in.Path() + "/"});
    EXPECT_EQ(paths(all.out), (std::vector<std::string>{in / "a.xdf.bak", in / "a/c.xdf", in / "a/deeper/d.Xdf",
                                                        in / "b.XDF", in / "e.xdfx", in / "link.xdf",
                                                        in / "notes.txt"}));

    const Outcome noR = RunHere({in.Path()});
    EXPECT_EQ(noR.out, in.Path() + "\terror\tis a folder; give -r to search it\n");
    EXPECT_EQ(noR.code, 4);
}

TEST(Output, NeverReplacesAFileWithoutForceAndNeverTheInput)
{
    TempDir in;
    TempDir out;
    const cases::IplCase& c = Case("v2_intact");
    const std::string input = in / "game.xdf";
    WriteBytes(input, c.bytes);
    // Contents unlike any image, so that a refused run that touched the file and a forced run that
    // left it alone both show.
    const std::vector<BYTE> old(50, 0x33);
    WriteBytes(out / "game.xdf", old);
    // A new file made under the usual umask of 022 would get 0644 or 0600, so finding 0640 after
    // the forced run shows that the replaced file's mode was carried over.
    fs::permissions(out / "game.xdf", fs::perms(0640));

    const Outcome refused = RunHere({"-o", out.Path(), input});
    EXPECT_NE(refused.out.find("error: output " + out / "game.xdf" + " exists; give --force"), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.code, 4);
    // The refusal has to come before anything is written, since even opening the file for
    // truncation would lose the old bytes.
    EXPECT_EQ(ReadBytes(out / "game.xdf"), old);

    const Outcome forced = RunHere({"-o", out.Path(), "--force", input});
    EXPECT_EQ(forced.code, 0) << forced.out;
    EXPECT_EQ(ReadBytes(out / "game.xdf"), cases::Repaired(c.bytes, c.verdict));
    EXPECT_EQ(fs::status(out / "game.xdf").permissions(), fs::perms(0640));

    // The input itself, by its own name, through a link and as a hard link.
    TempDir links;
    fs::create_symlink(input, links / "game.xdf");
    TempDir hard;
    fs::create_hard_link(input, hard / "game.xdf");
    // A hard link has a path of its own and shares only the file's identity with the input, so
    // comparing names, even resolved ones, would miss it. Since --force is given each time, the
    // refusal cannot come from the check for an existing output.
    for (const std::string& folder : {in.Path(), links.Path(), hard.Path()}) {
        SCOPED_TRACE(folder);
        const Outcome self = RunHere({"-o", folder, "--force", input});
        EXPECT_NE(self.out.find("is the input itself"), std::string::npos) << self.out;
        EXPECT_EQ(self.code, 4);
        // Read again after every folder, because a truncated input would otherwise be noticed only
        // in a later round, or not at all.
        EXPECT_EQ(ReadBytes(input), c.bytes);
    }

    // Two inputs of the same name: the first keeps its copy.
    TempDir other;
    const cases::IplCase& second = Case("v1_intact");
    WriteBytes(other / "game.xdf", second.bytes);
    TempDir fresh;
    // The output folder starts empty, so the second input can collide only with the copy this same
    // run has just made. Even --force must not let it replace that copy.
    const Outcome clash = RunHere({"-o", fresh.Path(), "--force", input, other / "game.xdf"});
    const std::vector<std::string> lines = Lines(clash.out);
    ASSERT_EQ(lines.size(), 2u);
    // Temporary folder names are not known beforehand, so the test works out which input sorts
    // first. Inputs are expected to be handled in path order, not in the order given, and the
    // smaller path gets the copy.
    const bool inputFirst = input < other / "game.xdf";
    EXPECT_NE(lines[0].find("\twritten " + fresh / "game.xdf"), std::string::npos) << clash.out;
    EXPECT_NE(lines[1].find("already written from another path"), std::string::npos) << clash.out;
    EXPECT_EQ(ReadBytes(fresh / "game.xdf"),
              inputFirst ? cases::Repaired(c.bytes, c.verdict) : cases::Repaired(second.bytes, second.verdict));
    EXPECT_EQ(clash.code, 4);
}

// Bit 1 stands for altered, 2 for unknown and 4 for a path that could not be checked; a run's
// status is the OR of what its paths gave.
TEST(ExitStatus, BitsAddUp)
{
    TempDir in;
    // No file is written for "missing", so its path is the one that fails below.
    for (const char* name : {"v1_intact", "v2_with_image", "v1_altered_with_image", "e91c_then_zeros", "v3_with_image",
                             "unknown_with_image", "empty"})
        WriteBytes(in / (std::string(name) + ".xdf"), Case(name).bytes);
    // In the last row the four names give 1, 2, 4 and 0, which makes 7. "unknown_with_image" and
    // "empty" each give 2 and the run still gives 2, not 4: the bits are combined, not summed.
    const struct {
        std::vector<std::string> names;
        int code;
    } runs[] = {
        {{"v1_intact", "v2_with_image"}, 0},
        {{"v1_intact", "v1_altered_with_image"}, 1},
        {{"e91c_then_zeros"}, 1},
        {{"v3_with_image"}, 2},
        {{"unknown_with_image", "empty"}, 2},
        {{"missing"}, 4},
        {{"v1_altered_with_image", "v3_with_image"}, 3},
        {{"v1_intact", "missing"}, 4},
        {{"e91c_then_zeros", "unknown_with_image", "missing", "v2_with_image"}, 7},
    };
    for (const auto& r : runs) {
        std::vector<std::string> args;
        for (const std::string& name : r.names)
            args.push_back(in / (name + ".xdf"));
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.code, r.code) << run.out;
        // A path that fails still gets its own line, so the line count equals the number of
        // arguments.
        EXPECT_EQ(Lines(run.out).size(), r.names.size()) << run.out;
    }
}

TEST(Paths, BytesThatAreNotUtf8NeverBreakALineOrTheJson)
{
    TempDir in;
    // The first string is the name on disk, the second what the text output must print for it. A
    // backslash is doubled so that a name that really contains the characters \x09 cannot be
    // mistaken for one with a tab.
    const struct {
        std::string name;
        std::string shown;
    } names[] = {
        {"bad\xFF\xFE.xdf", "bad\\xFF\\xFE.xdf"},
        {"tab\tnew\nline.xdf", "tab\\x09new\\x0Aline.xdf"},
        {"back\\slash.xdf", "back\\\\slash.xdf"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.xdf", "\xE6\x97\xA5\xE6\x9C\xAC.xdf"},  // 日本, valid: unchanged
        {"cut\xE6\x97.xdf", "cut\\xE6\\x97.xdf"},
        {"rlo\xE2\x80\xAE" "fdx.xdf", "rlo\\xE2\\x80\\xAEfdx.xdf"},  // U+202E turns the rest of a line around
    };
    for (const auto& n : names)
        WriteBytes(in / n.name, Case("v1_intact").bytes);

    // Two runs over the same folder: JSON must give back the exact bytes of each name, while text
    // shows them escaped.
    const Outcome json = RunHere({"-r", "--json", in.Path()});
    const Outcome text = RunHere({"-r", in.Path()});
    std::vector<std::string> fromJson, fromText;
    for (const std::string& line : Lines(json.out))
        fromJson.push_back(NameIn(nlohmann::json::parse(line), "path"));  // parsing throws on invalid UTF-8
    for (const std::string& line : Lines(text.out)) {
        // A raw tab in a name would add a field, and a raw newline would cut the line in two.
        EXPECT_EQ(Fields(line).size(), 3u) << line;
        fromText.push_back(Fields(line)[0]);
    }
    std::vector<std::string> real, shown;
    for (const auto& n : names) {
        real.push_back(in / n.name);
        shown.push_back(in / n.shown);
    }
    // The table is not in name order, so all four lists are sorted before they are compared.
    for (std::vector<std::string>* paths : {&real, &shown, &fromJson, &fromText})
        std::sort(paths->begin(), paths->end());
    EXPECT_EQ(fromJson, real);
    EXPECT_EQ(fromText, shown);
}

TEST(Paths, ShownBytesAreValidUtf8AndTellEveryByte)
{
    // Some literals are split because a hex escape swallows every hex digit after it: "\x81a"
    // would be one escape, not a byte and a letter. The string with a zero byte passes its length,
    // since the plain constructor would stop at the zero.
    const struct {
        std::string bytes;
        std::string shown;
    } table[] = {
        {"plain", "plain"},
        {"\xC0\xAF", "\\xC0\\xAF"},                  // overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},         // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // U+1F600
        {"\xC2\x85", "\\xC2\\x85"},                  // C1 control
        {"\xC2\xA0", "\xC2\xA0"},                    // no-break space
        {"\x7F", "\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xE3\x81", "\\xE3\\x81"},                  // cut at the end
        {"\xE3\x81" "a", "\\xE3\\x81a"},
        // Bidirectional controls and separators, which reorder or break a line on a terminal.
        {"a\xE2\x80\xAE" "b", "a\\xE2\\x80\\xAEb"},   // U+202E
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"},         // U+2028
        {"\xE2\x80\xA9", "\\xE2\\x80\\xA9"},         // U+2029
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},  // U+200E, U+200F
        {"\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},  // U+2066, U+2069
        {"\xE2\x80\xAA\xD8\x9C", "\\xE2\\x80\\xAA\\xD8\\x9C"},            // U+202A, U+061C
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA"},  // neighbours: kept
        {"\\", "\\\\"},
        {"\x1F \"~", "\\x1F \"~"},  // the edges of printable ASCII; a quote is shown as it is
    };
    // Plain text is passed over eight bytes at a time, and a path's last
    // eight bytes as one word: each case also stands at every place of such a
    // word, inside a longer path and at its end.
    for (const auto& t : table) {
        EXPECT_EQ(kcheck::ShowBytes(t.bytes), t.shown);
        // Moves the case through all eight places of a word and on to the start of the next. With
        // 6 letters before it, a three-byte character fills bytes 6 to 8 and so straddles the
        // first word's end. The nine letters in z put more than a full word after the case in the
        // first check and before it in the second.
        for (std::size_t before = 0; before <= 8; ++before) {
            const std::string a(before, 'a');
            const std::string z(9, 'z');
            EXPECT_EQ(kcheck::ShowBytes(a + t.bytes + z), a + t.shown + z) << before;
            EXPECT_EQ(kcheck::ShowBytes(z + a + t.bytes), z + a + t.shown) << before;
        }
    }
}

// Whether bytes are valid UTF-8, as the JSON library judges it.
bool IsUtf8(const std::string& bytes)
{
    // Building the JSON value does not look at the encoding. It is dump, in its default strict
    // mode, that throws type_error on invalid UTF-8; other exceptions pass through.
    try {
        (void)nlohmann::json(bytes).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// What a terminal would act on if a line held it raw: C0 and C1 controls,
// DEL, bidirectional controls and the line and paragraph separators.
bool HoldsControls(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        // char may be signed, and then a byte from 0x80 up would be negative and count as below
        // 0x20.
        const BYTE b = BYTE(line[i]);
        const std::string_view rest = line.substr(i);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the bound 0xA0 lets the no-break
        // space C2 A0 pass. D8 9C is U+061C.
        if (b < 0x20 || b == 0x7F || (b == 0xC2 && i + 1 < line.size() && BYTE(line[i + 1]) < 0xA0) ||
            rest.starts_with("\xD8\x9C"))
            return true;
        if (rest.size() >= 3 && b == 0xE2) {
            const BYTE b1 = BYTE(rest[1]);
            const BYTE b2 = BYTE(rest[2]);
            // After E2, the bytes 80 8E and 80 8F are U+200E and U+200F, 80 A8 to 80 AE are U+2028
            // to U+202E, and 81 A6 to 81 A9 are U+2066 to U+2069. U+202F, encoded E2 80 AF, is
            // just outside and passes.
            if ((b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE))) ||
                (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
                return true;
        }
    }
    return false;
}

// A name as the JSON gives it: the name where it is UTF-8, its bytes besides where not.
void ExpectName(const nlohmann::json& object, const std::string& key, const std::string& name)
{
    // The two keys split the work: a valid name stands alone and its bytes key is null. For an
    // invalid one the Base64 must decode to the exact bytes, and the readable key must hold at
    // least one replacement character.
    if (IsUtf8(name)) {
        EXPECT_EQ(object.at(key), name);
        EXPECT_TRUE(object.at(key + "_bytes").is_null());
    } else {
        EXPECT_EQ(Base64Decode(object.at(key + "_bytes").get<std::string>()), name);
        EXPECT_NE(object.at(key).get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD";
    }
}

// Builds 500 reports in memory, with no files involved, passes them through AppendJson and
// compares each parsed line with its report field by field.
TEST(Json, EachLineDecodesToTheReportAndShowsNoControls)
{
    // Pieces of paths that need care in a JSON string or in showing them.
    const std::vector<std::string> pieces{
        "game", ".xdf", "/", "\"", "\\", "\t", "\n", std::string(1, '\0'), "\x01", "\x1F", "\x7F", "\xC2\x85",
        "\xC2\xA0", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\xE3\x81", "\xED\xA0\x80", "\xC0\xAF", "u\\x41",
        "\xE2\x80\xAE", "\xE2\x80\xA8", "\xE2\x81\xA7", "\xE2\x80\x8F"};
    // The fixed seed brings a failing report back on the next run of the same build.
    std::mt19937 random(16);
    const auto somePath = [&] {
        std::string path;
        // Between 0 and 7 pieces, so the empty path turns up too.
        for (std::size_t n = random() % 8; n > 0; --n)
            path += pieces[random() % pieces.size()];
        return path;
    };
    std::vector<kcheck::Report> reports;
    for (int i = 0; i < 500; ++i) {
        kcheck::Report report;
        report.path = somePath();
        // Each optional part has its own modulus, so parts are present and absent in many
        // combinations; at i = 0 the size, container, verdict, output and failure are all missing.
        // The shift spreads sizes over the 64-bit range, and bits pushed off the top are simply
        // lost, as the type is unsigned.
        if (i % 3 != 0)
            report.size = std::uint64_t(random()) << (i % 40);
        if (i % 7 != 0)
            report.container = Container(i % 3);
        if (i % 4 != 0) {
            report.boot.offset = std::uint64_t(random()) % 100000;
            report.verdict = g_iplVerdicts[std::size_t(i) % g_iplVerdicts.size()].verdict;
            // Each offset is taken with a chance of about one in seven, and in rising order.
            for (int offset = 0; offset < HEADER_SIZE; ++offset)
                if (random() % 7 == 0)
                    report.differences.push_back(offset);
        }
        if (i % 5 == 1)
            report.output = somePath();
        if (i % 6 == 2)
            report.failure = kcheck::Failure(kcheck::FailureKind(i % 14), int(random() % 140), somePath());
        // A file of several disks: a line for each, which says which.
        if (i % 9 == 1 && report.container) {
            report.disks = 2 + int(random() % 3);
            // Copied after the disk count is set but before any later disk is added. Copying the
            // report inside the loop instead would nest disk 2 within disk 3.
            const kcheck::Report first = report;
            for (int disk = 2; disk <= report.disks; ++disk) {
                kcheck::Report later = first;
                later.disk = disk;
                // Every later disk starts from the first one's offset, so disk 2 lies 33376 bytes
                // after it and disk 3 lies 50064, and no two lines of a file share an offset.
                later.boot.offset += std::uint64_t(disk) * 16688;
                report.laterDisks.push_back(std::move(later));
            }
        }
        reports.push_back(std::move(report));
    }
    const std::vector<std::string> keys{"schema",      "path",  "path_bytes",   "size",  "verdict",
                                        "container",   "boot_offset", "disk",   "disks", "differences",
                                        "output",      "output_bytes", "error", "error_kind"};
    for (const kcheck::Report& file : reports) {
        SCOPED_TRACE(testing::PrintToString(file.path));
        // Text already in the buffer shows that AppendJson adds to it and does not replace it. The
        // 7 below is the length of this prefix.
        std::string text = "before\n";
        kcheck::AppendJson(text, file);
        ASSERT_TRUE(text.starts_with("before\n") && text.ends_with("}\n")) << text;
        const std::vector<std::string> lines = Lines(text.substr(7));
        ASSERT_EQ(lines.size(), 1 + file.laterDisks.size()) << text;
        std::size_t nth = 0;
        // nth moves on once per visit, so the lines must come in the order in which ForEachDisk
        // visits the disks.
        kcheck::ForEachDisk(file, [&](const kcheck::Report& report) {
            const std::string& line = lines[nth++];
            // Has to look at the raw line, because parsing turns the escapes back into the very
            // characters being looked for.
            EXPECT_FALSE(HoldsControls(line)) << line;
            // Plain json sorts its keys; the ordered kind keeps them as they stand in the line,
            // which the comparison with keys needs.
            const nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
            std::vector<std::string> named;
            for (const auto& item : object.items())
                named.push_back(item.key());
            EXPECT_EQ(named, keys);
            EXPECT_EQ(object.at("schema"), 2);
            ExpectName(object, "path", report.path);
            // A missing value must still have its key, with null in it. The conditional has the
            // JSON type, so nullptr becomes a JSON null.
            EXPECT_EQ(object.at("size"), report.size ? nlohmann::ordered_json(*report.size) : nullptr);
            EXPECT_EQ(object.at("verdict"),
                      report.verdict ? nlohmann::ordered_json(DescribeVerdict(*report.verdict).token) : nullptr);
            EXPECT_EQ(object.at("container"),
                      report.container ? nlohmann::ordered_json(ContainerToken(*report.container)) : nullptr);
            // The boot offset is given only along with a verdict, while disk and disks depend on
            // the container.
            EXPECT_EQ(object.at("boot_offset"), report.verdict ? nlohmann::ordered_json(report.boot.offset) : nullptr);
            EXPECT_EQ(object.at("disk"), report.container ? nlohmann::ordered_json(report.disk) : nullptr);
            EXPECT_EQ(object.at("disks"), report.container ? nlohmann::ordered_json(report.disks) : nullptr);
            EXPECT_EQ(object.at("differences").get<std::vector<int>>(), report.differences);
            if (report.output)
                ExpectName(object, "output", *report.output);
            else
                EXPECT_TRUE(object.at("output").is_null() && object.at("output_bytes").is_null());
            const std::string error = report.failure ? Describe(*report.failure, kcheck::Language::English) : "";
            // A failure whose English text is not valid UTF-8 has no text compared here and is
            // checked by its kind below.
            if (!report.failure) {
                EXPECT_TRUE(object.at("error").is_null());
            } else if (IsUtf8(error)) {
                EXPECT_EQ(object.at("error"), error);
            }
            EXPECT_EQ(object.at("error_kind"),
                      report.failure ? nlohmann::ordered_json(KindToken(report.failure->kind)) : nullptr);
        });
    }
}

TEST(Usage, BadUsageChecksNothingAndExits64)
{
    TempDir in;
    WriteBytes(in / "a.xdf", Case("v1_intact").bytes);
    const std::string image = in / "a.xdf";
    // The image exists and is intact, so only the arguments can cause the refusal. --all comes
    // without -r, --force without -o, one -o has no value and another an empty one, and 0 and 65
    // are job counts out of range.
    const std::vector<std::vector<std::string>> bad{
        {},
        {"--bogus", image},
        {"--all", image},
        {"--force", image},
        {"--json", "--explain", image},
        {image, "-o"},
        {"-o", "", image},
        {"-j", "0", image},
        {"--jobs", "65", image},
        {"-j", "many", image},
    };
    for (const auto& args : bad) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.code, 64) << run.err;
        // Usage errors go to the error stream alone, so a program reading the results never meets
        // one there.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    const Outcome help = RunHere({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* bit : {"  1  altered", "  2  unknown", "  4  a path could not", "  64  bad usage"})
        EXPECT_NE(help.out.find(bit), std::string::npos) << bit;
    const Outcome version = RunHere({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "kestrin-check " KESTRIN_VERSION "\n");
}

// A name that a shell expands into an option, or an option's value, never
// reaches the terminal as control bytes.
TEST(Usage, MessagesShowControlBytesAsEscapes)
{
    // ESC opens a terminal sequence, and 0x9B is the single-byte form of ESC followed by '['. That
    // literal is split because the '2' after it would otherwise be read as part of the hex escape.
    const std::vector<std::vector<std::string>> bad{
        {"-\x1B]0;owned\x07.xdf", "a.xdf"},
        {"--\x1B[2J", "a.xdf"},
        {"--json", "--explain", "\x1B[31m.xdf"},
        {"-o", "", "\x9B" "2J.xdf"},
    };
    for (const auto& args : bad) {
        const Outcome run = RunHere(args);
        EXPECT_EQ(run.code, 64);
        ASSERT_NE(run.err, "");
        // Newline is the only control byte allowed. Bytes from 0x80 up pass this test, so the
        // search after the loop looks for 0x9B encoded as UTF-8.
        for (const char byte : run.err)
            EXPECT_TRUE(byte == '\n' || (BYTE(byte) >= 0x20 && byte != 0x7F)) << run.err;
        EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos);
    }
    // A name starting with '-' is taken for an option, and the message must still show it in
    // readable, escaped form.
    EXPECT_NE(RunHere(bad[0]).err.find("\\x1B]0;owned\\x07.xdf"), std::string::npos) << RunHere(bad[0]).err;
}

TEST(Progress, IsDrawnOnATerminalOnly)
{
    for (const bool terminal : {false, true}) {
        std::ostringstream stream;
        {
            // The inner block ends the object's life before the stream is read, so whatever its
            // destructor writes is part of the comparison. A duration of zero lets the single step
            // be drawn at once.
            kcheck::Progress progress(stream, terminal, 5, std::chrono::seconds(0));
            progress.Step(3);
        }
        // The carriage return goes back to the first column and ESC [K clears to the end of the
        // line, so the text is drawn on a cleared line and is wiped again at the end.
        if (terminal)
            EXPECT_EQ(stream.str(), "\r\033[Kkestrin-check: 3 of 5 paths\r\033[K");
        else
            EXPECT_EQ(stream.str(), "");
    }
}

}  // namespace
}  // namespace checktest
