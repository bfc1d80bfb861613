// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "help.h"

#include <algorithm>

namespace kcheck {

namespace {

constexpr std::size_t NAME_COLUMN = 24;

// Columns on a terminal: every UTF-8 sequence counts as one.
std::size_t Columns(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// Greedy: words go on the line while they fit, blanks between them kept; a
// word wider than the line stands alone on its own.
void WrapLine(std::string_view line, std::size_t width, std::string& out)
{
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    out.append(line.substr(0, indent));
    std::size_t column = indent;
    bool empty = true;  // no word yet on the current line
    for (std::size_t at = indent; at < line.size();) {
        const std::size_t wordAt = std::min(line.find_first_not_of(' ', at), line.size());
        const std::size_t wordEnd = std::min(line.find(' ', wordAt), line.size());
        const std::string_view gap = line.substr(at, wordAt - at);
        const std::string_view word = line.substr(wordAt, wordEnd - wordAt);
        if (!empty && column + gap.size() + Columns(word) > width) {
            out.append("\n").append(indent, ' ').append(word);
            column = indent + Columns(word);
        } else {
            out.append(gap).append(word);
            column += gap.size() + Columns(word);
        }
        empty = false;
        at = wordEnd;
    }
}

}  // namespace

std::string WrapText(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        WrapLine(std::string_view(text).substr(start, end - start), width, out);
        out.push_back('\n');
    }
    WrapLine(std::string_view(text).substr(start), width, out);
    return out;
}

std::string HelpList(std::string_view heading, std::span<const HelpItem> items)
{
    std::string text(heading);
    text += '\n';
    for (const HelpItem& item : items) {
        std::string names = "  " + item.names;
        // A name too wide for its column stands on a line of its own.
        if (names.size() + 2 <= NAME_COLUMN)
            names.resize(NAME_COLUMN, ' ');
        else
            names += '\n' + std::string(NAME_COLUMN, ' ');
        text += names;
        const std::string wrapped = WrapText(std::string(item.text), HELP_WIDTH - NAME_COLUMN);
        for (const char c : wrapped) {
            text += c;
            if (c == '\n')
                text.append(NAME_COLUMN, ' ');
        }
        text += '\n';
    }
    return text;
}

}  // namespace kcheck
