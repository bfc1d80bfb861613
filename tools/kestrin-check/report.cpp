// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "report.h"

#include <ostream>

#include "messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace kcheck {

namespace {

// The side-by-side rows of an explanation: an indent, the offsets
// ("0x00-0x0B"), a gap, the expected bytes as "HH " each, a gap, the actual.
constexpr int BYTES_PER_ROW = 12;
constexpr std::size_t INDENT = 2;
constexpr std::size_t OFFSETS_WIDTH = 9;
constexpr std::size_t GAP = 2;
constexpr std::size_t HEX_ROW_WIDTH = BYTES_PER_ROW * 3 - 1;
constexpr std::size_t EXPECTED_COLUMN = INDENT + OFFSETS_WIDTH + GAP;
constexpr std::size_t ACTUAL_COLUMN = EXPECTED_COLUMN + HEX_ROW_WIDTH + GAP;

void AppendHex(std::string& text, unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
}

// The valid UTF-8 sequence at the start of bytes: its length (0: none) and
// its code point.
struct Utf8 {
    std::size_t length = 0;
    char32_t code = 0;
};

Utf8 DecodeUtf8(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return BYTE(bytes[i]); };
    const BYTE lead = at(0);
    std::size_t length = 0;
    BYTE low = 0x80;
    BYTE high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return {};
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return {};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return {};
        code = (code << 6) | (at(i) & 0x3F);
    }
    return {length, code};
}

// Characters that move or break what follows them on a terminal: the C0 and
// C1 controls and DEL, the bidirectional controls (which reorder the rest of
// a line: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and
// the line and paragraph separators (U+2028, U+2029).
constexpr bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Hex(std::span<const BYTE> bytes)
{
    std::string text;
    for (const BYTE b : bytes) {
        if (!text.empty())
            text += ' ';
        AppendHex(text, b);
    }
    return text;
}

// Where a container keeps the boot sector: "  boot sector at 0x2C0 (D88 2HD:
// table of 164 entries, track 0 at 0x2B0, sector 1 of 8, 1024 bytes)", then
// what the reading noted, a line each.
void AppendPlace(std::string& text, const Report& report)
{
    const BootSector& boot = report.boot;
    char buffer[200];
    const std::string_view container = ContainerName(boot.container);
    char disk[64] = "";
    if (report.disks > 1)
        std::snprintf(disk, sizeof disk, " disk %d at 0x%llX", report.disk,
                      static_cast<unsigned long long>(boot.diskOffset));
    char table[48] = "";
    if (boot.container == Container::D88)
        std::snprintf(table, sizeof table, "table of %zu entries, ", boot.tableEntries);
    std::snprintf(buffer, sizeof buffer,
                  "  boot sector at 0x%llX (%.*s %.*s%s: %strack 0 at 0x%llX, sector %d of %d, %u bytes%s)\n",
                  static_cast<unsigned long long>(boot.offset), int(container.size()), container.data(),
                  int(boot.disk.size()), boot.disk.data(), disk, table,
                  static_cast<unsigned long long>(boot.trackOffset), boot.sectorIndex + 1, boot.sectors,
                  unsigned(boot.sectorSize), boot.deleted ? ", deleted data" : "");
    text += buffer;
    for (const std::string& note : boot.notes) {
        text += "  note: ";
        AppendShown(text, note);
        text += '\n';
    }
}

void AppendExplanation(std::string& text, const Report& report)
{
    const IplHeader expected = RestoredHeader(*report.verdict);
    const std::span<const BYTE> actual = report.Header();
    char buffer[64];
    for (const int offset : report.differences) {
        const IplHeaderField& field = FieldAt(offset);
        std::snprintf(buffer, sizeof buffer, "  difference at %d (0x%02X) in ", offset, unsigned(offset));
        text += buffer;
        text += field.name;
        if (field.size > 1) {
            std::snprintf(buffer, sizeof buffer, ", byte %d of %d", offset - field.offset + 1, field.size);
            text += buffer;
        }
        text += ": expected ";
        AppendHex(text, expected[std::size_t(offset)]);
        text += ", actual ";
        AppendHex(text, actual[std::size_t(offset)]);
        text += '\n';
    }

    // Three rows of twelve bytes, what the repair writes beside what the image holds.
    std::string title = "  offset";
    title.resize(EXPECTED_COLUMN, ' ');
    title += "expected (as repaired)";
    title.resize(ACTUAL_COLUMN, ' ');
    text += title + "actual\n";
    for (int row = 0; row < HEADER_SIZE; row += BYTES_PER_ROW) {
        std::snprintf(buffer, sizeof buffer, "  0x%02X-0x%02X  ", unsigned(row), unsigned(row + BYTES_PER_ROW - 1));
        text += buffer;
        text += Hex(std::span<const BYTE>(expected).subspan(std::size_t(row), BYTES_PER_ROW));
        text += "  ";
        text += Hex(actual.subspan(std::size_t(row), BYTES_PER_ROW));
        text += '\n';
        std::string marks;
        for (int i = 0; i < BYTES_PER_ROW; ++i) {
            const bool differs = std::find(report.differences.begin(), report.differences.end(), row + i) !=
                                 report.differences.end();
            marks += differs ? "^^ " : "   ";
        }
        if (marks.find('^') != std::string::npos) {
            marks.erase(marks.find_last_not_of(' ') + 1);
            text += std::string(ACTUAL_COLUMN, ' ') + marks + '\n';
        }
    }
}

// The bytes shown as they are without a look at the bytes after them:
// printable ASCII but the backslash, and for JSON the quote.
constexpr std::array<bool, 256> g_plainAscii = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x7F; ++b)
        plain[std::size_t(b)] = b != '\\';
    return plain;
}();

// Whether none of the eight bytes of word is outside printable ASCII, a
// backslash or, for JSON, a quote: most paths are shown as they are.
template <bool Json>
constexpr bool AllPlain(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto hasZero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    const bool control = ((word - ones * 0x20) & ~word & highs) != 0;  // a byte below 0x20
    const bool high = ((word + ones) | word) & highs;                   // 0x7F or above (a carry may also say so)
    return !control && !high && !hasZero(word ^ (ones * '\\')) && !(Json && hasZero(word ^ (ones * '"')));
}

// The end of the run from i of bytes that are shown as they are: plain ASCII
// and valid UTF-8 of characters that are no controls.
template <bool Json>
std::size_t PlainRunEnd(std::string_view bytes, std::size_t i)
{
    std::uint64_t word;
    for (; i + sizeof word <= bytes.size(); i += sizeof word) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (!AllPlain<Json>(word))
            break;
    }
    // The last bytes as one word too, with some already known to be plain.
    if (i + sizeof word > bytes.size() && i < bytes.size() && bytes.size() >= sizeof word) {
        std::memcpy(&word, bytes.data() + bytes.size() - sizeof word, sizeof word);
        if (AllPlain<Json>(word))
            return bytes.size();
    }
    while (i < bytes.size()) {
        const BYTE b = BYTE(bytes[i]);
        if (g_plainAscii[b] && !(Json && b == '"')) {
            ++i;
            continue;
        }
        const Utf8 sequence = b >= 0x80 ? DecodeUtf8(bytes.substr(i)) : Utf8{};
        if (sequence.length == 0 || IsControl(sequence.code))
            break;
        i += sequence.length;
    }
    return i;
}

// A JSON string of the text: JSON's own escapes, controls as \uXXXX so that
// a line shows as it reads, and each byte that is not part of valid UTF-8 as
// U+FFFD. Returns whether every byte was valid UTF-8.
bool AppendJsonString(std::string& text, std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    bool valid = true;
    text += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t end = PlainRunEnd<true>(bytes, i);
        text.append(bytes.substr(i, end - i));
        if (end == bytes.size())
            break;
        const BYTE b = BYTE(bytes[end]);
        const Utf8 sequence = b >= 0x80 ? DecodeUtf8(bytes.substr(end)) : Utf8{1, b};
        i = end + (sequence.length == 0 ? 1 : sequence.length);
        if (sequence.length == 0) {
            text += "\xEF\xBF\xBD";
            valid = false;
            continue;
        }
        switch (sequence.code) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            text += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                text += digits[(sequence.code >> shift) & 0xF];
        }
    }
    text += '"';
    return valid;
}

void AppendBase64(std::string& text, std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    text += '"';
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? BYTE(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    text += '"';
}

// "KEY":"the text","KEY_bytes":null, or with the base64 of the bytes where
// they are not valid UTF-8, so that a script gets the exact name back.
void AppendJsonName(std::string& text, std::string_view key, std::string_view bytes)
{
    text.append(",\"").append(key).append("\":");
    const bool valid = AppendJsonString(text, bytes);
    text.append(",\"").append(key).append("_bytes\":");
    if (valid)
        text += "null";
    else
        AppendBase64(text, bytes);
}

// The verdict's line in the user's language; in Japanese, the window's own.
const char* VerdictLine(IplVerdict verdict)
{
    switch (verdict) {
    case IPL_V2_ALTERED: return Tr("IPL version 2, probably altered!");
    case IPL_V1_ALTERED: return Tr("IPL version 1, probably altered!");
    case IPL_UNKNOWN: return Tr("IPL version unknown.");
    case IPL_V1_OK: return Tr("IPL version 1, intact.");
    case IPL_V2_OK: return Tr("IPL version 2, intact.");
    case IPL_V3_OR_LATER: return Tr("IPL version 3 or later, not supported.");
    }
    return "";
}

// "\tv1-ok\tIPL version 1, intact.": what a line says of the verdict after
// the path, built once for each thread: the language is chosen before any line.
std::string_view VerdictColumns(IplVerdict verdict)
{
    thread_local std::array<std::string, g_iplVerdicts.size()> columns;
    std::string& text = columns[std::size_t(verdict - IPL_V2_ALTERED)];
    if (text.empty())
        text.append("\t").append(DescribeVerdict(verdict).token).append("\t").append(VerdictLine(verdict));
    return text;
}

}  // namespace

void AppendShown(std::string& text, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t end = PlainRunEnd<false>(bytes, i);
        text.append(bytes.substr(i, end - i));
        if (end == bytes.size())
            break;
        const BYTE b = BYTE(bytes[end]);
        if (b == '\\') {
            text += "\\\\";
            i = end + 1;
            continue;
        }
        const std::size_t length = b >= 0x80 ? DecodeUtf8(bytes.substr(end)).length : 0;
        i = end + (length == 0 ? 1 : length);
        for (std::size_t k = end; k < i; ++k) {
            text += "\\x";
            AppendHex(text, BYTE(bytes[k]));
        }
    }
}

std::string ShowBytes(std::string_view bytes)
{
    std::string text;
    AppendShown(text, bytes);
    return text;
}

namespace {

// "\t[D88 2HD, disk 2 of 3]": the container, and the disk of a file of several.
void AppendContainer(std::string& text, const Report& report)
{
    const bool container = report.container && *report.container != Container::Raw;
    if (!container && report.disks == 1)
        return;
    text += "\t[";
    if (container)
        text += ContainerName(*report.container);
    if (container && !report.boot.disk.empty()) {
        text += ' ';
        text += report.boot.disk;
    }
    if (report.disks > 1)
        text += ", disk " + std::to_string(report.disk) + " of " + std::to_string(report.disks);
    text += ']';
}

void AppendNotes(std::string& text, const Report& report)
{
    for (const std::string& note : report.notes) {
        text += '\t';
        AppendShown(text, Fill(Tr("note: %s"), {note}));
    }
}

void AppendDiskText(std::string& text, const Report& report, bool explain)
{
    AppendShown(text, report.path);
    if (!report.verdict) {
        text += "\terror\t";
        AppendShown(text, report.failure ? Describe(*report.failure) : std::string());
        if (report.disks > 1)
            AppendContainer(text, report);
        AppendNotes(text, report);
        text += '\n';
        return;
    }
    text += VerdictColumns(*report.verdict);
    AppendContainer(text, report);
    if (report.headerLength < std::size_t(HEADER_SIZE))
        text += "\t" + Fill(Tr("note: only %s bytes, shorter than the %s-byte header"),
                            {std::to_string(report.headerLength), std::to_string(HEADER_SIZE)});
    AppendNotes(text, report);
    if (report.output) {
        text += "\twritten ";
        AppendShown(text, *report.output);
    }
    if (report.failure) {
        text += "\terror: ";
        AppendShown(text, Describe(*report.failure));
    }
    text += '\n';
    if (explain && report.boot.container != Container::Raw)
        AppendPlace(text, report);
    if (explain && DescribeVerdict(*report.verdict).altered)
        AppendExplanation(text, report);
}

void AppendDiskJson(std::string& text, const Report& report);

}  // namespace

void AppendText(std::string& text, const Report& report, bool explain)
{
    ForEachDisk(report, [&](const Report& disk) { AppendDiskText(text, disk, explain); });
}

void AppendJson(std::string& text, const Report& report)
{
    ForEachDisk(report, [&](const Report& disk) { AppendDiskJson(text, disk); });
}

namespace {

// Written key by key, without building an object per line.
void AppendDiskJson(std::string& text, const Report& report)
{
    // The fields of fixed size go through a buffer and into the text at once.
    char buffer[512];
    char* at = buffer;
    const auto put = [&](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
    const auto number = [&](auto value) { at = std::to_chars(at, buffer + sizeof buffer, value).ptr; };
    const auto flush = [&] {
        text.append(buffer, std::size_t(at - buffer));
        at = buffer;
    };
    // Tokens are plain ASCII and need no escaping.
    const auto token = [&](std::string_view key, std::optional<std::string_view> value) {
        put(key);
        if (!value) {
            put("null");
            return;
        }
        *at++ = '"';
        put(*value);
        *at++ = '"';
    };
    text.append("{\"schema\":");
    text.append(std::to_string(JSON_SCHEMA));
    AppendJsonName(text, "path", report.path);
    put(",\"size\":");
    if (report.size)
        number(*report.size);
    else
        put("null");
    token(",\"verdict\":", report.verdict ? std::optional(DescribeVerdict(*report.verdict).token) : std::nullopt);
    token(",\"container\":", report.container ? std::optional(ContainerToken(*report.container)) : std::nullopt);
    put(",\"boot_offset\":");
    if (report.verdict)
        number(report.boot.offset);
    else
        put("null");
    flush();
    if (report.container)
        text.append(",\"disk\":").append(std::to_string(report.disk)).append(",\"disks\":").append(std::to_string(report.disks));
    else
        text.append(",\"disk\":null,\"disks\":null");
    put(",\"differences\":[");
    for (std::size_t i = 0; i < report.differences.size(); ++i) {
        if (i > 0)
            *at++ = ',';
        number(report.differences[i]);  // at most HEADER_SIZE of them, of two digits
    }
    *at++ = ']';
    flush();
    if (report.output)
        AppendJsonName(text, "output", *report.output);
    else
        put(",\"output\":null,\"output_bytes\":null");
    put(",\"error\":");
    if (report.failure) {
        flush();
        AppendJsonString(text, Describe(*report.failure, Language::English));
        token(",\"error_kind\":", KindToken(report.failure->kind));
        put("}\n");
    } else {
        put("null,\"error_kind\":null}\n");
    }
    flush();
}

}  // namespace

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
    for (const Report& disk : report.laterDisks)
        bits |= ExitBitsOf(disk);
    return bits;
}

bool IsRepairable(const Report& disk) { return disk.verdict && DescribeVerdict(*disk.verdict).repairable; }

}  // namespace kcheck
