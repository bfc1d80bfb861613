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

CHelpFormatter::CHelpFormatter() { column_width(NAME_COLUMN); }

std::string CHelpFormatter::make_description(const CLI::App* app) const
{
    return WrapText(app->get_description(), HELP_WIDTH) + "\n";
}

std::string CHelpFormatter::make_footer(const CLI::App* app) const
{
    return app->get_footer().empty() ? std::string() : WrapText(app->get_footer(), HELP_WIDTH) + "\n";
}

std::string CHelpFormatter::make_option_name(const CLI::Option* option, bool positional) const
{
    if (positional)
        return option->get_name(true, false);
    std::string names;
    for (const std::string& name : option->get_snames())
        names.append(names.empty() ? "" : ", ").append("-" + name);
    for (const std::string& name : option->get_lnames())
        names.append(names.empty() ? "" : ", ").append("--" + name);
    return names;
}

// Only the value's name, without the values a check adds to it: what an
// option needs or excludes, and the values it takes, its text says.
std::string CHelpFormatter::make_option_opts(const CLI::Option* option) const
{
    const std::string type = option->get_type_name();
    if (option->get_type_size() == 0 || type.empty())
        return {};
    return " " + type.substr(0, type.find(':'));
}

std::string CHelpFormatter::make_option_desc(const CLI::Option* option) const
{
    return WrapText(option->get_description(), HELP_WIDTH - NAME_COLUMN);
}

}  // namespace kcheck
