// SoundFont 2 parsing: RIFF walk, the nine "pdta" tables, sample data and the flattening of
// preset and instrument zones into regions. Every index read from the file is checked before
// use; a structural error fails the whole load.
//
constexpr const char* kTooLarge = "the bank is too large";

// [SECTION] Byte helpers
// [SECTION] RIFF walk
// [SECTION] Generators
// [SECTION] Zones to regions
// [SECTION] Samples
// [SECTION] Entry point

#include "app/piano/soundfont_bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace zuvio {
namespace {

static_assert(std::endian::native == std::endian::little, "sample conversion assumes LE");

// [SECTION] Byte helpers

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct ChunkHeader {
    char id[4];
    std::uint32_t size = 0;
    bool is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
};

bool IsPrintableId(const char* id) {
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<unsigned char>(id[i]);
        if (c < 33 || c > 121) return false;
    }
    return true;
}

bool ReadFourCC(SynthReader& r, char* id) {
    return r.read(id, 4) == 4 && IsPrintableId(id);
}

bool ReadChunkHeader(SynthReader& r, ChunkHeader& h) {
    std::uint8_t size[4];
    return ReadFourCC(r, h.id) && r.read(size, 4) == 4 && ((h.size = U32(size)), true);
}

// [SECTION] RIFF walk

struct RawTables {
    std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    bool found[9] = {};
    // "smpl": the int16 samples as stored (kept as they are by plain banks, the source of
    // the rebuilt array when some samples are compressed); "smpo": one Ogg Vorbis stream.
    SampleVector samples;
    std::uint32_t rawSampleCount = 0;
    std::vector<std::uint8_t> ogg;
    bool haveSamples = false;
    bool sampleIsOgg = false;
    bool tooLarge = false;
    // SoundFont 3 (Ogg Vorbis samples, named by its "ifil" version): the compressed sample
    // data is kept in pieces instead, so each piece can be freed once decoded and the load
    // never holds the whole compressed data and the whole decoded data at once.
    bool version3 = false;
    std::vector<std::vector<std::uint8_t>> rawPieces;
};

constexpr std::uint64_t kRawPiece = 1u << 20;

struct TableLayout {
    const char* id;
    std::uint32_t recordSize;
};
constexpr TableLayout kTables[9] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10},
                                    {"pgen", 4},  {"inst", 22}, {"ibag", 4},
                                    {"imod", 10}, {"igen", 4},  {"shdr", 46}};

std::vector<std::uint8_t>& TableAt(RawTables& t, int i) {
    std::vector<std::uint8_t>* all[9] = {&t.phdr, &t.pbag, &t.pmod, &t.pgen, &t.inst,
                                         &t.ibag, &t.imod, &t.igen, &t.shdr};
    return *all[i];
}

bool ReadBytes(SynthReader& r, std::vector<std::uint8_t>& out, std::uint32_t size) {
    out.resize(size);
    return r.read(out.data(), size) == size;
}

// Walks the sub-chunks of a LIST whose remaining size is `left`: each header is checked
// against what is left, and onChunk must read or skip exactly the chunk's body.
template <typename OnChunk>
bool ForEachSubChunk(SynthReader& r, std::uint64_t left, OnChunk onChunk) {
    while (left >= 8) {
        ChunkHeader h;
        if (!ReadChunkHeader(r, h)) return false;
        left -= 8;
        if (h.size > left) return false;
        left -= h.size;
        if (!onChunk(h)) return false;
    }
    return r.skip(left);
}

bool ReadPdta(SynthReader& r, std::uint64_t left, RawTables& t) {
    return ForEachSubChunk(r, left, [&](const ChunkHeader& h) {
        int table = -1;
        for (int i = 0; i < 9; ++i)
            if (h.is(kTables[i].id)) table = i;
        if (table >= 0 && !t.found[table] && h.size % kTables[table].recordSize == 0) {
            if (!ReadBytes(r, TableAt(t, table), h.size)) return false;
            t.found[table] = true;
            return true;
        }
        return r.skip(h.size);
    });
}

bool ReadSdta(SynthReader& r, std::uint64_t left, RawTables& t, std::uint64_t maxSamples) {
    return ForEachSubChunk(r, left, [&](const ChunkHeader& h) {
        bool wanted = (h.is("smpl") || h.is("smpo")) && h.size >= 2 && !t.haveSamples;
        if (!wanted) return r.skip(h.size);
        if (h.is("smpo")) {
            if (!ReadBytes(r, t.ogg, h.size)) return false;
            t.sampleIsOgg = true;
        } else {
            std::uint32_t n = h.size / 2;
            if (n > maxSamples) {
                t.tooLarge = true;
                return false;
            }
            if (t.version3) {
                for (std::uint64_t done = 0; done < 2ull * n;) {
                    const auto piece = std::min<std::uint64_t>(kRawPiece, 2ull * n - done);
                    auto& bytes = t.rawPieces.emplace_back(static_cast<std::size_t>(piece));
                    if (r.read(bytes.data(), bytes.size()) != bytes.size()) return false;
                    done += piece;
                }
            } else {
                // Sized once with room for the guard, so a plain bank is used as read.
                t.samples.resize(static_cast<std::size_t>(n) + kSampleGuard);
                if (r.read(t.samples.data(), 2ull * n) != 2ull * n) return false;
            }
            if ((h.size & 1) && !r.skip(1)) return false;
            t.rawSampleCount = n;
        }
        t.haveSamples = true;
        return true;
    });
}

// Only the version is wanted: major version 3 marks a bank of Ogg Vorbis samples.
bool ReadInfo(SynthReader& r, std::uint64_t left, RawTables& t) {
    return ForEachSubChunk(r, left, [&](const ChunkHeader& h) {
        if (!h.is("ifil") || h.size != 4) return r.skip(h.size);
        std::uint8_t v[4];
        if (r.read(v, 4) != 4) return false;
        t.version3 = U16(v) == 3;
        return true;
    });
}

bool ReadRiff(SynthReader& r, RawTables& t, std::uint64_t maxSamples, std::string* error) {
    ChunkHeader top;
    char form[4];
    if (!ReadChunkHeader(r, top) || !(top.is("RIFF") || top.is("LIST")) || top.size < 4 ||
        !ReadFourCC(r, form) || std::memcmp(form, "sfbk", 4) != 0) {
        if (error) *error = "not a SoundFont 2 file";
        return false;
    }
    // A size field larger than the file is clamped to what is really there.
    std::uint64_t left = std::min<std::uint64_t>(top.size - 4, r.remaining());
    while (left > 7) {
        ChunkHeader h;
        if (!ReadChunkHeader(r, h)) break;
        left -= 8;
        if (h.size > left || h.is("RIFF")) break;
        left -= h.size;
        if (h.is("LIST") && h.size >= 4) {
            char type[4];
            if (r.read(type, 4) != 4) break;
            bool ok = true;
            if (std::memcmp(type, "pdta", 4) == 0)
                ok = ReadPdta(r, h.size - 4, t);
            else if (std::memcmp(type, "INFO", 4) == 0)
                ok = ReadInfo(r, h.size - 4, t);
            else if (std::memcmp(type, "sdta", 4) == 0)
                ok = ReadSdta(r, h.size - 4, t, maxSamples);
            else
                ok = r.skip(h.size - 4);
            if (!ok) break;
        } else if (!r.skip(h.size)) {
            break;
        }
    }
    if (t.tooLarge) {
        if (error) *error = kTooLarge;
        return false;
    }
    for (bool f : t.found)
        if (!f) {
            if (error) *error = "a preset table is missing";
            return false;
        }
    if (!t.haveSamples) {
        if (error) *error = "no sample data";
        return false;
    }
    return true;
}

// [SECTION] Generators

enum Gen : int {
    kStartOffset = 0,
    kEndOffset = 1,
    kStartLoopOffset = 2,
    kEndLoopOffset = 3,
    kStartCoarse = 4,
    kModLfoToPitch = 5,
    kVibLfoToPitch = 6,
    kModEnvToPitch = 7,
    kFilterFc = 8,
    kFilterQ = 9,
    kModLfoToFc = 10,
    kModEnvToFc = 11,
    kEndCoarse = 12,
    kModLfoToVolume = 13,
    kPan = 17,
    kDelayModLfo = 21,
    kFreqModLfo = 22,
    kDelayVibLfo = 23,
    kFreqVibLfo = 24,
    kDelayModEnv = 25,
    kAttackModEnv = 26,
    kHoldModEnv = 27,
    kDecayModEnv = 28,
    kSustainModEnv = 29,
    kReleaseModEnv = 30,
    kKeyToModHold = 31,
    kKeyToModDecay = 32,
    kDelayVolEnv = 33,
    kAttackVolEnv = 34,
    kHoldVolEnv = 35,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kKeyToVolHold = 39,
    kKeyToVolDecay = 40,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kStartLoopCoarse = 45,
    kAttenuation = 48,
    kEndLoopCoarse = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kRootKey = 58,
    kGenCount = 61
};

struct ZoneValues {
    std::int32_t v[kGenCount] = {};
    std::uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
};

ZoneValues RelativeDefaults() {
    ZoneValues z;
    z.v[kRootKey] = 60;
    return z;
}

ZoneValues AbsoluteDefaults() {
    ZoneValues z;
    z.v[kScaleTuning] = 100;
    z.v[kRootKey] = -1;
    for (int g :
         {kDelayModEnv, kAttackModEnv, kHoldModEnv, kDecayModEnv, kReleaseModEnv, kDelayVolEnv,
          kAttackVolEnv, kHoldVolEnv, kDecayVolEnv, kReleaseVolEnv, kDelayModLfo, kDelayVibLfo})
        z.v[g] = -12000;
    z.v[kFilterFc] = 13500;
    return z;
}

void ApplyGenerator(ZoneValues& z, std::uint16_t op, const std::uint8_t* amount) {
    if (op == kKeyRange) {
        z.keyLo = amount[0];
        z.keyHi = amount[1];
    } else if (op == kVelRange) {
        z.velLo = amount[0];
        z.velHi = amount[1];
    } else if (op < kGenCount) {
        z.v[op] = static_cast<std::int16_t>(U16(amount));
    }
}

struct AddLimit {
    int gen;
    int lo, hi;
};
// Generators whose preset-level value is added to the instrument's, with the result limited.
constexpr AddLimit kAdded[] = {
    {kModLfoToPitch, -12000, 12000},
    {kVibLfoToPitch, -12000, 12000},
    {kModEnvToPitch, -12000, 12000},
    {kModLfoToFc, -12000, 12000},
    {kModEnvToFc, -12000, 12000},
    {kFilterFc, 1500, 13500},
    {kFilterQ, 0, 960},
    {kModLfoToVolume, -960, 960},
    {kFreqModLfo, -16000, 4500},
    {kFreqVibLfo, -16000, 4500},
    {kPan, -500, 500},
    {kDelayModLfo, -12000, 5000},
    {kDelayVibLfo, -12000, 5000},
    {kDelayModEnv, -12000, 5000},
    {kHoldModEnv, -12000, 5000},
    {kDelayVolEnv, -12000, 5000},
    {kHoldVolEnv, -12000, 5000},
    {kAttackModEnv, -12000, 8000},
    {kDecayModEnv, -12000, 8000},
    {kReleaseModEnv, -12000, 8000},
    {kAttackVolEnv, -12000, 8000},
    {kDecayVolEnv, -12000, 8000},
    {kReleaseVolEnv, -12000, 8000},
    {kKeyToModHold, -1200, 1200},
    {kKeyToModDecay, -1200, 1200},
    {kKeyToVolHold, -1200, 1200},
    {kKeyToVolDecay, -1200, 1200},
    {kSustainModEnv, 0, 1000},
    {kSustainVolEnv, 0, 1440},
    {kAttenuation, 0, 1440},
};

float TimecentsToSeconds(double tc) {
    return tc < -11950 ? 0.0f : static_cast<float>(std::exp2(tc / 1200.0));
}

// [SECTION] Zones to regions

struct SampleHeader {
    std::uint32_t start, end, loopStart, loopEnd, rate;
    std::uint8_t originalPitch;
    std::int8_t correction;
    std::uint16_t type;
};

struct Builder {
    const RawTables& t;
    const std::vector<SampleHeader>& headers;
    std::uint32_t total; // sample count
    const SynthLoadLimits& limits;
    std::uint64_t work = 0;
    std::size_t regionCount = 0;
    std::string failure;

    std::size_t Count(const std::vector<std::uint8_t>& table, std::uint32_t size) const {
        return table.size() / size;
    }

    SynthRegion Emit(const ZoneValues& preset, const ZoneValues& inst, const SampleHeader& s,
                     std::uint8_t keyLo, std::uint8_t keyHi, std::uint8_t velLo,
                     std::uint8_t velHi) const {
        ZoneValues m = inst;
        for (const AddLimit& a : kAdded)
            m.v[a.gen] = std::clamp(inst.v[a.gen] + preset.v[a.gen], a.lo, a.hi);
        for (int g : {kCoarseTune, kFineTune, kScaleTuning})
            m.v[g] = inst.v[g] + preset.v[g];

        SynthRegion r;
        r.loKey = keyLo;
        r.hiKey = keyHi;
        r.loVel = velLo;
        r.hiVel = velHi;
        r.loopMode = (inst.v[kSampleModes] & 3) == 3 ? 2 : (inst.v[kSampleModes] & 3) == 1 ? 1 : 0;
        r.group = static_cast<std::uint16_t>(inst.v[kExclusiveClass]);
        r.transpose = m.v[kCoarseTune];
        r.tune = m.v[kFineTune] + s.correction;
        r.pitchKeyTrack = m.v[kScaleTuning];
        r.pitchKeyCenter = inst.v[kRootKey] >= 0 ? std::min(inst.v[kRootKey], 127)
                                                 : (s.originalPitch > 127 ? 60 : s.originalPitch);
        r.attenuation = static_cast<float>(m.v[kAttenuation]) * 0.01f;
        r.pan = static_cast<float>(m.v[kPan]) * 0.001f;
        r.initialFilterQ = m.v[kFilterQ];
        r.initialFilterFc = m.v[kFilterFc];
        r.modEnvToPitch = m.v[kModEnvToPitch];
        r.modEnvToFilterFc = m.v[kModEnvToFc];
        r.modLfoToFilterFc = m.v[kModLfoToFc];
        r.modLfoToVolume = m.v[kModLfoToVolume];
        r.modLfoToPitch = m.v[kModLfoToPitch];
        r.vibLfoToPitch = m.v[kVibLfoToPitch];
        r.freqModLFO = m.v[kFreqModLfo];
        r.freqVibLFO = m.v[kFreqVibLfo];
        r.delayModLFO = TimecentsToSeconds(m.v[kDelayModLfo]);
        r.delayVibLFO = TimecentsToSeconds(m.v[kDelayVibLfo]);

        auto env = [&](SynthEnvelopeParams& e, int base, int& holdTc, int& decayTc) {
            // base = delay generator; attack, hold, decay, sustain, release, key scaling follow.
            e.delay = TimecentsToSeconds(m.v[base]);
            e.attack = TimecentsToSeconds(m.v[base + 1]);
            holdTc = m.v[base + 2];
            decayTc = m.v[base + 3];
            e.release = TimecentsToSeconds(m.v[base + 5]);
            e.keynumToHold = static_cast<float>(m.v[base + 6]);
            e.keynumToDecay = static_cast<float>(m.v[base + 7]);
            e.hold = e.keynumToHold == 0 ? TimecentsToSeconds(holdTc) : 0;
            e.decay = e.keynumToDecay == 0 ? TimecentsToSeconds(decayTc) : 0;
        };
        env(r.ampEnv, kDelayVolEnv, r.ampHoldTc, r.ampDecayTc);
        env(r.modEnv, kDelayModEnv, r.modHoldTc, r.modDecayTc);
        double sustainDb = m.v[kSustainVolEnv] / 10.0;
        r.ampEnv.sustain =
            sustainDb >= 100 ? 0.0f : static_cast<float>(std::pow(10.0, -sustainDb / 20));
        r.modEnv.sustain = 1.0f - static_cast<float>(m.v[kSustainModEnv]) / 1000.0f;

        // Positions: generator offsets (instrument fine + coarse, preset fine) on top of the
        // sample header, computed wide and then forced inside the sample array.
        auto pos = [&](int fine, int coarse) {
            return static_cast<std::int64_t>(inst.v[fine]) + inst.v[coarse] * 32768ll +
                   preset.v[fine];
        };
        const std::int64_t total64 = total;
        std::int64_t offset = pos(kStartOffset, kStartCoarse) + s.start;
        std::int64_t endSum = pos(kEndOffset, kEndCoarse) + s.end;
        std::int64_t end = (endSum != 0 && endSum < total64 && endSum > 0) ? endSum + 1 : total64;
        std::int64_t loopStart = pos(kStartLoopOffset, kStartLoopCoarse) + s.loopStart;
        std::int64_t loopEnd = std::min<std::int64_t>(
            total64, pos(kEndLoopOffset, kEndLoopCoarse) + s.loopEnd - (s.loopEnd != 0 ? 1 : 0));
        offset = std::clamp<std::int64_t>(offset, 0, total64);
        end = std::clamp<std::int64_t>(end, offset, total64);
        r.offset = static_cast<std::uint32_t>(offset);
        r.end = static_cast<std::uint32_t>(end);
        if (loopStart >= 0 && loopStart < loopEnd && loopEnd <= total64) {
            r.loopStart = static_cast<std::uint32_t>(loopStart);
            r.loopEnd = static_cast<std::uint32_t>(loopEnd);
        } else {
            r.loopMode = 0;
        }
        // An empty or inverted sample (also a compressed one that could not be used) plays
        // nothing, rather than the whole bank that the end rule above would give it.
        if (s.end <= s.start) {
            r.offset = r.end = r.loopStart = r.loopEnd = 0;
            r.loopMode = 0;
        }
        // A rate of 0 would leave the voice standing still forever.
        r.sampleRate = s.rate == 0 ? 44100 : s.rate;
        return r;
    }

    // Walks the zones b0..b1 of a preset or an instrument: each zone starts from the global
    // zone, applies its generators up to the terminal one (instrument or sample id), and
    // hands that to onTerminal. A first zone without a terminal becomes the global zone.
    template <typename OnTerminal>
    bool WalkZones(const std::vector<std::uint8_t>& bags, const std::vector<std::uint8_t>& gens,
                   std::size_t b0, std::size_t b1, ZoneValues global, std::uint16_t terminalOp,
                   const char* genError, OnTerminal onTerminal) {
        const std::size_t genCount = Count(gens, 4);
        for (std::size_t b = b0; b < b1; ++b) {
            std::size_t g0 = U16(&bags[b * 4]), g1 = U16(&bags[(b + 1) * 4]);
            if (g0 > g1 || g1 > genCount) return Fail(genError);
            if ((work += g1 - g0 + 1) > kMaxZoneWork) return Fail("too many zones");
            ZoneValues z = global;
            bool hadTerminal = false;
            for (std::size_t g = g0; g < g1; ++g) {
                const std::uint8_t* rec = &gens[g * 4];
                std::uint16_t op = U16(rec);
                if (op != terminalOp) {
                    ApplyGenerator(z, op, rec + 2);
                    continue;
                }
                hadTerminal = true;
                if (!onTerminal(z, U16(rec + 2))) return false;
                break;
            }
            if (!hadTerminal && b == b0) global = z;
        }
        return true;
    }

    // Emits the regions of instrument `index` under the preset zone `pz`.
    bool AddInstrument(std::size_t index, const ZoneValues& pz, SynthPreset& out) {
        const std::size_t instCount = Count(t.inst, 22), bagCount = Count(t.ibag, 4);
        if (index + 1 >= instCount) return Fail("instrument index out of range");
        std::size_t b0 = U16(&t.inst[index * 22 + 20]), b1 = U16(&t.inst[(index + 1) * 22 + 20]);
        if (b0 > b1 || b1 >= bagCount) return Fail("instrument zone index out of range");
        return WalkZones(t.ibag, t.igen, b0, b1, AbsoluteDefaults(), kSampleId,
                         "instrument generator index out of range",
                         [&](const ZoneValues& z, std::size_t sample) {
                             if (sample + 1 >= headers.size())
                                 return Fail("sample index out of range");
                             std::uint8_t keyLo = std::max(z.keyLo, pz.keyLo),
                                          keyHi = std::min(z.keyHi, pz.keyHi);
                             std::uint8_t velLo = std::max(z.velLo, pz.velLo),
                                          velHi = std::min(z.velHi, pz.velHi);
                             if (keyLo > keyHi || velLo > velHi) return true;
                             if (++regionCount > limits.maxRegions) return Fail("too many regions");
                             out.regions.push_back(
                                 Emit(pz, z, headers[sample], keyLo, keyHi, velLo, velHi));
                             return true;
                         });
    }

    bool AddPreset(std::size_t index, SynthPreset& out) {
        const std::size_t bagCount = Count(t.pbag, 4);
        const std::uint8_t* rec = &t.phdr[index * 38];
        std::memcpy(out.name, rec, 19);
        out.name[19] = 0;
        out.preset = U16(rec + 20);
        out.bank = U16(rec + 22);
        std::size_t b0 = U16(rec + 24), b1 = U16(rec + 38 + 24);
        if (b0 > b1 || b1 >= bagCount) return Fail("preset zone index out of range");
        if (!WalkZones(t.pbag, t.pgen, b0, b1, RelativeDefaults(), kInstrument,
                       "preset generator index out of range",
                       [&](const ZoneValues& z, std::size_t instrument) {
                           return AddInstrument(instrument, z, out);
                       }))
            return false;
        out.regions.shrink_to_fit();
        return true;
    }

    bool Fail(const char* why) {
        failure = why;
        return false;
    }
};

// [SECTION] Samples

std::vector<SampleHeader> ReadSampleHeaders(const std::vector<std::uint8_t>& shdr) {
    std::vector<SampleHeader> out(shdr.size() / 46);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = &shdr[i * 46];
        out[i] = {U32(p + 20),
                  U32(p + 24),
                  U32(p + 28),
                  U32(p + 32),
                  U32(p + 36),
                  p[40],
                  static_cast<std::int8_t>(p[41]),
                  U16(p + 44)};
    }
    return out;
}

bool IsCompressed(const SampleHeader& h) {
    return (h.type & 0x30) != 0;
}

// The raw "smpl" bytes, whole or in pieces (SoundFont 3); pieces below what is still to be
// read can be freed as the rebuild goes on.
struct RawSamples {
    RawTables& t;
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> scratch;

    // bytes [start, start + size): in place when one piece holds them, else copied.
    const std::uint8_t* Bytes(std::uint64_t start, std::uint64_t size) {
        if (t.rawPieces.empty())
            return reinterpret_cast<const std::uint8_t*>(t.samples.data()) + start;
        const std::size_t first = static_cast<std::size_t>(start / kRawPiece);
        const std::uint64_t offset = start % kRawPiece;
        if (offset + size <= t.rawPieces[first].size()) return t.rawPieces[first].data() + offset;
        scratch.resize(static_cast<std::size_t>(size));
        for (std::uint64_t done = 0; done < size;) {
            const std::uint64_t at = start + done;
            const auto& piece = t.rawPieces[static_cast<std::size_t>(at / kRawPiece)];
            const std::uint64_t from = at % kRawPiece;
            const std::uint64_t take = std::min<std::uint64_t>(size - done, piece.size() - from);
            std::memcpy(scratch.data() + done, piece.data() + from, static_cast<std::size_t>(take));
            done += take;
        }
        return scratch.data();
    }
    // Frees the pieces that lie wholly below byte `below`.
    void Release(std::uint64_t below) {
        for (std::uint64_t i = 0; i < t.rawPieces.size() && (i + 1) * kRawPiece <= below; ++i)
            std::vector<std::uint8_t>().swap(t.rawPieces[static_cast<std::size_t>(i)]);
    }
};

// Appends raw samples [from, to) to `out`.
void AppendRaw(SampleVector& out, RawSamples& raw, std::uint64_t from, std::uint64_t to) {
    const std::size_t old = out.size(), count = static_cast<std::size_t>(to - from);
    if (count == 0) return;
    out.resize(old + count);
    std::memcpy(out.data() + old, raw.Bytes(2 * from, 2ull * count), 2 * count);
}

// Where a compressed header's Ogg stream lies in the raw sample bytes, or false when it holds
// none (the header then becomes an empty sample).
bool OggStreamOf(const SampleHeader& h, RawSamples& raw, const std::uint8_t*& data,
                 std::size_t& size) {
    if (!(h.start < h.end && h.end <= raw.bytes && h.end - h.start >= 4)) return false;
    data = raw.Bytes(h.start, h.end - h.start);
    size = h.end - h.start;
    return std::memcmp(data, "OggS", 4) == 0;
}

// A decoder may hand out a little more than a stream's last page announces (up to one
// block); that much spare room per stream keeps the array from growing, which would copy it.
constexpr std::uint64_t kOggSlack = 4096;

// The sample count the rebuilt array will have at most, from the headers and the streams' own
// announcements, so it is allocated once.
struct SamplePlan {
    std::uint64_t announced = 0; // samples the headers and streams announce
    std::uint64_t room = 0;      // with the spare room for the streams
};

SamplePlan PlanSamples(const std::vector<SampleHeader>& headers, RawSamples& raw, std::uint32_t n) {
    std::uint64_t total = 0, streams = 0;
    bool moved = false;
    for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
        const SampleHeader& h = headers[i];
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (IsCompressed(h)) {
            if (!OggStreamOf(h, raw, data, size)) continue;
            total += OggVorbisSampleCount(data, size);
            ++streams;
            moved = true;
        } else if (moved) {
            if (h.start < h.end && h.end <= n) total += h.end - h.start;
        } else if (h.end <= n) {
            total = std::max<std::uint64_t>(total, h.end);
        }
    }
    return {total, total + streams * kOggSlack};
}

// Builds the bank's sample array. Plain banks keep the array as read; banks with Ogg Vorbis
// samples are rebuilt header by header with every later header moved to its new position.
bool BuildSamples(RawTables& t, std::vector<SampleHeader>& headers, SampleVector& out,
                  std::uint64_t limit, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    auto decode = [&](const std::uint8_t* data, std::size_t size) {
        switch (DecodeOggVorbisSamples(data, size, out, limit)) {
        case OggDecodeResult::kOk:
            return true;
        case OggDecodeResult::kTooLarge:
            return fail(kTooLarge);
        default:
            return fail("an Ogg Vorbis sample could not be decoded");
        }
    };
    // Room for the guard samples too, so appending them later never reallocates.
    auto reserve = [&](SamplePlan plan) {
        if (plan.announced > limit) return fail(kTooLarge);
        out.reserve(static_cast<std::size_t>(std::min(plan.room, limit)) + kSampleGuard);
        return true;
    };
    if (t.sampleIsOgg) {
        const std::uint64_t announced = OggVorbisSampleCount(t.ogg.data(), t.ogg.size());
        if (!reserve({announced, announced + kOggSlack})) return false;
        if (!decode(t.ogg.data(), t.ogg.size())) return false;
        std::vector<std::uint8_t>().swap(t.ogg);
        return true;
    }
    const std::uint32_t n = t.rawSampleCount;
    bool anyCompressed = std::any_of(headers.begin(), headers.end(), IsCompressed);
    if (!anyCompressed && !t.rawPieces.empty()) {
        // A version-3 file without compressed samples: joined once into the array.
        RawSamples raw{t, 2ull * n, {}};
        out.reserve(static_cast<std::size_t>(n) + kSampleGuard);
        AppendRaw(out, raw, 0, n);
        t.rawPieces.clear();
        return true;
    }
    if (!anyCompressed) {
        out.swap(t.samples);
        out.resize(n); // the guard is added by the caller, in the room already there
        return true;
    }
    RawSamples raw{t, 2ull * n, {}};
    if (!reserve(PlanSamples(headers, raw, n))) return false;
    // The lowest raw byte any later header still reads, for freeing the pieces before it.
    // (The last header is the terminal record, not a sample.)
    std::vector<std::uint64_t> stillNeeded(headers.size(), raw.bytes);
    for (std::size_t i = headers.size() - 1; i-- > 0;) {
        const SampleHeader& h = headers[i];
        std::uint64_t from = IsCompressed(h) ? h.start : 0; // plain ones may copy a prefix
        if (IsCompressed(h) && !(h.start < h.end && h.end <= raw.bytes)) from = raw.bytes;
        stillNeeded[i] = std::min(stillNeeded[i + 1], from);
    }
    bool moved = false;
    for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
        raw.Release(stillNeeded[i]);
        SampleHeader& h = headers[i];
        const std::uint64_t base = out.size();
        if (IsCompressed(h)) {
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            if (!OggStreamOf(h, raw, data, size)) {
                h.start = h.end = h.loopStart = h.loopEnd = 0;
                continue;
            }
            if (!decode(data, size)) return false;
            // Compressed headers keep their loop points relative to the sample start.
            h.start = static_cast<std::uint32_t>(base);
            h.end = static_cast<std::uint32_t>(out.size());
            h.loopStart += h.start;
            h.loopEnd += h.start;
            moved = true;
        } else if (moved) {
            if (h.start >= h.end || h.end > n) {
                h.start = h.end = h.loopStart = h.loopEnd = 0;
                continue;
            }
            if (out.size() + (h.end - h.start) > limit) return fail(kTooLarge);
            AppendRaw(out, raw, h.start, h.end);
            const std::int64_t shift = static_cast<std::int64_t>(base) - h.start;
            h.start = static_cast<std::uint32_t>(base);
            h.end = static_cast<std::uint32_t>(out.size());
            h.loopStart =
                static_cast<std::uint32_t>(std::max<std::int64_t>(0, h.loopStart + shift));
            h.loopEnd = static_cast<std::uint32_t>(std::max<std::int64_t>(0, h.loopEnd + shift));
        } else {
            // Plain samples ahead of the first compressed one stay where they were.
            if (h.end > n) {
                h.start = h.end = h.loopStart = h.loopEnd = 0;
                continue;
            }
            if (out.size() < h.end) AppendRaw(out, raw, out.size(), h.end);
        }
    }
    SampleVector().swap(t.samples);
    t.rawPieces.clear();
    return true;
}

} // namespace

// [SECTION] Entry point

std::shared_ptr<const SynthBank> ParseSoundFontBank(SynthReader& reader, std::string* error,
                                                    const SynthLoadLimits& limits) {
    try {
        RawTables t;
        if (!ReadRiff(reader, t, limits.maxDecodedSamples, error)) return nullptr;
        auto fail = [&](const char* why) {
            if (error) *error = why;
            return nullptr;
        };
        // Every table ends with a terminal record; the preset, instrument and sample tables
        // need at least one real record before it.
        if (t.phdr.size() < 2 * 38 || t.inst.size() < 2 * 22 || t.shdr.size() < 2 * 46 ||
            t.pbag.size() < 4 || t.ibag.size() < 4 || t.pgen.size() < 4 || t.igen.size() < 4)
            return fail("a preset table has too few records");

        std::vector<SampleHeader> headers = ReadSampleHeaders(t.shdr);
        auto bank = std::make_shared<SynthBank>();
        if (!BuildSamples(t, headers, bank->samples, limits.maxDecodedSamples, error))
            return nullptr;
        if (bank->samples.size() > 0xFFFFFFF0u) return fail(kTooLarge);
        bank->sampleCount = static_cast<std::uint32_t>(bank->samples.size());
        // Guard samples let interpolation read one past any end without a bounds check. The
        // array was sized for them; only a stream longer than it announced left it short, and
        // only a much shorter one leaves enough spare room to be worth a copy.
        bank->samples.resize(bank->samples.size() + kSampleGuard, 0);
        if (bank->samples.capacity() - bank->samples.size() > bank->samples.size() / 8 + 4096)
            bank->samples.shrink_to_fit();

        const std::size_t presetCount = t.phdr.size() / 38 - 1;
        std::vector<std::size_t> order(presetCount);
        std::iota(order.begin(), order.end(), std::size_t{0});
        auto key = [&](std::size_t i) {
            return std::pair(U16(&t.phdr[i * 38 + 22]), U16(&t.phdr[i * 38 + 20]));
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
        bank->presets.resize(presetCount);
        Builder builder{t, headers, bank->sampleCount, limits, 0, 0, {}};
        for (std::size_t slot = 0; slot < presetCount; ++slot)
            if (!builder.AddPreset(order[slot], bank->presets[slot])) {
                if (error) *error = builder.failure;
                return nullptr;
            }
        return bank;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
        return nullptr;
    } catch (const std::length_error&) {
        if (error) *error = "out of memory";
        return nullptr;
    }
}

} // namespace zuvio
