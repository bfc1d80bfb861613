// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Peak memory of one analysis, in a process of its own so that nothing else
// has touched memory: writes an image of the given size into the given
// folder, starts the main window as the program does, notes the resident
// size, analyses the image and prints one row of the results table: the
// peak resident size, the floor of two copies of the image, and the fixed
// base (peak less the two copies).
#include "app.h"
#include "dialogs.h"
#include "image_file.h"
#include "kestrin_frame.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class OkDialogs : public platform::DialogHost {
public:
    platform::FileDialogAnswer RunFileDialog(const platform::FileDialogRequest&) override { return {}; }
    int RunMessageBox(const platform::MessageBoxRequest&) override { return IDOK; }
};

// A field of /proc/self/status in bytes (VmRSS: now, VmHWM: the peak).
long long StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

double Mib(long long bytes) { return double(bytes) / double(1 << 20); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrin_memory_probe SIZE FOLDER\n");
        return 2;
    }
    const std::size_t size = std::strtoull(argv[1], nullptr, 10);
    const std::string image = std::string(argv[2]) + "/memory-probe-" + argv[1] + ".xdf";
    if (!bench::WriteImage(image, size)) {
        std::perror(image.c_str());
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    platform::PrepareApplication();
    CWinApp app("kestrin");
    OkDialogs dialogs;
    platform::SetDialogHost(&dialogs);

    auto* frame = new CKestrinFrame;
    frame->ShowWindow(SW_SHOWNORMAL);
    frame->UpdateWindow();
    QApplication::processEvents();
    const long long started = StatusBytes("VmRSS");
    // From here the peak counts only what the analysis holds on top of the started program.
    std::ofstream("/proc/self/clear_refs") << "5";

    frame->AnalyseFile(image.c_str());
    QApplication::processEvents();
    const long long peak = StatusBytes("VmHWM");
    const long long length = frame->m_file.GetImageLength();
    frame->DestroyWindow();
    platform::SetDialogHost(nullptr);
    ::unlink(image.c_str());
    if (length <= 0 || started < 0 || peak < 0) {
        std::fprintf(stderr, "kestrin_memory_probe: %s was not loaded\n", image.c_str());
        return 1;
    }
    const long long base = peak - 2 * length;
    const long long floor = started + 2 * length;
    std::printf("| Peak resident memory, analysis of %.1f MiB | %.1f MiB | %.1f MiB (started window %.1f MiB + 2 × "
                "image) | %.2f× | base (peak − 2 × image) %.1f MiB |\n",
                Mib(length), Mib(peak), Mib(floor), Mib(started), double(peak) / double(floor), Mib(base));
    return 0;
}
