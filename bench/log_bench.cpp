// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The log: appending must cost the same per line however long the log is,
// and a paint must cost the same however many lines lie outside the window.
#include "bench_support.h"

#include "gdi.h"
#include "texts.h"
#include "verdict_texts.h"

#include <array>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace bench {

namespace {

// The lines a successful analysis appends, in their order.
constexpr std::array<const char*, 6> ANALYSIS_LINES{
    "", VerdictTextsOf(IPL_V2_ALTERED).line, "", text::SAVE_PROMPT_1, text::SAVE_PROMPT_2, "",
};

void Append(Frame& frame, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        frame->AppendLine(ANALYSIS_LINES[std::size_t(i) % ANALYSIS_LINES.size()]);
}

// The cost per line of a log grown to 10³ lines, the base of flatness, and the same for the bare store.
double g_dPerLineAt1000 = 0;
double g_dBarePerLineAt1000 = 0;

// A log grown from empty to n lines: the cost per line, against the bare
// store (the same strings pushed into the same kind of array, without the
// window's invalidation).
void BM_AppendLine(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    Frame frame;
    frame.ClearLog();
    const auto kestrin = [&] { Append(frame, count); };
    std::vector<std::unique_ptr<CString>> bare;
    const auto floor = [&] {
        for (std::int64_t i = 0; i < count; ++i)
            bare.push_back(std::make_unique<CString>(ANALYSIS_LINES[std::size_t(i) % ANALYSIS_LINES.size()]));
        benchmark::DoNotOptimize(bare.data());
    };
    const Pair pair = TimeInTurns(state, kestrin, floor, [&] {
        if (frame->m_nLines != count)
            state.SkipWithError("the log did not grow by every line");
        frame.ClearLog();
        bare = decltype(bare)();
        ProcessEvents();
        // Every round starts from the same heap: nothing freed is left for one side to reuse.
        ::malloc_trim(0);
    });
    const double perLine = pair.kestrin / double(count);
    const double barePerLine = pair.floor / double(count);
    state.counters["ns_per_line"] = perLine * 1e9;
    if (count == 1000) {
        g_dPerLineAt1000 = perLine;
        g_dBarePerLineAt1000 = barePerLine;
    }
    const std::string lines = count == 1000 ? "10³" : count == 100000 ? "10⁵" : "10⁶";
    AddRow({"AppendLine, per line, log grown to " + lines + " lines", FormatSeconds(perLine),
            FormatSeconds(barePerLine) + " (bare store)", pair.ratio(), ""});
    if (count != 1000 && g_dPerLineAt1000 > 0) {
        char bare[64];
        std::snprintf(bare, sizeof bare, "; the bare store's own: %.2f×", barePerLine / g_dBarePerLineAt1000);
        AddRow({"AppendLine flatness: per line at " + lines + " ÷ per line at 10³", FormatSeconds(perLine),
                FormatSeconds(g_dPerLineAt1000) + " (at 10³" + bare + ")", perLine / g_dPerLineAt1000, "≈ 1"});
    }
}
BENCHMARK(BM_AppendLine)->Arg(1000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLine)->Arg(100000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLine)->Arg(1000000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// One paint: invalidate, then UpdateWindow paints at once through the whole
// Qt path (back buffer, lines, scroll bars, copy to the window's backing store).
void Paint(Frame& frame)
{
    frame->InvalidateRect(nullptr, FALSE);
    frame->UpdateWindow();
}

int LinesDrawnByOnePaint(Frame& frame)
{
    int drawn = 0;
    platform::SetTextOutObserver([&drawn](int, int, std::string_view) { ++drawn; });
    Paint(frame);
    platform::SetTextOutObserver({});
    return drawn;
}

// A paint of a log of n lines, scrolled to its end as an append leaves it,
// against a paint of a log of m lines, in turns.
void BM_Paint(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    const std::int64_t floorCount = state.range(1);
    Frame shortLog;
    shortLog.ClearLog();
    Append(shortLog, floorCount);
    Frame frame;
    frame.ClearLog();
    Append(frame, count);
    ProcessEvents();
    const int drawn = LinesDrawnByOnePaint(frame);
    const int drawnOfShort = LinesDrawnByOnePaint(shortLog);
    if (drawn == 0 || drawnOfShort == 0) {
        state.SkipWithError("a paint drew no lines");
        return;
    }
    const Pair pair = TimeInTurns(state, [&] { Paint(frame); }, [&] { Paint(shortLog); }, [] { ProcessEvents(); });
    state.counters["lines_drawn"] = drawn;
    const auto name = [](std::int64_t lines) { return lines == 1000000 ? std::string("10⁶") : std::to_string(lines); };
    AddRow({"Paint of " + name(count) + " lines (" + std::to_string(drawn) + " drawn)", FormatSeconds(pair.kestrin),
            FormatSeconds(pair.floor) + " (paint of " + name(floorCount) + " lines, " + std::to_string(drawnOfShort) +
                " drawn)",
            pair.ratio(), "≈ 1"});
}
BENCHMARK(BM_Paint)->Args({1000000, 10})->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint)->Args({1000000, 100})->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench
