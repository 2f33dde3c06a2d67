#pragma once
// Small signal measurements for synth tests: WAV reading, frequency, pitch and onsets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvio::test {

struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono; // channels averaged, -1..1
};

// 16-bit PCM or 32-bit float WAV.
std::optional<WavData> ReadWav(const std::filesystem::path& path);

// Frequency of a clean periodic signal from its rising zero crossings (interpolated).
double ZeroCrossingFrequency(const float* x, std::size_t n, int rate);

// Fundamental of a musical sound by the YIN difference function, searched in lo..hi Hz.
double YinPitch(const float* x, std::size_t n, int rate, double lo, double hi);

// RMS of x[from, from + n).
double Rms(const std::vector<float>& x, std::size_t from, std::size_t n);

// First frame in [from, to) where the 2 ms RMS has risen by `fraction` of the way from its
// level at `from` to the window's peak; nothing when nothing rises clearly.
std::optional<std::size_t> FindOnset(const std::vector<float>& x, std::size_t from, std::size_t to,
                                     int rate, double fraction = 0.1);

double CentsBetween(double a, double b);

// A path in the temp folder that no other test process uses (tests of several build trees
// may run at the same time).
std::filesystem::path UniqueTempPath(const std::string& stem);

} // namespace zuvio::test
