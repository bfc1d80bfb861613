// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// How --help lays out kestrin-check's options: GNU style ("-o, --output DIR"),
// every line within 80 columns however long a description is.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace kcheck {

inline constexpr std::size_t HELP_WIDTH = 80;

// Wraps each line of text that is wider than width at blanks; the lines it
// adds keep the line's own indentation.
std::string WrapText(const std::string& text, std::size_t width);

class CHelpFormatter : public CLI::Formatter {
public:
    CHelpFormatter();

    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_option_name(const CLI::Option* option, bool positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace kcheck
