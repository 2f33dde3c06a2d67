/*
 * Serialises an Sf2Bank into an in-memory RIFF SoundFont 2 image. Out appends little-endian
 * values; Chunk wraps bytes in an id and a 32-bit size with even padding, and List nests a typed
 * body inside a LIST chunk. WriteSf2 first lays out the sample pool and records each sample's
 * start and end. It then has WriteZones build the preset and instrument bag and generator tables,
 * writes headers that point at those bag indices and sample offsets, and finally assembles the
 * INFO, sdta and pdta lists. FindChunkData, SineSamples and SineBank serve tests that build or
 * corrupt banks.
 */
#include "tests/piano/sf2_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zuvio::test {
namespace {

struct Out {
    std::vector<std::uint8_t> b;
    void U8(std::uint8_t v) { b.push_back(v); }
    // Writes the low byte first, so 0x1234 becomes the bytes 34 12.
    void U16(std::uint16_t v) {
        U8(v & 0xFF);
        U8(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Byte by byte: GCC 12 under ThreadSanitizer takes a range insert into an empty vector
    // for an overflow (-Wstringop-overflow).
    void Id(const char* id) {
        for (int k = 0; k < 4; ++k)
            U8(static_cast<std::uint8_t>(id[k]));
    }
    void Name(const std::string& name) {
        // Every name takes a fixed 20-byte field, zero-padded; a name of 20 or more bytes is cut
        // to 20 with no terminating zero.
        char n[20] = {};
        std::memcpy(n, name.data(), std::min<std::size_t>(name.size(), 20));
        b.insert(b.end(), n, n + 20);
    }
    void Bytes(const std::vector<std::uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

// The size field holds the unpadded length, and a zero pad byte keeps the next chunk at an even
// offset. For example, 3 data bytes give a size of 3 and 12 bytes in all.
std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& data) {
    Out o;
    o.Id(id);
    o.U32(static_cast<std::uint32_t>(data.size()));
    o.Bytes(data);
    if (data.size() & 1) o.U8(0);
    return o.b;
}

// The four-byte list type is counted inside the LIST chunk's size.
std::vector<std::uint8_t> List(const char* type, const std::vector<std::uint8_t>& body) {
    Out o;
    o.Id(type);
    o.Bytes(body);
    return Chunk("LIST", o.b);
}

// Writes bag and generator tables for a list of zone lists; `targetOp` is 41 or 53.
void WriteZones(const std::vector<const std::vector<Sf2Zone>*>& owners, std::uint16_t targetOp,
                Out& bags, Out& mods, Out& gens, std::vector<std::uint16_t>& firstBag) {
    // The bag and generator counters run across all owners, so firstBag[i] is the index of owner
    // i's first bag, and the final entry is one past the last bag, used by the terminal header.
    // For example, owners [A: 2 gens plus a target, B: none] and [C: 1 gen] give bags (0),(3),(3),
    // a terminal (4), and firstBag {0,2,3}.
    std::uint16_t bag = 0, gen = 0;
    for (const auto* zones : owners) {
        firstBag.push_back(bag);
        for (const Sf2Zone& z : *zones) {
            bags.U16(gen);
            // Every bag's modulator index is 0, because no modulators are written apart from the
            // terminal one.
            bags.U16(0);
            for (const Sf2Gen& g : z.gens) {
                gens.U16(g.op);
                gens.U16(g.amount);
                ++gen;
            }
            // The target generator is written last in its zone, since SF2 requires the instrument
            // (41) or sampleID (53) generator to end a zone.
            if (z.target >= 0) {
                gens.U16(targetOp);
                gens.U16(static_cast<std::uint16_t>(z.target));
                ++gen;
            }
            ++bag;
        }
    }
    firstBag.push_back(bag);
    bags.U16(gen); // terminal bag
    bags.U16(0);
    gens.U32(0); // terminal generator
    // A single all-zero 10-byte record forms the terminal modulator list.
    for (int i = 0; i < 10; ++i)
        mods.U8(0);
}

} // namespace

std::vector<std::uint8_t> WriteSf2(const Sf2Bank& bank) {
    // Sample data: each sample followed by 46 zero frames, as the format asks.
    Out smpl;
    std::vector<std::uint32_t> starts, ends;
    for (const Sf2Sample& s : bank.samples) {
        // Ogg data is stored as raw bytes: its start and end are byte offsets, and no zero frames
        // follow it. For int16 data, the offsets are in frames (bytes / 2).
        if (!s.ogg.empty()) {
            starts.push_back(static_cast<std::uint32_t>(smpl.b.size()));
            smpl.Bytes(s.ogg);
            ends.push_back(static_cast<std::uint32_t>(smpl.b.size()));
            continue;
        }
        starts.push_back(static_cast<std::uint32_t>(smpl.b.size() / 2));
        for (std::int16_t v : s.data)
            smpl.U16(static_cast<std::uint16_t>(v));
        ends.push_back(static_cast<std::uint32_t>(smpl.b.size() / 2));
        for (int i = 0; i < 46; ++i)
            smpl.U16(0);
    }
    if (smpl.b.size() & 1) smpl.U8(0);

    Out phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    std::vector<const std::vector<Sf2Zone>*> presetZones, instZones;
    for (const auto& p : bank.presets)
        presetZones.push_back(&p.zones);
    for (const auto& i : bank.instruments)
        instZones.push_back(&i.zones);
    std::vector<std::uint16_t> presetBags, instBags;
    // 41 is the SF2 instrument generator for preset zones, and 53 is sampleID for instrument
    // zones.
    WriteZones(presetZones, 41, pbag, pmod, pgen, presetBags);
    WriteZones(instZones, 53, ibag, imod, igen, instBags);
    // Each 38-byte preset header holds the name, preset number, bank, first bag index and three
    // zeroed 32-bit fields.
    for (std::size_t i = 0; i < bank.presets.size(); ++i) {
        const Sf2Preset& p = bank.presets[i];
        phdr.Name(p.name);
        phdr.U16(p.preset);
        phdr.U16(p.bank);
        phdr.U16(presetBags[i]);
        phdr.U32(0);
        phdr.U32(0);
        phdr.U32(0);
    }
    // The terminal EOP record points one past the last bag, which lets a reader find the last
    // preset's bag count.
    phdr.Name("EOP");
    phdr.U16(0);
    phdr.U16(0);
    phdr.U16(presetBags.back());
    phdr.U32(0);
    phdr.U32(0);
    phdr.U32(0);
    for (std::size_t i = 0; i < bank.instruments.size(); ++i) {
        inst.Name(bank.instruments[i].name);
        inst.U16(instBags[i]);
    }
    inst.Name("EOI");
    inst.U16(instBags.back());
    // Each 46-byte sample header holds the name, start, end, loop start, loop end, rate, root key,
    // correction, a zero link and the type.
    for (std::size_t i = 0; i < bank.samples.size(); ++i) {
        const Sf2Sample& s = bank.samples[i];
        shdr.Name(s.name);
        shdr.U32(starts[i]);
        shdr.U32(ends[i]);
        // Compressed samples keep loop points relative to their own start.
        const std::uint32_t base = s.ogg.empty() ? starts[i] : 0;
        shdr.U32(base + s.loopStart);
        shdr.U32(base + s.loopEnd);
        shdr.U32(s.rate);
        shdr.U8(s.originalPitch);
        shdr.U8(static_cast<std::uint8_t>(s.correction));
        shdr.U16(0);
        shdr.U16(s.type);
    }
    // The terminal EOS record is a 20-byte name followed by 26 zero bytes, matching the 46-byte
    // record size.
    shdr.Name("EOS");
    for (int i = 0; i < 26; ++i)
        shdr.U8(0);

    Out info;
    Out ifil;
    // The version is written as the given major number with a minor number of 1.
    ifil.U16(bank.versionMajor);
    ifil.U16(1);
    info.Bytes(Chunk("ifil", ifil.b));
    Out pdta;
    pdta.Bytes(Chunk("phdr", phdr.b));
    pdta.Bytes(Chunk("pbag", pbag.b));
    pdta.Bytes(Chunk("pmod", pmod.b));
    pdta.Bytes(Chunk("pgen", pgen.b));
    pdta.Bytes(Chunk("inst", inst.b));
    pdta.Bytes(Chunk("ibag", ibag.b));
    pdta.Bytes(Chunk("imod", imod.b));
    pdta.Bytes(Chunk("igen", igen.b));
    pdta.Bytes(Chunk("shdr", shdr.b));

    Out body;
    body.Id("sfbk");
    body.Bytes(List("INFO", info.b));
    body.Bytes(List("sdta", Chunk("smpl", smpl.b)));
    body.Bytes(List("pdta", pdta.b));
    return Chunk("RIFF", body.b);
}

// Compares at every byte offset, not only at chunk boundaries, and returns the first match. The
// same four bytes inside a name or inside data would therefore match too.
std::size_t FindChunkData(const std::vector<std::uint8_t>& file, const char* id) {
    for (std::size_t i = 0; i + 8 <= file.size(); ++i)
        if (std::memcmp(&file[i], id, 4) == 0) return i + 8;
    return std::string::npos;
}

std::vector<std::int16_t> SineSamples(double frequency, std::uint32_t rate, std::size_t frames) {
    std::vector<std::int16_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<std::int16_t>(
            std::lround(16383.0 * std::sin(2 * 3.14159265358979323846 * frequency * i / rate)));
    return out;
}

Sf2Bank SineBank(std::vector<Sf2Gen> instrumentGens, bool loop) {
    Sf2Bank bank;
    Sf2Sample s;
    s.name = "sine441";
    s.data = SineSamples(441.0, 44100, 44100);
    s.originalPitch = 69;
    s.loopStart = 1000;
    // 441 Hz at 44100 Hz is a 100-frame period, so a loop over frames 1000 to 2000 joins in phase.
    s.loopEnd = 2000; // ten whole periods
    bank.samples.push_back(s);
    Sf2Zone zone;
    zone.gens = std::move(instrumentGens);
    // Generator 54 is SF2 sampleModes, and the value 1 loops the sample continuously.
    if (loop) zone.gens.push_back(GenValue(54, 1));
    zone.target = 0;
    bank.instruments.push_back({"sine", {zone}});
    // The preset has a single zone with no generators, targeting instrument 0.
    bank.presets.push_back({"Sine", 0, 0, {Sf2Zone{{}, 0}}});
    return bank;
}

} // namespace zuvio::test
