// CPU time of one soundboard frame in the headless ImGui harness: NewFrame, the page with
// all 99 keys holding a sound with a long name, and Render (vertex lists, no GPU). Reported
// per theme as the mean and the 99th percentile of 1000 frames (thread CPU time), at the
// window sizes 1620×1000 and 1000×700. Target: under 1 ms.

#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/ui/soundboard_page.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/support/imgui_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <time.h>

namespace zuvio {
namespace {

namespace fs = std::filesystem;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

fs::path MakeTempFolder() {
    char pattern[] = "/tmp/zuvio-bench-XXXXXX";
    return mkdtemp(pattern);
}

struct Board {
    Board() {
        const fs::path folder = base / "profiles" / "Bench";
        fs::create_directories(folder);
        std::string dat = "LANG=VI\r\n";
        for (int i = 0; i < kSlotCount; ++i) {
            const std::string file = "clip_" + std::to_string(i) + ".wav";
            std::ofstream(folder / file) << "x";
            codec->AddClip(folder / file, std::vector<int16_t>(48000, 100));
            // Long names with Vietnamese letters: every key shortens its name.
            dat += std::to_string(i) + "|Âm thanh số " + std::to_string(i) +
                   " rất dài để thử cắt chữ trên phím đàn|" + file +
                   "|1|0|0|0|0|0|0|0|0|0|0|0|0|1|\r\n";
        }
        std::ofstream(folder / "settings.dat", std::ios::binary) << dat;
        store.Start();
        store.SwitchProfile("Bench");
        urls.Load();
        slots.WaitUntilIdle(std::chrono::seconds(30));
        ctx.slots = &slots;
        ctx.operations = &ops;
        ctx.profiles = &store;
        ctx.sourceUrls = &urls;
        ctx.prefs = &prefs;
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    void Frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##benchHost", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        drawSoundboardPage(ctx, page);
        ImGui::End();
        ImGui::Render();
    }

    fs::path base = MakeTempFolder(); // first: the store below is made with it
    std::shared_ptr<test::FakeMediaCodec> codec = std::make_shared<test::FakeMediaCodec>();
    SlotSet slots{codec};
    ProfileStore store{slots, base, {}};
    SourceUrlTable urls{store};
    SlotOperations ops{slots, urls};
    Preferences prefs;
    PageContext ctx;
    SoundboardPageState page;
};

void BM_SoundboardFrame(benchmark::State& state) {
    test::ImGuiHarness ui(state.range(1) ? 1000.0f : 1620.0f, state.range(1) ? 700.0f : 1000.0f);
    Board board;
    board.prefs.theme = static_cast<KeyboardTheme>(state.range(0));
    // The pointer rests on a key, as it does while the user plays.
    board.Frame();
    const BoardRect& q = board.page.keyRects[27];
    ui.MoveTo(ImVec2((q.x0 + q.x1) / 2, (q.y0 + q.y1) / 2));
    for (int i = 0; i < 10; ++i)
        board.Frame(); // fills the name cache, as the first frames of a session do

    std::vector<double> ms;
    ms.reserve(1000);
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        board.Frame();
        ms.push_back(ThreadCpuMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    state.counters["mean_ms"] = sum / ms.size();
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
    state.counters["max_ms"] = ms.back();
    int filled = 0;
    for (int i = 0; i < kSlotCount; ++i)
        filled += board.slots.SlotAssignment(i).HoldsSound() ? 1 : 0;
    state.counters["keys_with_sound"] = filled; // 91: positions 64..72 but 68 are controls
}
// Args: theme (0 Simple, 1 Normal, 2 Colorful), small window (0: 1620×1000, 1: 1000×700).
BENCHMARK(BM_SoundboardFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
