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

// The same with the frequency fitted too: a resampler whose step is an integer
// ratio plays the tone a few parts per million off, and a fit at the nominal
// frequency then counts the slowly growing phase error as distortion. Searches
// nominal ± 0.5 % for the frequency that leaves the least residual.
inline ToneFit FitToneFreely(const std::vector<int16_t>& samples, double rate, double nominalHz,
                             double* fittedHz = nullptr) {
    double low = nominalHz * 0.995, high = nominalHz * 1.005;
    // Coarse scan (the residual has side lobes), then golden-section refinement.
    double best = nominalHz;
    double bestDb = FitTone(samples, rate, nominalHz).thdNoiseDb;
    for (int i = 0; i <= 200; ++i) {
        const double hz = low + (high - low) * i / 200;
        const double db = FitTone(samples, rate, hz).thdNoiseDb;
        if (db < bestDb) {
            bestDb = db;
            best = hz;
        }
    }
    const double step = (high - low) / 200;
    low = best - step;
    high = best + step;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 60; ++i) {
        const double a = high - golden * (high - low), b = low + golden * (high - low);
        if (FitTone(samples, rate, a).thdNoiseDb < FitTone(samples, rate, b).thdNoiseDb) {
            high = b;
        } else {
            low = a;
        }
    }
    const double hz = (low + high) / 2;
    if (fittedHz != nullptr) *fittedHz = hz;
    return FitTone(samples, rate, hz);
}

} // namespace zuvio
