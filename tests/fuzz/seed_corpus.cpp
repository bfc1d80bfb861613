// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpus: every boot sector of the shared table of
// cases, cut to at most MAX_SEED bytes, without a fault and, for the cases
// that lead to a repair, once under each kind of fault on its first call;
// then every image of the table of container cases, cut to at most
// MAX_CONTAINER_SEED bytes, under each kind of fault.
//
//     kestrin_fuzz_seeds FOLDER
#include "container_cases.h"
#include "ipl_cases.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t MAX_SEED = 4096;
constexpr std::size_t MAX_CONTAINER_SEED = 36 * 1024 - 1;  // scripts/fuzz.sh lets inputs grow to 36 KiB
constexpr int FAULT_KINDS = 8;

bool WriteSeed(const std::string& path, BYTE control, std::span<const BYTE> content)
{
    std::ofstream out(path, std::ios::binary);
    out.put(char(control));
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    if (!out)
        std::perror(path.c_str());
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const cases::IplCase& c : cases::IplCases()) {
        const std::span<const BYTE> content(c.bytes.data(), std::min(c.bytes.size(), MAX_SEED));
        for (int kind = 0; kind < FAULT_KINDS; ++kind) {
            if (kind != 0 && !cases::Oracle(c.verdict).repairable)
                continue;
            if (!WriteSeed(folder + "/" + c.name + "-" + std::to_string(kind), BYTE(kind), content))
                return 1;
            ++written;
        }
    }
    // The target reads each file as auto does; the forced readings are the same images.
    for (const cases::ContainerCase& c : cases::ContainerCases()) {
        if (c.format != ContainerChoice::Auto)
            continue;
        const std::span<const BYTE> content(c.bytes.data(), std::min(c.bytes.size(), MAX_CONTAINER_SEED));
        for (int kind = 0; kind < FAULT_KINDS; ++kind) {
            if (!WriteSeed(folder + "/" + c.name + "-" + std::to_string(kind), BYTE(kind), content))
                return 1;
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
