// The piano engine's cost in the audio callbacks and its input latency:
// - one 1024-frame period (21.3 ms at 48 kHz) rendered on both paths with 64, 128 and 256
//   sounding voices on each instance, reported as a share of the period;
// - a MIDI keyboard message to the note word the audio callbacks read: from the MIDI
//   library's thread through the UI mailbox to the UI thread's onMidiInMessage.

#include "app/piano/midi_keyboard.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"
#include "app/piano/soundfont_synth.h"
#include "foundation/ui_mailbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kPeriodFrames = 1024;
constexpr double kPeriodMs = kPeriodFrames * 1000.0 / 48000.0;

// Strings (looped samples) on every part, held notes spread over the live and song channels
// until each instance has `voices` voices sounding.
bool FillVoices(zuvio::PianoSynth& synth, int voices, std::vector<float>& buffer) {
    for (int p = 0; p < zuvio::kPianoChannels; ++p)
        synth.program[p].store(48);
    int channel = 2, key = 36;
    for (int tries = 0; tries < 4096; ++tries) {
        synth.render(0, buffer.data(), 64, 1.0f);
        synth.render(1, buffer.data(), 64, 1.0f);
        const int have = synth.ActiveVoices(0);
        if (have >= voices) return have == voices || voices == zuvio::kPianoVoices;
        synth.setNote(channel, key, true, 0.8f);
        if (++key > 96) {
            key = 36;
            if (++channel == zuvio::kPianoChannels) channel = 2;
        }
    }
    return false;
}

void BM_PianoPeriodBothPaths(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto synth = std::filesystem::exists(kBank) ? zuvio::loadBankFile(kBank) : nullptr;
    if (!synth) {
        state.SkipWithError("FluidR3_GM.sf2 not installed (fluid-soundfont-gm)");
        return;
    }
    zuvio::PianoSynth piano;
    piano.InstallSynth(std::move(synth));
    std::vector<float> buffer(2 * kPeriodFrames, 0.0f);
    if (!FillVoices(piano, voices, buffer)) {
        state.SkipWithError("could not reach the voice count");
        return;
    }
    for (auto _ : state) {
        piano.render(0, buffer.data(), kPeriodFrames, 1.0f);
        piano.render(1, buffer.data(), kPeriodFrames, 1.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["voices_each"] = piano.ActiveVoices(0);
    // Per path: each callback renders one instance in its own period. CPU seconds per
    // iteration / 2 / period seconds * 100 (a rate counter over the CPU time, inverted).
    state.counters["period_share_pct_per_path"] = benchmark::Counter(
        2.0 * kPeriodMs / 1000.0 / 100.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PianoPeriodBothPaths)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

// The built-in synthesizer with every key held: its worst case.
void BM_BuiltinPeriodAllKeys(benchmark::State& state) {
    zuvio::PianoKeyState keys;
    zuvio::BuiltinSynthState a, b;
    for (int k = 0; k < 128; ++k)
        keys.SetKey(k, true, 1.0f);
    std::vector<float> buffer(2 * kPeriodFrames, 0.0f);
    for (auto _ : state) {
        zuvio::renderBuiltin(a, keys, buffer.data(), kPeriodFrames, 1.0f);
        zuvio::renderBuiltin(b, keys, buffer.data(), kPeriodFrames, 1.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_BuiltinPeriodAllKeys)->Unit(benchmark::kMillisecond);

// A message from the MIDI thread to the note word: the handler posts to the mailbox, whose
// wake handler wakes the UI thread (here a condition variable, in the program the window's
// event wait), which drains it and runs onMidiInMessage.
void BM_MidiInToNoteWord(benchmark::State& state) {
    zuvio::PianoEngine engine;
    zuvio::PianoPageState page;
    page.engine = &engine;
    page.pageShown = page.midiOpen = true;
    zuvio::UiMailbox mailbox;
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false, stop = false;
    mailbox.SetWakeHandler([&] {
        std::lock_guard lock(mutex);
        woken = true;
        wake.notify_one();
    });
    std::thread ui([&] {
        std::unique_lock lock(mutex);
        while (!stop) {
            wake.wait(lock, [&] { return woken || stop; });
            woken = false;
            lock.unlock();
            mailbox.Drain([](const zuvio::UiMessage&) {});
            lock.lock();
        }
    });
    auto post = [&](std::uint32_t packed) {
        mailbox.Post([&page, packed] { zuvio::onMidiInMessage(page, packed); });
    };
    bool down = false;
    for (auto _ : state) {
        down = !down;
        const auto start = std::chrono::steady_clock::now();
        post(down ? 0x90u | (64u << 8) | (100u << 16) : 0x80u | (64u << 8));
        while (((engine.keys.word[64].load() & 1u) != 0) != down) {
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        wake.notify_one();
    }
    ui.join();
}
BENCHMARK(BM_MidiInToNoteWord)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
