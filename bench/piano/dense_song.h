/*
 * Builds a type-0 MIDI file in memory for render benchmarks. Events are first collected with
 * absolute ticks in a flat list, then sorted by tick and written as delta times into one track. At
 * tick 0, channels 0 to 4 get program changes. Each beat then adds the parts on channels 0 to 4
 * and drums on channel 9.
 */
#pragma once
// A dense General MIDI song for render benchmarks: piano chords with the pedal, string pads,
// a bass line, a fast lead and a drum kit, at 120 bpm for the requested length.

#include "tests/piano/midi_builder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zuvio::bench {

inline std::vector<std::uint8_t> DenseSongMidi(int seconds = 120) {
    using zuvio::test::MidiTrack;
    struct Msg {
        std::uint32_t tick;
        std::uint8_t a, b, c;
        int order;
    };
    std::vector<Msg> m;
    int seq = 0;
    // Each note pushes a note-on and a matching note-off at tick + length with velocity 0.
    auto note = [&](std::uint32_t tick, std::uint32_t length, int ch, int key, int vel) {
        m.push_back({tick, static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(key),
                     static_cast<std::uint8_t>(vel), seq++});
        m.push_back({tick + length, static_cast<std::uint8_t>(0x80 | ch),
                     static_cast<std::uint8_t>(key), 0, seq++});
    };
    auto cc = [&](std::uint32_t tick, std::uint8_t status, std::uint8_t a, std::uint8_t b) {
        m.push_back({tick, status, a, b, seq++});
    };
    const int q = 480; // ticks per quarter, 120 bpm: one beat = 0.5 s
    // Example: 120 seconds gives 240 beats, which is 60 bars; the chord changes each bar and
    // cycles through the four roots.
    const int beats = seconds * 2;
    const int roots[4] = {48, 53, 55, 45}; // C F G Am
    const int third[4] = {4, 4, 4, 3};
    cc(0, 0xC0, 0, 0);
    cc(0, 0xC1, 48, 0);
    cc(0, 0xC2, 33, 0);
    cc(0, 0xC3, 73, 0);
    cc(0, 0xC4, 24, 0);
    for (int beat = 0; beat < beats; ++beat) {
        const auto t = static_cast<std::uint32_t>(beat * q);
        const int bar = beat / 4, chord = bar % 4, r = roots[chord];
        if (beat % 4 == 0) {
            cc(t, 0xB0, 64, 127);
            // The pedal is released 10 ticks before the next bar presses it again.
            cc(t + 4 * q - 10, 0xB0, 64, 0);
            // Example: with root 48, this holds 60, 64, 67 and 72 for the bar.
            for (int k : {r + 12, r + 12 + third[chord], r + 19, r + 24})
                note(t, 4 * q - 20, 1, k, 70);
        }
        for (int k : {r + 12, r + 12 + third[chord], r + 19, r + 24, r + 28})
            note(t, q - 40, 0, k, 90);
        for (int e = 0; e < 2; ++e)
            note(t + e * q / 2, q / 2 - 20, 2, r - 12 + (e ? 7 : 0), 100);
        for (int s = 0; s < 4; ++s) {
            const int scale[8] = {0, 2, 4, 5, 7, 9, 11, 12};
            // The index (beat*4+s) % 8 climbs the scale in sixteenths and wraps every two beats.
            note(t + s * q / 4, q / 4 - 10, 3, r + 24 + scale[(beat * 4 + s) % 8], 80);
        }
        for (int s = 0; s < 2; ++s)
            note(t + s * q / 2, q / 2, 4, r + 24 + (s ? 7 : 4), 60);
        note(t, q / 4, 9, beat % 2 ? 38 : 36, 110);
        note(t + q / 2, q / 4, 9, 42, 80);
        note(t, q / 4, 9, 42, 90);
        if (beat % 16 == 0) note(t, q, 9, 49, 110);
    }
    // The sort is stable so events at the same tick keep the order they were pushed in; the
    // unsigned deltas below need ticks that never decrease.
    std::stable_sort(m.begin(), m.end(),
                     [](const Msg& x, const Msg& y) { return x.tick < y.tick; });
    MidiTrack track;
    std::uint32_t last = 0;
    for (const Msg& msg : m) {
        track.Delta(msg.tick - last);
        // Program changes carry one data byte, so they are written with two bytes instead of
        // three.
        if ((msg.a & 0xF0) == 0xC0)
            track.Raw({msg.a, msg.b});
        else
            track.Raw({msg.a, msg.b, msg.c});
        last = msg.tick;
    }
    track.End(q);
    return zuvio::test::MidiFile(0, q, {track});
}

} // namespace zuvio::bench
