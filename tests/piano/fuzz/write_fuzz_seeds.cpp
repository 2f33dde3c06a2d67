// Writes the fuzz seeds from the test fixtures: small banks from the SF2 writer, hand-made
// MIDI files and EOP plaintext (the EOP target scrambles its input itself).
//
//   piano_fuzz_seeds OUT_DIR [SAMPLE.ogg]  ->  OUT_DIR/{load_bank,midi_song,eop_song}/seed_N
// With an Ogg Vorbis file, one more bank seed carries it as a compressed sample.

#include "tests/piano/eop_encoder.h"
#include "tests/piano/midi_builder.h"
#include "tests/piano/sf2_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace zuvio::test;

// Creates the directory and any missing parents, then writes the bytes unchanged as seed_N. A seed
// of the same number from an earlier run is overwritten.
void Save(const std::filesystem::path& dir, int n, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("seed_" + std::to_string(n)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Starts from SineBank with the given generators, then replaces the first sample's data and sets
// its loop to 100..500. Every bank seed below shares this sample.
Sf2Bank SmallBank(std::vector<Sf2Gen> gens) {
    Sf2Bank bank = SineBank(std::move(gens));
    bank.samples[0].data = SineSamples(441.0, 44100, 600);
    bank.samples[0].loopStart = 100;
    bank.samples[0].loopEnd = 500;
    return bank;
}

} // namespace

int main(int argc, char** argv) {
    // Takes exactly one or two arguments; anything else prints the usage and exits with status 2.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: piano_fuzz_seeds OUT_DIR [SAMPLE.ogg]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];

    // Seed 0 has no extra generators. Seed 1 sets many generators at once, so the loader meets a
    // bank full of nonzero values.
    Save(out / "load_bank", 0, WriteSf2(SmallBank({})));
    Save(out / "load_bank", 1,
         WriteSf2(
             SmallBank({GenValue(54, 3), GenValue(57, 1), GenValue(8, 3000), GenValue(9, 200),
                        GenValue(5, 100), GenValue(13, 50), GenValue(22, 1000), GenValue(11, -2000),
                        GenValue(40, 100), GenValue(36, 2000), GenValue(37, 300)})));
    // The drum seed adds a second preset with two zones: one has instrument -1, the other carries
    // a key range and points at instrument 0.
    Sf2Bank drums = SmallBank({GenRange(43, 35, 81)});
    drums.presets.push_back(
        {"Kit", 0, 128, {Sf2Zone{{GenValue(48, 20)}, -1}, Sf2Zone{{GenRange(43, 30, 90)}, 0}}});
    // Inserted at the front, so the instrument's zone without a sample (-1) comes before its
    // sample zone.
    drums.instruments[0].zones.insert(drums.instruments[0].zones.begin(),
                                      Sf2Zone{{GenValue(17, 300)}, -1});
    Save(out / "load_bank", 2, WriteSf2(drums));
    // The Ogg seed needs both arguments. It appends a second sample that has no PCM data, only the
    // file's bytes and loopEnd 50. The new instrument and preset both refer to index 1, which is
    // the appended entry. A missing or empty file writes no seed 3.
    if (argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        Sf2Bank ogg = SmallBank({});
        Sf2Sample compressed;
        compressed.ogg.assign(std::istreambuf_iterator<char>(in), {});
        compressed.type = 0x11;
        compressed.loopEnd = 50;
        ogg.samples.push_back(compressed);
        ogg.instruments.push_back({"ogg", {Sf2Zone{{GenValue(54, 1)}, 1}}});
        ogg.presets.push_back({"Ogg", 1, 0, {Sf2Zone{{}, 1}}});
        if (!compressed.ogg.empty()) Save(out / "load_bank", 3, WriteSf2(ogg));
    }

    // Track a covers a tempo change, a program change, and a note-on followed by a running-status
    // note (62, 90). It then adds a controller, a pitch bend, a note-off, a SysEx and a text meta
    // event, and ends 4 ticks later.
    MidiTrack a;
    a.Tempo(0, 400000)
        .Event(0, {0xC0, 5})
        .Event(10, {0x90, 60, 100})
        .Event(10, {62, 90})
        .Event(5, {0xB0, 64, 127})
        .Event(0, {0xE0, 0, 0x50})
        .Event(30, {0x80, 60, 0})
        .Event(0, {0xF0, 2, 1, 0xF7})
        .Event(0, {0xFF, 0x01, 2, 'h', 'i'})
        .End(4);
    MidiTrack b;
    // Track b's second event uses running status with velocity 0 on the channel-9 status.
    b.Event(3, {0x99, 36, 100}).Event(3, {36, 0}).End();
    // Seed 0 is format 0 with one track at 96 ticks per quarter. Seed 1 is format 1 at 480 and
    // puts a tempo-only track before a and b.
    Save(out / "midi_song", 0, MidiFile(0, 96, {a}));
    Save(out / "midi_song", 1, MidiFile(1, 480, {MidiTrack().Tempo(0, 600000).End(), a, b}));

    EopTestMap map;
    map.entries = {{0x10, 1, 60, 0}, {0x11, 1, 62, 0}, {0x1E, 0, 48, 0}, {0xD1, 1, 0, 18},
                   {0x02, 1, 0, 1},  {0x03, 1, 0, 3},  {0x04, 1, 0, 11}};
    // The second map copies the first and differs only in transposeKey and the first sustain
    // entry.
    EopTestMap second = map;
    second.transposeKey = 2;
    second.sustain[0] = 1;
    EopTestSong song;
    song.maps = {map, second};
    // Record times rise from 0 to 30, and the last record has a zero status.
    song.records = {{0, 0x90, 0x10, 90}, {5, 0x90, 0x11, 0},  {7, 0x90, 0x02, 0},
                    {9, 0x80, 0x10, 0},  {10, 0x90, 0xD1, 0}, {12, 0x90, 0x1E, 64},
                    {20, 0x80, 0x1E, 0}, {30, 0, 0, 0}};
    Save(out / "eop_song", 0, EopPlaintext(song));
    // Seed 1 is the same song with only version and extraRecords changed.
    song.version = 200;
    song.extraRecords = 1;
    Save(out / "eop_song", 1, EopPlaintext(song));
    return 0;
}
