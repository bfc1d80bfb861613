// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Analysis and Save of whole images through the real main window, each
// against what the machine needs at least to do the same work.
#include "bench_support.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace bench {

namespace {

constexpr std::size_t XDF_2HD = 1261568;  // 1232 sectors of 1024 bytes
constexpr std::size_t MIB_100 = std::size_t(100) << 20;
constexpr std::size_t GIB_1 = std::size_t(1) << 30;

bool ReadWhole(const std::string& path, BYTE* buffer, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::read(fd, buffer, size) == ssize_t(size);
    ::close(fd);
    return whole;
}

bool WriteSyncRename(const std::string& temp, const std::string& target, const BYTE* bytes, std::size_t size)
{
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ::rename(temp.c_str(), target.c_str()) == 0 && ok;
}

// Makes a rename in folder durable.
bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Open, classify, load, copy and restore the header: the whole analysis of
// an intact version-1 image, its box answered at once, against one read of
// the file into a buffer and one memcpy of it into another. Both sides reuse
// their buffers from round to round, as the window reuses its own.
void BM_Analyse(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const std::string& path = ImagePath(size);
    InstantDialogs dialogs;
    Frame frame;
    std::vector<BYTE> read = TouchedBuffer(size);
    std::vector<BYTE> copy = TouchedBuffer(size);

    const auto kestrin = [&] { frame->AnalyseFile(path.c_str()); };
    bool floorRead = true;
    const auto floor = [&] {
        floorRead = ReadWhole(path, read.data(), size) && floorRead;
        std::memcpy(copy.data(), read.data(), size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    // The first round sizes both sides' buffers; it is not timed.
    kestrin();
    floor();
    if (frame->m_file.GetImageLength() != std::int32_t(size) || !floorRead) {
        state.SkipWithError("the image was not loaded whole");
        return;
    }
    // Paint the appended lines and keep the log short between rounds; neither is part of the analysis.
    const Pair pair = TimeInTurns(state, kestrin, floor, [&] {
        ProcessEvents();
        frame.ClearLog();
    });
    if (frame->m_file.GetImageLength() != std::int32_t(size) || !floorRead) {
        state.SkipWithError("the image was not loaded whole");
        return;
    }
    AddRow({"Analysis of " + FormatBytes(size) + " (" + std::to_string(size) + " B)", FormatSeconds(pair.kestrin),
            FormatSeconds(pair.floor) + " (read + memcpy)", pair.ratio(), "≤ 1.3×"});
}
BENCHMARK(BM_Analyse)->Arg(XDF_2HD)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->Arg(MIB_100)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->Arg(GIB_1)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Save of the repaired copy through the atomic writer (temporary file beside
// the target, write, fsync, rename, fsync of the folder), against writing the
// same bytes to a temporary file with write, fsync and rename, and, with the
// second argument 1, also the fsync of the folder that makes the rename
// itself durable. Both replace a file of the same size that the round before left.
void BM_Save(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const bool durableFloor = state.range(1) != 0;
    const std::string& image = ImagePath(size);
    const std::string kestrinTarget = DataDir() + "/saved-kestrin.xdf";
    const std::string floorTarget = DataDir() + "/saved-floor.xdf";
    const std::string floorTemp = DataDir() + "/.saved-floor.tmp";
    InstantDialogs dialogs;
    dialogs.SetPath(kestrinTarget);
    Frame frame;
    frame->AnalyseFile(image.c_str());
    if (frame->m_file.GetImageLength() != std::int32_t(size)) {
        state.SkipWithError("the image was not loaded whole");
        return;
    }

    const auto kestrin = [&] { frame->OnFileSave(); };
    bool floorWrote = true;
    const auto floor = [&] {
        floorWrote = WriteSyncRename(floorTemp, floorTarget, frame->m_pRepaired.data(), size) &&
                     (!durableFloor || SyncFolder(DataDir())) && floorWrote;
    };
    kestrin();
    floor();
    const std::size_t linesBefore = frame->m_ppLines.size();
    // Freeing the replaced file's blocks (with discard mounts, trimming them)
    // is left to the journal's next commit, which may be the other side's
    // fsync; committing between rounds bills each side for its own.
    const Pair pair = TimeInTurns(state, kestrin, floor, [] { ::sync(); });
    // Each Save that reached its end logged two lines.
    const bool allSaved = frame->m_ppLines.size() == linesBefore + 2 * std::size_t(state.iterations());
    ::unlink(kestrinTarget.c_str());
    ::unlink(floorTarget.c_str());
    if (!allSaved || !floorWrote) {
        state.SkipWithError("a save did not complete");
        return;
    }
    const std::string kestrinTime = FormatMedianAndMin(pair.kestrin, pair.kestrinMin);
    const std::string floorTime = FormatMedianAndMin(pair.floor, pair.floorMin);
    if (durableFloor)
        AddRow({"Save of " + FormatBytes(size) + ", against the durable floor", kestrinTime,
                floorTime + ", write + fsync + rename + fsync of the folder", pair.ratio(), ""});
    else
        AddRow({"Save of " + FormatBytes(size), kestrinTime, floorTime + ", write + fsync + rename", pair.ratio(),
                "≤ 1.2×"});
}
BENCHMARK(BM_Save)->Args({XDF_2HD, 0})->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({MIB_100, 0})->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({GIB_1, 0})->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({XDF_2HD, 1})->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({MIB_100, 1})->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({GIB_1, 1})->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench
