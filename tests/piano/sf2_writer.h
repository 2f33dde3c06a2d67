#pragma once
// Builds tiny SoundFont 2 banks in memory for tests: chosen samples, generators, loops and
// zones, written exactly as the format lays them out (terminal records included).

#include <cstdint>
#include <string>
#include <vector>

namespace zuvio::test {

struct Sf2Gen {
    std::uint16_t op = 0;
    std::uint16_t amount = 0;
};
inline Sf2Gen GenValue(std::uint16_t op, int value) {
    return {op, static_cast<std::uint16_t>(static_cast<std::int16_t>(value))};
}
inline Sf2Gen GenRange(std::uint16_t op, int lo, int hi) {
    return {op, static_cast<std::uint16_t>(lo | hi << 8)};
}

struct Sf2Sample {
    std::string name = "sample";
    std::vector<std::int16_t> data;
    std::uint32_t rate = 44100;
    std::uint8_t originalPitch = 60;
    std::int8_t correction = 0;
    std::uint32_t loopStart = 0, loopEnd = 0; // relative to the sample's first frame
    std::uint16_t type = 1;                   // mono
    // Compressed samples: Ogg bytes stored in place of int16 data.
    std::vector<std::uint8_t> ogg;
};

// A zone: its generators and, unless it is a global zone, the instrument or sample it uses
// (written as the final generator 41 or 53).
struct Sf2Zone {
    std::vector<Sf2Gen> gens;
    int target = -1;
};

struct Sf2Instrument {
    std::string name = "inst";
    std::vector<Sf2Zone> zones;
};

struct Sf2Preset {
    std::string name = "preset";
    std::uint16_t preset = 0, bank = 0;
    std::vector<Sf2Zone> zones;
};

struct Sf2Bank {
    std::vector<Sf2Sample> samples;
    std::vector<Sf2Instrument> instruments;
    std::vector<Sf2Preset> presets;
    std::uint16_t versionMajor = 2; // "ifil": 3 marks a bank of Ogg Vorbis samples
};

std::vector<std::uint8_t> WriteSf2(const Sf2Bank& bank);

// Byte offset of the data of the first chunk with this id (after its 8-byte header), or
// npos. For tests that corrupt one table.
std::size_t FindChunkData(const std::vector<std::uint8_t>& file, const char* id);

// A sine of `frequency` at `rate`, `frames` long, amplitude 0.5.
std::vector<std::int16_t> SineSamples(double frequency, std::uint32_t rate, std::size_t frames);

// A bank with one preset (0, bank 0) over one looping sine sample that is exactly 441 Hz at
// 44100 Hz (100-frame period) with root key 69, plus extra instrument generators.
Sf2Bank SineBank(std::vector<Sf2Gen> instrumentGens = {}, bool loop = true);

} // namespace zuvio::test
