// Writes the fuzzer's seed corpus: every boot sector of the shared table of
// cases, cut to at most MAX_SEED bytes, without a fault and, for the cases
// that lead to a repair, once under each kind of fault on its first call.
//
//     kestrin_fuzz_seeds FOLDER
#include "ipl_cases.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {
constexpr std::size_t MAX_SEED = 4096;
constexpr int FAULT_KINDS = 8;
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
        std::vector<BYTE> content = c.bytes;
        if (content.size() > MAX_SEED)
            content.resize(MAX_SEED);
        for (int kind = 0; kind < FAULT_KINDS; ++kind) {
            if (kind != 0 && !cases::Oracle(c.verdict).repairable)
                continue;
            const BYTE control = BYTE(kind);
            const std::string path = folder + "/" + c.name + "-" + std::to_string(control);
            std::ofstream out(path, std::ios::binary);
            out.put(char(control));
            out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
            if (!out) {
                std::perror(path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
