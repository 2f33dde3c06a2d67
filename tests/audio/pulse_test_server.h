#pragma once
// Helpers for tests against the private sound server that `make test` starts: loading null
// sinks and remap sources with pactl (unloaded again by the fixture), playing a tone into a
// sink and measuring what a sink's monitor records.

#include "platform/pulse/pulse_session.h"
#include "tests/support/private_sound_server.h"

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zuvio::test {

// True when PULSE_SERVER names the private test server and it answers; else *error says
// why. A test fails on false (never skips): no server means the run is broken.
inline bool SoundServerReachable(std::string* error) {
    *error = PrivateSoundServerProblem();
    if (!error->empty()) return false;
    return PulseSession::Connect("zuvio-test-probe", 2000, error) != nullptr;
}

// Runs a shell command and returns its standard output (trimmed), or nullopt on failure.
inline bool RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (output) *output = text;
    return status == 0;
}

// Loads modules and unloads them when the test ends. Names get the process id so that two
// test processes never share a device name.
class PulseModules {
  public:
    ~PulseModules() {
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
            Unload(*it);
    }
    std::string Name(const std::string& base) const {
        return "zt" + std::to_string(getpid()) + "_" + base;
    }
    // A null sink named Name(base) described as `description`; returns the module index.
    int Sink(const std::string& base, const std::string& description) {
        return Load("module-null-sink sink_name=" + Name(base) +
                    " rate=48000 format=float32le \"sink_properties='device.description=\\\"" +
                    description + "\\\"'\"");
    }
    // A source named Name(base) that records the monitor of sink Name(sinkBase).
    int RemapSource(const std::string& base, const std::string& sinkBase,
                    const std::string& description) {
        return Load("module-remap-source source_name=" + Name(base) + " master=" + Name(sinkBase) +
                    ".monitor \"source_properties='device.description=\\\"" + description +
                    "\\\"'\"");
    }
    // What a gaming desk has: speakers, the VB cable, a USB headset and a USB microphone (the
    // remapped monitor of "feed", where tests play what the microphone hears).
    void DeskDevices() {
        Sink("speakers", "Speakers");
        Sink("vb", "CABLE Input (VB-Audio Virtual Cable)");
        Sink("headset", "USB Headset");
        Sink("feed", "Mic Feed");
        RemapSource("mic", "feed", "USB Mic");
    }
    int Load(const std::string& args) {
        std::string out;
        if (!RunCommand("pactl load-module " + args, &out)) {
            std::fprintf(stderr, "pactl load-module %s failed\n", args.c_str());
            return -1;
        }
        const int index = std::stoi(out);
        modules_.push_back(index);
        return index;
    }
    void Unload(int index) {
        if (index < 0) return;
        RunCommand("pactl unload-module " + std::to_string(index));
        for (int& m : modules_) {
            if (m == index) m = -1;
        }
    }

  private:
    std::vector<int> modules_;
};

// Plays a sine into a sink until destroyed.
class TonePlayer {
  public:
    TonePlayer(const std::string& sink, float frequency, float amplitude) {
        thread_ = std::thread([=, this] {
            const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 2};
            int err = 0;
            pa_simple* s = pa_simple_new(nullptr, "zuvio-test-tone", PA_STREAM_PLAYBACK,
                                         sink.c_str(), "tone", &format, nullptr, nullptr, &err);
            if (!s) return;
            std::vector<float> chunk(2 * 1024);
            double phase = 0.0;
            while (!stop_.load()) {
                for (std::size_t k = 0; k < 1024; ++k) {
                    const float v = amplitude * static_cast<float>(std::sin(phase));
                    chunk[2 * k] = chunk[2 * k + 1] = v;
                    phase += 2.0 * M_PI * frequency / 48000.0;
                }
                if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), &err) < 0) break;
            }
            pa_simple_free(s);
        });
    }
    ~TonePlayer() {
        stop_.store(true);
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Records a source in 100 ms blocks.
class Recorder {
  public:
    explicit Recorder(const std::string& source) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 2};
        int err = 0;
        s_ = pa_simple_new(nullptr, "zuvio-test-record", PA_STREAM_RECORD, source.c_str(), "rec",
                           &format, nullptr, nullptr, &err);
    }
    ~Recorder() {
        if (s_) pa_simple_free(s_);
    }
    bool ok() const { return s_ != nullptr; }
    // One 100 ms block of the left channel.
    std::vector<float> Block() {
        std::vector<float> frames(2 * 4800);
        std::vector<float> left(4800);
        int err = 0;
        if (!s_ || pa_simple_read(s_, frames.data(), frames.size() * sizeof(float), &err) < 0) {
            return {};
        }
        for (std::size_t k = 0; k < left.size(); ++k)
            left[k] = frames[2 * k];
        return left;
    }

  private:
    pa_simple* s_ = nullptr;
};

inline float Peak(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// Frequency from upward zero crossings.
inline double Frequency(const std::vector<float>& v) {
    int first = -1, last = -1, crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * 48000.0 / (last - first);
}

// Reads blocks until one has a peak near `expected` (steady signal, not the ramp-up) or the
// time runs out; returns that block or the last one read.
inline std::vector<float> WaitForLevel(Recorder& recorder, float expected, float tolerance,
                                       int maxBlocks = 100) {
    std::vector<float> block;
    int steady = 0;
    for (int i = 0; i < maxBlocks; ++i) {
        block = recorder.Block();
        if (block.empty()) return block;
        if (std::fabs(Peak(block) - expected) <= tolerance) {
            if (++steady == 3) return block;
        } else {
            steady = 0;
        }
    }
    return block;
}

} // namespace zuvio::test
