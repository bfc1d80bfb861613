// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the benchmarks share: a real main window on the offscreen platform,
// dialogs that answer at once, image files on disk, timing and the table of
// results printed at the end of the run.
#pragma once

#include "dialogs.h"
#include "kestrin_frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Answers every box with OK and every file dialog with the path it holds,
// without recording anything, so that a long run does not grow.
class InstantDialogs : public platform::DialogHost {
public:
    InstantDialogs();
    ~InstantDialogs() override;
    InstantDialogs(const InstantDialogs&) = delete;
    InstantDialogs& operator=(const InstantDialogs&) = delete;

    platform::FileDialogAnswer RunFileDialog(const platform::FileDialogRequest&) override { return {IDOK, m_path}; }
    int RunMessageBox(const platform::MessageBoxRequest&) override { return IDOK; }

    void SetPath(std::string path) { m_path = CString(std::move(path)); }

private:
    CString m_path;
    platform::DialogHost* m_pPrevious;
};

// The main window as the program shows it: constructed, shown and painted.
// Destroyed with this object.
class Frame {
public:
    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    CKestrinFrame* operator->() const { return m_pFrame; }
    // Empties the log and lets go of its memory, as if the window were new.
    void ClearLog();

private:
    CKestrinFrame* m_pFrame;
};

// Lets queued paints and deferred deletions run.
void ProcessEvents();

// Where image and output files go: KESTRIN_BENCH_DIR, or ./kestrin-bench-data.
const std::string& DataDir();
// An image of size bytes whose boot sector is an intact version-1 header,
// made on first use and removed when the run ends.
const std::string& ImagePath(std::size_t size);
void RemoveImages();

// A buffer of size bytes that is already in memory: every page touched.
std::vector<BYTE> TouchedBuffer(std::size_t size);

inline double SecondsOf(auto&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> samples);

// Times Kestrin and its floor in turns, one of each per iteration, the order
// swapped every iteration so that neither always runs on the other's warm
// caches. The iteration's time is Kestrin's; the counters carry the medians
// of both and their ratio.
struct Pair {
    double kestrin;  // median, seconds
    double floor;
    double kestrinMin;
    double floorMin;
    double ratio() const { return kestrin / floor; }
};
Pair TimeInTurns(benchmark::State& state, auto&& kestrin, auto&& floor, auto&& between)
{
    std::vector<double> k;
    std::vector<double> f;
    bool kestrinFirst = true;
    for (auto _ : state) {
        if (kestrinFirst) {
            k.push_back(SecondsOf(kestrin));
            f.push_back(SecondsOf(floor));
        } else {
            f.push_back(SecondsOf(floor));
            k.push_back(SecondsOf(kestrin));
        }
        kestrinFirst = !kestrinFirst;
        state.SetIterationTime(k.back());
        between();
    }
    const Pair pair{Median(k), Median(f), *std::min_element(k.begin(), k.end()), *std::min_element(f.begin(), f.end())};
    state.counters["kestrin_ms"] = pair.kestrin * 1e3;
    state.counters["floor_ms"] = pair.floor * 1e3;
    state.counters["ratio"] = pair.ratio();
    return pair;
}

// One row of the results table.
struct Row {
    std::string figure;
    std::string kestrin;
    std::string floor;
    double ratio;
    std::string goal;  // empty: none
};
void AddRow(Row row);
void PrintTable();

std::string FormatSeconds(double seconds);
// The median, and the fastest round after it, for figures that the disk makes noisy.
std::string FormatMedianAndMin(double median, double min);
std::string FormatBytes(std::size_t size);

}  // namespace bench
