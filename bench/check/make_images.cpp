// Writes COUNT images of a 2HD disk (1,261,568 bytes) into FOLDER, with the
// four headers a repair accepts in turn and a body of pseudo-random bytes.
#include "ipl_header.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT\n", argv[0]);
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    constexpr std::size_t IMAGE_SIZE = 1232 * 1024;
    std::filesystem::create_directories(folder);
    std::mt19937_64 random(5);
    std::vector<BYTE> image(IMAGE_SIZE);
    for (int i = 0; i < count; ++i) {
        for (std::size_t at = 0; at < IMAGE_SIZE; at += 8) {
            const std::uint64_t word = random();
            for (int k = 0; k < 8; ++k)
                image[at + std::size_t(k)] = BYTE(word >> (8 * k));
        }
        std::copy(g_iplHeader.begin(), g_iplHeader.end(), image.begin());
        image[VERSION_DIGIT_OFFSET] = BYTE(i % 2 ? '2' : '1');
        if (i % 4 >= 2)
            image[29] ^= 0x01;  // sectors per FAT: altered
        char name[32];
        std::snprintf(name, sizeof name, "image%05d.xdf", i);
        std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
