// The least a check can do: list one folder, open each regular file, read its
// first 36 bytes and close it. Prints how many files it read and a sum of the
// bytes, so that nothing is left out.
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    DIR* folder = ::opendir(argv[1]);
    if (!folder)
        return 1;
    const std::string prefix = std::string(argv[1]) + "/";
    unsigned long files = 0;
    unsigned long sum = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_type != DT_REG)
            continue;
        const int fd = ::open((prefix + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned char header[36];
        const ssize_t n = ::read(fd, header, sizeof header);
        for (ssize_t i = 0; i < n; ++i)
            sum += header[i];
        ::close(fd);
        ++files;
    }
    ::closedir(folder);
    std::printf("%lu files, sum %lu\n", files, sum);
    return 0;
}
