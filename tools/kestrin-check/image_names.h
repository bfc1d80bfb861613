// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The names of the files a search of folders takes for images: raw disks
// (.xdf, .hdm, .2hd) and DIM and D88 images, in any case.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kcheck {

inline constexpr std::array<std::string_view, 5> g_imageExtensions{".xdf", ".hdm", ".2hd", ".dim", ".d88"};

// Whether name ends in extension, given in lower case, in any case.
inline bool HasExtension(std::string_view name, std::string_view extension)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return name.size() >= extension.size() &&
           std::ranges::equal(name.substr(name.size() - extension.size()), extension, {}, lower);
}

inline bool IsImageName(std::string_view name)
{
    return std::ranges::any_of(g_imageExtensions, [&](std::string_view extension) { return HasExtension(name, extension); });
}

}  // namespace kcheck
