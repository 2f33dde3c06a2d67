// Measures a recorded tone: its level, its frequency and how much of the
// signal is not the tone (THD+N), by a least-squares sine fit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zuvio {

struct ToneFit {
    double amplitude = 0;  // peak of the fitted sine, in sample units
    double rms = 0;        // of the signal
    double thdNoiseDb = 0; // residual power relative to the tone, in dB (negative is better)
    double zeroCrossingHz = 0;
};

inline ToneFit FitTone(const std::vector<int16_t>& samples, double rate, double hz) {
    ToneFit fit;
    const size_t n = samples.size();
    if (n == 0) return fit;
    // Project on sin, cos and DC (orthogonal enough over many whole periods).
    double s = 0, c = 0, dc = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double phase = 2 * M_PI * hz * double(i) / rate;
        s += x * std::sin(phase);
        c += x * std::cos(phase);
        dc += x;
        energy += x * x;
    }
    s *= 2.0 / double(n);
    c *= 2.0 / double(n);
    dc /= double(n);
    fit.amplitude = std::sqrt(s * s + c * c);
    fit.rms = std::sqrt(energy / double(n));
    double residual = 0;
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * double(i) / rate;
        const double model = dc + s * std::sin(phase) + c * std::cos(phase);
        const double e = samples[i] - model;
        residual += e * e;
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double tonePower = fit.amplitude * fit.amplitude / 2;
    fit.thdNoiseDb = 10 * std::log10((residual / double(n) + 1e-12) / (tonePower + 1e-12));
    fit.zeroCrossingHz = crossings / 2.0 / (double(n) / rate);
    return fit;
}

} // namespace zuvio
