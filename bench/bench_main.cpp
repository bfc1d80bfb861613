// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Runs the in-process benchmarks on Qt's offscreen platform with an
// application object, as the UI tests do, and prints the results table.
#include "bench_support.h"
#include "image_file.h"

#include "app.h"
#include "process.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// The table outlives single benchmarks: AddRow appends and PrintTable prints in that order. The
// function-local static is built on first use, so no initialisation order matters.
std::vector<Row>& Rows()
{
    static std::vector<Row> rows;
    return rows;
}

std::map<std::size_t, std::string>& Images()
{
    static std::map<std::size_t, std::string> images;
    return images;
}

// Reads errno, so call it straight after the failed system call. Thrown during the run, it ends in
// main's handler and exit status 1.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// The previous host is kept and put back by the destructor, so nested instances must end in
// reverse order.
InstantDialogs::InstantDialogs() : m_pPrevious(platform::SetDialogHost(this)) {}
InstantDialogs::~InstantDialogs() { platform::SetDialogHost(m_pPrevious); }

void ProcessEvents()
{
    QCoreApplication::processEvents();
    // Outside an event loop processEvents leaves deferred deletions queued, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Frame::Frame() : m_pFrame(new CKestrinFrame)
{
    m_pFrame->ShowWindow(SW_SHOWNORMAL);
    m_pFrame->UpdateWindow();
    ProcessEvents();
}

Frame::~Frame()
{
    // No delete here: the frame deletes itself once its window is destroyed.
    m_pFrame->DestroyWindow();
    ProcessEvents();
}

void Frame::ClearLog()
{
    // Assigning a new vector gives up the capacity that clear() would keep. The line count must
    // drop with it, because drawing indexes the vector up to that count.
    m_pFrame->m_ppLines = decltype(m_pFrame->m_ppLines)();
    m_pFrame->m_nLines = 0;
    m_pFrame->m_nScrollY = 0;
}

const std::string& DataDir()
{
    // Evaluated once, so later changes to the variable have no effect. If Fail throws, the next
    // call tries again.
    static const std::string dir = [] {
        const char* given = std::getenv("KESTRIN_BENCH_DIR");
        std::string path = given && *given ? given : "kestrin-bench-data";
        // An existing folder is fine, but mkdir makes one level only: the parent must exist.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            Fail("cannot create " + path);
        return path;
    }();
    return dir;
}

const std::string& ImagePath(std::size_t size)
{
    auto& images = Images();
    if (auto found = images.find(size); found != images.end())
        return found->second;
    const std::string path = DataDir() + "/image-" + std::to_string(size) + ".xdf";
    if (!WriteImage(path, size))
        Fail("cannot write " + path);
    // Map references survive later insertions, so the returned path holds until RemoveImages
    // clears the map.
    return images.emplace(size, path).first->second;
}

void RemoveImages()
{
    for (const auto& [size, path] : Images())
        ::unlink(path.c_str());
    Images().clear();
}

std::vector<BYTE> TouchedBuffer(std::size_t size) { return std::vector<BYTE>(size, BYTE(1)); }

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    // Only the middle element is put in its sorted place, with nothing larger before it. For 4, 1,
    // 3, 2 that is 3, the largest before it is 2, and the median is 2.5.
    std::nth_element(samples.begin(), middle, samples.end());
    if (samples.size() % 2 != 0)
        return *middle;
    return (*middle + *std::max_element(samples.begin(), middle)) / 2;
}

void AddRow(Row row) { Rows().push_back(std::move(row)); }

void PrintTable()
{
    std::printf("\n| Figure | Kestrin | Floor | Ratio | Goal |\n|---|---|---|---|---|\n");
    for (const Row& row : Rows())
        std::printf("| %s | %s | %s | %.2f× | %s |\n", row.figure.c_str(), row.kestrin.c_str(), row.floor.c_str(),
                    row.ratio, row.goal.empty() ? "–" : row.goal.c_str());
    std::fflush(stdout);
}

std::string FormatSeconds(double seconds)
{
    char text[32];
    // The unit is chosen before rounding: 0.0025 gives "2.50 ms", and 0.999999 gives "1000.00 ms".
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f µs", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

std::string FormatMedianAndMin(double median, double min)
{
    return FormatSeconds(median) + " (min " + FormatSeconds(min) + ")";
}

std::string FormatBytes(std::size_t size)
{
    char text[32];
    // Below 10 MiB one decimal is kept: 1261568 bytes give "1.2 MiB".
    if (size >= (std::size_t(1) << 30))
        std::snprintf(text, sizeof text, "%.0f GiB", double(size) / double(1 << 30));
    else
        std::snprintf(text, sizeof text, "%.*f MiB", size >= (std::size_t(10) << 20) ? 0 : 1,
                      double(size) / double(1 << 20));
    return text;
}

}  // namespace bench

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform then. The final 0 keeps a value the user
    // has set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::IgnoreFileSizeSignal();
    // Takes its own flags out of argv, so whatever the next check finds is unknown.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication application(argc, argv);
    platform::PrepareApplication();
    CWinApp app("kestrin");
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
        bench::PrintTable();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrin_bench: %s\n", error.what());
        status = 1;
    }
    // Reached after success and after a caught exception alike, so a failed run also removes its
    // images.
    bench::RemoveImages();
    benchmark::Shutdown();
    return status;
}
