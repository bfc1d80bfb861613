// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// How --help lays out kestrin-check's options and paths: GNU style
// ("-o, --output DIR"), every line within 80 columns however long a text is.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kcheck {

inline constexpr std::size_t HELP_WIDTH = 80;

// Wraps each line of text that is wider than width at blanks; the lines it
// adds keep the line's own indentation.
std::string WrapText(const std::string& text, std::size_t width);

// One entry of a list in the help: what is typed ("-o, --output DIR") and
// what it does.
struct HelpItem {
    std::string names;
    std::string_view text;
};

// A heading ("Options:") and its entries, the texts in a column of their own.
std::string HelpList(std::string_view heading, std::span<const HelpItem> items);

}  // namespace kcheck
