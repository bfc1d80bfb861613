#include "report.h"

#include "verdict_texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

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

void AppendEscaped(std::string& text, BYTE byte)
{
    text += "\\x";
    AppendHex(text, byte);
}

// Length of the valid UTF-8 sequence at the start of bytes, or 0.
std::size_t Utf8Length(std::string_view bytes)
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
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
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
// track 0 at 0x2B0, sector 1 of 8, 1024 bytes)".
void AppendPlace(std::string& text, const BootSector& boot)
{
    char buffer[160];
    const std::string_view container = ContainerName(boot.container);
    std::snprintf(buffer, sizeof buffer,
                  "  boot sector at 0x%llX (%.*s %.*s: track 0 at 0x%llX, sector %d of %d, %u bytes%s)\n",
                  static_cast<unsigned long long>(boot.offset), int(container.size()), container.data(),
                  int(boot.disk.size()), boot.disk.data(), static_cast<unsigned long long>(boot.trackOffset),
                  boot.sectorIndex + 1, boot.sectors, unsigned(boot.sectorSize), boot.deleted ? ", deleted data" : "");
    text += buffer;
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

}  // namespace

void AppendShown(std::string& text, std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const BYTE b = BYTE(bytes[i]);
        if (b < 0x80) {
            if (b == '\\')
                text += "\\\\";
            else if (b < 0x20 || b == 0x7F)
                AppendEscaped(text, b);
            else
                text += char(b);
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(bytes.substr(i));
        // U+0080 to U+009F are control characters too: C2 80 to C2 9F.
        if (length == 0 || (b == 0xC2 && BYTE(bytes[i + 1]) < 0xA0)) {
            const std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < escaped; ++k)
                AppendEscaped(text, BYTE(bytes[i + k]));
            i += escaped;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
}

std::string ShowBytes(std::string_view bytes)
{
    std::string text;
    AppendShown(text, bytes);
    return text;
}

void AppendText(std::string& text, const Report& report, bool explain)
{
    AppendShown(text, report.path);
    if (!report.verdict) {
        text += "\terror\t";
        AppendShown(text, report.failure ? Describe(*report.failure) : std::string());
        text += '\n';
        return;
    }
    text += '\t';
    text += DescribeVerdict(*report.verdict).token;
    text += '\t';
    text += VerdictTextsOf(*report.verdict).line;
    if (report.boot.container != Container::Raw) {
        text += "\t[";
        text += ContainerName(report.boot.container);
        text += ' ';
        text += report.boot.disk;
        text += ']';
    }
    if (report.headerLength < std::size_t(HEADER_SIZE))
        text += "\tnote: only " + std::to_string(report.headerLength) + " bytes, shorter than the " +
                std::to_string(HEADER_SIZE) + "-byte header";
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
        AppendPlace(text, report.boot);
    if (explain && DescribeVerdict(*report.verdict).altered)
        AppendExplanation(text, report);
}

std::string FormatJson(const Report& report)
{
    nlohmann::ordered_json object;
    object["path"] = ShowBytes(report.path);
    object["size"] = report.size ? nlohmann::ordered_json(*report.size) : nullptr;
    object["verdict"] = report.verdict ? nlohmann::ordered_json(DescribeVerdict(*report.verdict).token) : nullptr;
    object["container"] = report.container ? nlohmann::ordered_json(ContainerToken(*report.container)) : nullptr;
    object["boot_offset"] = report.verdict ? nlohmann::ordered_json(report.boot.offset) : nullptr;
    object["differences"] = report.differences;
    object["output"] = report.output ? nlohmann::ordered_json(ShowBytes(*report.output)) : nullptr;
    object["error"] = report.failure ? nlohmann::ordered_json(ShowBytes(Describe(*report.failure))) : nullptr;
    object["error_kind"] = report.failure ? nlohmann::ordered_json(KindToken(report.failure->kind)) : nullptr;
    return object.dump() + '\n';
}

}  // namespace kcheck
