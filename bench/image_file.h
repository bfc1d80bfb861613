// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Image files for the benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Writes an image of size bytes whose boot sector is an intact version-1
// header, and flushes it to disk. False, with errno set, on failure.
bool WriteImage(const std::string& path, std::size_t size);

}  // namespace bench
