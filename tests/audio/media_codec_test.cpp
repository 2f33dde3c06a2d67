// The FFmpeg media codec against real files made at test time with the ffmpeg program:
// decoding of each format and of video tracks, the cap, previews, damaged files, cancelling,
// and MP3 writing checked with ffprobe. The fake's contract is held to the real one's.

#include "platform/media/media_codecs.h"
#include "tests/audio/fake_media_codec.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <thread>

namespace zuvio {
namespace {

namespace fs = std::filesystem;

// [SECTION] Fixture files

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Capture(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

bool HaveFfmpeg() {
    static const bool have = Run("command -v ffmpeg") && Run("command -v ffprobe");
    return have;
}

#define REQUIRE_FFMPEG()                                                                           \
    if (!HaveFfmpeg())                                                                             \
    GTEST_FAIL() << "the ffmpeg and ffprobe programs make the fixtures; make deps installs them"

// Sines at 0.5 full scale, one frequency per channel.
std::string Sine(int rate, double seconds, const std::string& channels = "1000|1000") {
    std::string expr;
    for (size_t at = 0; at <= channels.size();) {
        size_t bar = channels.find('|', at);
        if (bar == std::string::npos) bar = channels.size();
        if (!expr.empty()) expr += '|';
        expr += "0.5*sin(2*PI*" + channels.substr(at, bar - at) + "*t)";
        at = bar + 1;
    }
    return "-f lavfi -i 'aevalsrc=" + expr + ":s=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds) + "'";
}
const std::string kPicture = "-f lavfi -i testsrc=size=128x96:rate=10:duration=3";

// Each fixture: ffmpeg's inputs and output options. Made once per process on first use.
const std::map<std::string, std::string>& Recipes() {
    static const std::map<std::string, std::string> recipes = {
        // Left and right differ so the mean of the two can be told from either side.
        {"stereo.wav", "-f lavfi -i 'aevalsrc=0.6*sin(2*PI*440*t)|0.2*sin(2*PI*1000*t)"
                       ":s=44100:d=3' -c:a pcm_s16le"},
        // 5.1 with sound on the centre only: the mean is a sixth of it, FFmpeg's own
        // down-mix would keep it whole.
        {"surround.wav",
         "-f lavfi -i 'aevalsrc=0|0|0.6*sin(2*PI*1000*t)|0|0|0:c=5.1:s=48000:d=3' -c:a pcm_s16le"},
        {"sine48.wav", Sine(48000, 1, "1000") + " -c:a pcm_s16le"},
        {"sine.wav", Sine(44100, 3) + " -c:a pcm_s16le"},
        {"sine.flac", Sine(96000, 3, "1000") + " -c:a flac -sample_fmt s32"},
        {"sine.mp3", Sine(44100, 3) + " -c:a libmp3lame -b:a 128k"},
        {"sine.ogg", Sine(44100, 3) + " -c:a libvorbis -q:a 4"},
        {"sine.opus", Sine(48000, 3) + " -c:a libopus -b:a 96k"},
        {"sine.m4a", Sine(44100, 3) + " -c:a aac -b:a 128k"},
        {"video.mp4", kPicture + " " + Sine(44100, 3) + " -c:v mpeg4 -c:a aac -shortest"},
        {"video.mkv", kPicture + " " + Sine(48000, 3) + " -c:v mpeg4 -c:a libvorbis -shortest"},
        {"video.webm", kPicture + " " + Sine(48000, 3) +
                           " -c:v libvpx -deadline realtime -c:a libopus -shortest"},
        {"silent-video.mp4", kPicture + " -c:v mpeg4"},
        {"long.flac", Sine(8000, 700, "1000") + " -c:a flac"},
    };
    return recipes;
}

class Fixtures {
  public:
    static Fixtures& Get() {
        static Fixtures fixtures;
        return fixtures;
    }
    ~Fixtures() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    const fs::path& Dir() const { return dir_; }

    // The file of that recipe, made on first use; empty when ffmpeg failed.
    fs::path File(const std::string& name) {
        std::lock_guard lock(mutex_);
        const fs::path path = dir_ / name;
        if (fs::exists(path)) return path;
        auto recipe = Recipes().find(name);
        if (recipe == Recipes().end()) return {};
        if (!Run("ffmpeg -nostdin -v error -y " + recipe->second + " '" + path.string() + "'"))
            return {};
        return path;
    }
    // A file holding `bytes`.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    Fixtures() {
        std::string name = (fs::temp_directory_path() / "zuvio-media-XXXXXX").string();
        if (::mkdtemp(name.data())) dir_ = name;
    }
    fs::path dir_;
    std::mutex mutex_;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// [SECTION] Measuring

// Amplitude (full scale = 1) of the `hz` component over one second starting at `fromSecond`.
double ToneLevel(const std::vector<int16_t>& samples, double hz, double fromSecond) {
    const size_t begin = static_cast<size_t>(fromSecond * kClipRate);
    if (begin + kClipRate > samples.size()) return -1;
    std::complex<double> sum;
    for (size_t i = 0; i < kClipRate; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kClipRate;
        sum += static_cast<double>(samples[begin + i]) * std::polar(1.0, -phase);
    }
    return 2 * std::abs(sum) / kClipRate / 32768.0;
}

// Frequency from rising zero crossings between 0.25 s and 0.25 s before the end.
double CrossingFrequency(const std::vector<int16_t>& samples) {
    const size_t margin = kClipRate / 4;
    if (samples.size() < 3 * margin) return 0;
    size_t first = 0, last = 0;
    int count = 0;
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0 : (count - 1) * double{kClipRate} / static_cast<double>(last - first);
}

class MediaCodecTest : public ::testing::Test {
  protected:
    std::unique_ptr<MediaCodec> codec_ = CreateMediaCodec();
};

// [SECTION] Decoding

struct Tone {
    double hz;
    double level; // amplitude, full scale = 1
};
struct DecodeCase {
    std::string file;
    double seconds;
    // Length tolerance. PCM, FLAC, MP3 (its LAME header), Vorbis in Ogg and Opus (Ogg or
    // WebM) record the encoder delay and end padding, which FFmpeg trims: exact but for the
    // resampler's rounding. AAC in MP4 keeps its last frame's padding (18.6 ms here, at most
    // 1024 samples at 44.1 kHz = 23 ms); Vorbis in Matroska has no end trim (20 ms here).
    double toleranceMs;
    std::vector<Tone> tones;
    double levelDb; // lossy codecs move the level a little
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.file;
}

class DecodeTest : public MediaCodecTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, LengthLevelAndFrequency) {
    REQUIRE_FFMPEG();
    const DecodeCase& c = GetParam();
    const fs::path path = Fixtures::Get().File(c.file);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << c.file;

    ClipData clip;
    const MediaResult result = codec_->ReadClip(path, 0, &clip);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.error.empty());
    EXPECT_FALSE(clip.truncated);
    EXPECT_NEAR(clip.durationSeconds * 1000, c.seconds * 1000, c.toleranceMs);
    EXPECT_DOUBLE_EQ(clip.durationSeconds, static_cast<double>(clip.samples.size()) / kClipRate);
    EXPECT_NEAR(clip.estimatedSeconds, c.seconds, 0.1);
    EXPECT_LE(clip.samples.capacity(), clip.samples.size() + clip.samples.size() / 10);

    const double tolerance = std::pow(10.0, c.levelDb / 20);
    for (const Tone& tone : c.tones) {
        const double level = ToneLevel(clip.samples, tone.hz, 1.0);
        EXPECT_GT(level, tone.level / tolerance) << tone.hz << " Hz";
        EXPECT_LT(level, tone.level * tolerance) << tone.hz << " Hz";
    }
    if (c.tones.size() == 1) {
        EXPECT_NEAR(CrossingFrequency(clip.samples), c.tones[0].hz, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeTest,
    ::testing::Values(DecodeCase{"stereo.wav", 3, 1, {{440, 0.3}, {1000, 0.1}}, 0.1},
                      DecodeCase{"surround.wav", 3, 1, {{1000, 0.1}}, 0.1},
                      DecodeCase{"sine.flac", 3, 1, {{1000, 0.5}}, 0.1},
                      DecodeCase{"sine.mp3", 3, 2, {{1000, 0.5}}, 0.5},
                      DecodeCase{"sine.ogg", 3, 1, {{1000, 0.5}}, 0.5},
                      DecodeCase{"sine.opus", 3, 1, {{1000, 0.5}}, 0.5},
                      DecodeCase{"sine.m4a", 3, 25, {{1000, 0.5}}, 0.5},
                      DecodeCase{"video.mp4", 3, 25, {{1000, 0.5}}, 0.5},
                      DecodeCase{"video.mkv", 3, 25, {{1000, 0.5}}, 0.5},
                      DecodeCase{"video.webm", 3, 2, {{1000, 0.5}}, 0.5}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(MediaCodecTest, LongFileIsCappedAtTenMinutes) {
    REQUIRE_FFMPEG();
    const fs::path path = Fixtures::Get().File("long.flac");
    ASSERT_FALSE(path.empty());
    ClipData clip;
    const MediaResult result = codec_->ReadClip(path, 0, &clip);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(clip.samples.size(), kMaxClipFrames);
    EXPECT_TRUE(clip.truncated);
    EXPECT_DOUBLE_EQ(clip.durationSeconds, 600.0);
    EXPECT_NEAR(clip.estimatedSeconds, 700.0, 0.1);
    EXPECT_LE(clip.samples.capacity(), clip.samples.size() + clip.samples.size() / 10);
    // The tone runs on to the last second: no chunk lost or repeated along the way.
    EXPECT_NEAR(ToneLevel(clip.samples, 1000, 599.0), 0.5, 0.01);
    EXPECT_NEAR(ToneLevel(clip.samples, 1000, 300.0), 0.5, 0.01);
}

TEST_F(MediaCodecTest, LimitStopsEarlyAndSaysSo) {
    REQUIRE_FFMPEG();
    struct Case {
        std::string file;
        uint64_t limit;
        size_t frames;
        bool truncated;
        double estimated;
    };
    const Case cases[] = {
        {"sine.wav", 1, 1, true, 3},
        {"sine.wav", kClipRate, kClipRate, true, 3},
        {"sine.wav", 3 * kClipRate, 3 * kClipRate, false, 3}, // exactly the file's length
        {"sine.wav", 10 * kClipRate, 3 * kClipRate, false, 3},
        {"sine.wav", kMaxClipFrames + 1, 3 * kClipRate, false, 3}, // above the cap: the cap
        {"sine.mp3", kClipRate / 2, kClipRate / 2, true, 3},
        {"long.flac", 5 * kClipRate, 5 * kClipRate, true, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " limit " + std::to_string(c.limit));
        const fs::path path = Fixtures::Get().File(c.file);
        ASSERT_FALSE(path.empty());
        ClipData clip;
        const MediaResult result = codec_->ReadClip(path, c.limit, &clip);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(clip.samples.size(), c.frames);
        EXPECT_EQ(clip.truncated, c.truncated);
        EXPECT_DOUBLE_EQ(clip.durationSeconds, static_cast<double>(c.frames) / kClipRate);
        EXPECT_NEAR(clip.estimatedSeconds, c.estimated, 0.1);
        EXPECT_LE(clip.samples.capacity(), clip.samples.size() + clip.samples.size() / 10);
    }
}

// A download cut inside its audio plays up to the cut.
TEST_F(MediaCodecTest, FileCutInsideItsAudioGivesThePartBeforeTheCut) {
    REQUIRE_FFMPEG();
    for (const char* name : {"sine.wav", "sine.mp3"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadBytes(Fixtures::Get().File(name));
        ASSERT_FALSE(bytes.empty());
        const fs::path cut =
            Fixtures::Get().Write(std::string("half-") + name, bytes.substr(0, bytes.size() / 2));
        ClipData clip;
        const MediaResult result = codec_->ReadClip(cut, 0, &clip);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NEAR(clip.durationSeconds, 1.5, 0.05);
        EXPECT_NEAR(CrossingFrequency(clip.samples), 1000, 1.0);
    }
}

// Damaged frames are skipped, as players do, instead of losing the whole clip.
TEST_F(MediaCodecTest, DamageInsideTheAudioIsSkipped) {
    REQUIRE_FFMPEG();
    for (const char* name : {"sine.mp3", "sine.ogg", "sine.m4a"}) {
        SCOPED_TRACE(name);
        std::string bytes = ReadBytes(Fixtures::Get().File(name));
        ASSERT_GT(bytes.size(), 4000u);
        std::mt19937 random(11);
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 512; ++i)
            bytes[i] = static_cast<char>(random());
        const fs::path damaged = Fixtures::Get().Write(std::string("damaged-") + name, bytes);
        ClipData clip;
        const MediaResult result = codec_->ReadClip(damaged, 0, &clip);
        ASSERT_TRUE(result.ok) << result.error;
        // The frames that cannot be read are dropped; Ogg drops the whole page around the
        // damage (up to a second of this small file).
        EXPECT_GT(clip.durationSeconds, 1.5);
        EXPECT_LT(clip.durationSeconds, 3.01);
        EXPECT_NEAR(ToneLevel(clip.samples, 1000, 0.2), 0.5, 0.05);
    }
}

// A FIFO at `path` (made anew), or an empty path when none can be made.
fs::path MakeFifo(const fs::path& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0 ? path : fs::path();
}

TEST_F(MediaCodecTest, UnreadableFilesFailCleanly) {
    REQUIRE_FFMPEG();
    Fixtures& files = Fixtures::Get();
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const std::string wav = ReadBytes(files.File("sine.wav"));
    const std::string m4a = ReadBytes(files.File("sine.m4a"));
    const std::string flac = ReadBytes(files.File("sine.flac"));
    ASSERT_TRUE(!wav.empty() && !m4a.empty() && !flac.empty());
    std::string foreignCodec = wav;
    foreignCodec[20] = '\x34'; // WAVE format tag 0x1234: no such codec
    foreignCodec[21] = '\x12';

    struct Case {
        std::string name;
        fs::path path;
        std::string error; // empty: any text
    };
    const Case cases[] = {
        {"missing", files.Dir() / "no-such-file.wav", "file not found"},
        {"empty wav", files.Write("empty.wav", ""), ""},
        {"empty mp3", files.Write("empty.mp3", ""), ""},
        {"noise named mp3", files.Write("noise.mp3", noise), ""},
        {"noise named wav", files.Write("noise.wav", noise), ""},
        {"text named ogg", files.Write("text.ogg", "not a sound\n"), ""},
        {"wav cut inside its header", files.Write("cut.wav", wav.substr(0, 30)), ""},
        {"m4a cut before its index", files.Write("cut.m4a", m4a.substr(0, m4a.size() / 2)), ""},
        {"flac cut before its audio", files.Write("cut.flac", flac.substr(0, 60)), ""},
        {"wav of an unknown codec", files.Write("foreign.wav", foreignCodec),
         "unsupported audio format"},
        {"video without sound", files.File("silent-video.mp4"), "no audio track"},
        {"folder", files.Dir(), ""},
        // Would block the open until a writer comes, or be read forever.
        {"fifo", MakeFifo(files.Dir() / "fifo.wav"), "not a regular file"},
        {"device", "/dev/zero", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        ClipData clip;
        clip.samples = {1, 2, 3};
        const MediaResult result = codec_->ReadClip(c.path, 0, &clip);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_LT(result.error.size(), 80u) << result.error;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_EQ(clip.samples, (std::vector<int16_t>{1, 2, 3})) << "output touched on failure";
    }
}

// How far this process has read into `path` through any descriptor it holds (its file
// position), or -1 while no descriptor is open on it.
long long ReadPosition(const fs::path& path) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        if (fs::read_symlink(entry.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = -1;
        if (info >> key >> position && key == "pos:") return position;
    }
    return -1;
}

// The flag is set once the reader is well into the file (its descriptor's position says so),
// far from the end of 700 s of audio: finishing with a clip would mean the flag was not
// looked at while decoding.
TEST_F(MediaCodecTest, CancelStopsAReadUnderWay) {
    REQUIRE_FFMPEG();
    const fs::path path = fs::canonical(Fixtures::Get().File("long.flac"));
    ASSERT_FALSE(path.empty());
    const auto size = static_cast<long long>(fs::file_size(path));

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<long long> seenAt{-1};
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < end) {
            const long long at = ReadPosition(path);
            if (at > 256 * 1024) {
                seenAt = at;
                cancel = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    ClipData clip;
    const MediaResult result = codec_->ReadClip(path, 0, &clip, &cancel);
    done = true;
    watcher.join();
    ASSERT_GT(seenAt.load(), 0) << "the read ended before it was seen under way";
    ASSERT_LT(seenAt.load(), size / 2) << "seen too late to tell";
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cancelled");
    EXPECT_TRUE(clip.samples.empty());
}

// [SECTION] MP3 writing

std::vector<int16_t> MakeTone(double seconds, double hz, double level) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kClipRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * i / kClipRate)));
    return samples;
}

// Names in `dir`, to show no temporary file is left behind.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary files are hidden; any left anywhere under the fixture folder is a leak.
int HiddenFiles() {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Fixtures::Get().Dir()))
        count += entry.path().filename().string().starts_with(".");
    return count;
}

class Mp3Test : public MediaCodecTest {
  protected:
    void SetUp() override {
        dir_ =
            Fixtures::Get().Dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (mounted_) ::umount(dir_.c_str());
        fs::remove_all(dir_);
    }
    fs::path dir_;
    bool mounted_ = false;
};

TEST_F(Mp3Test, RoundTripKeepsLengthLevelAndPitch) {
    REQUIRE_FFMPEG();
    const fs::path path = dir_ / "clip.mp3";
    const auto tone = MakeTone(5, 440, 0.5);
    const MediaResult written = codec_->EncodeMp3(path, tone);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"clip.mp3"});

    ClipData clip;
    const MediaResult read = codec_->ReadClip(path, 0, &clip);
    ASSERT_TRUE(read.ok) << read.error;
    // The LAME header carries the encoder delay and padding, which the decoder trims.
    EXPECT_NEAR(clip.durationSeconds, 5.0, 0.005);
    EXPECT_NEAR(CrossingFrequency(clip.samples), 440, 1.0);
    EXPECT_NEAR(ToneLevel(clip.samples, 440, 2.0), 0.5, 0.03);
}

TEST_F(Mp3Test, StreamIsMonoMp3At48kHzAnd128kbits) {
    REQUIRE_FFMPEG();
    const fs::path path = dir_ / "clip.mp3";
    ASSERT_TRUE(codec_->EncodeMp3(path, MakeTone(10, 1000, 0.3)).ok);
    const std::string probe =
        Capture("ffprobe -v error -select_streams a:0 -show_entries "
                "stream=codec_name,channels,sample_rate,bit_rate -of default=nw=1 '" +
                path.string() + "'");
    EXPECT_NE(probe.find("codec_name=mp3\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=128000\n"), std::string::npos) << probe;
    // 128 kbit/s is 16,000 bytes a second; the headers add a few hundred bytes.
    const double perSecond = static_cast<double>(fs::file_size(path)) / 10;
    EXPECT_NEAR(perSecond, 16000, 16000 * 0.03);
}

TEST_F(Mp3Test, ReplacesAnOlderFile) {
    REQUIRE_FFMPEG();
    const fs::path path = dir_ / "clip.mp3";
    std::ofstream(path) << "old";
    ASSERT_TRUE(codec_->EncodeMp3(path, MakeTone(1, 1000, 0.3)).ok);
    EXPECT_GT(fs::file_size(path), 10000u);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"clip.mp3"});
}

TEST_F(Mp3Test, FailuresLeaveNoFile) {
    REQUIRE_FFMPEG();
    const auto tone = MakeTone(1, 1000, 0.3);
    struct Case {
        std::string name;
        fs::path path;
        std::span<const int16_t> samples;
    };
    const Case cases[] = {
        {"empty input", dir_ / "empty.mp3", {}},
        {"folder that does not exist", dir_ / "missing" / "clip.mp3", tone},
        {"target is a folder", dir_, tone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaResult result = codec_->EncodeMp3(c.path, c.samples);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(Listing(dir_).empty());
        EXPECT_EQ(HiddenFiles(), 0);
    }
}

TEST_F(Mp3Test, FullDiskFailsAndLeavesNoFile) {
    REQUIRE_FFMPEG();
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); needs root";
    mounted_ = true;
    // 10 s is about 160 kB, more than the 64 kB the folder holds.
    const MediaResult result = codec_->EncodeMp3(dir_ / "clip.mp3", MakeTone(10, 1000, 0.3));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("No space left"), std::string::npos) << result.error;
    EXPECT_TRUE(Listing(dir_).empty());
    EXPECT_EQ(HiddenFiles(), 0);
}

// [SECTION] The fake keeps the real one's contract

struct ContractCase {
    std::string name;
    std::function<std::unique_ptr<MediaCodec>(const fs::path& clip)> make;
};
void PrintTo(const ContractCase& c, std::ostream* os) {
    *os << c.name;
}

class ContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(ContractTest, LimitsCancelAndFailures) {
    REQUIRE_FFMPEG();
    const fs::path clipPath = Fixtures::Get().File("sine48.wav");
    ASSERT_FALSE(clipPath.empty());
    auto codec = GetParam().make(clipPath);

    struct Case {
        uint64_t limit;
        size_t frames;
        bool truncated;
    };
    for (const Case& c :
         {Case{0, kClipRate, false}, Case{kClipRate, kClipRate, false}, Case{100, 100, true}}) {
        SCOPED_TRACE(c.limit);
        ClipData clip;
        ASSERT_TRUE(codec->ReadClip(clipPath, c.limit, &clip).ok);
        EXPECT_EQ(clip.samples.size(), c.frames);
        EXPECT_EQ(clip.truncated, c.truncated);
        EXPECT_DOUBLE_EQ(clip.durationSeconds, static_cast<double>(c.frames) / kClipRate);
        EXPECT_NEAR(clip.estimatedSeconds, 1.0, 0.01);
    }
    ClipData clip;
    std::atomic<bool> cancel{true};
    EXPECT_EQ(codec->ReadClip(clipPath, 0, &clip, &cancel).error, "cancelled");
    EXPECT_EQ(codec->ReadClip(clipPath.parent_path() / "nothing.wav", 0, &clip).error,
              "file not found");
    EXPECT_FALSE(codec->EncodeMp3(clipPath.parent_path() / "x.mp3", {}).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ContractTest,
    ::testing::Values(ContractCase{"ffmpeg", [](const fs::path&) { return CreateMediaCodec(); }},
                      ContractCase{"fake",
                                   [](const fs::path& clipPath) -> std::unique_ptr<MediaCodec> {
                                       ClipData clip;
                                       CreateMediaCodec()->ReadClip(clipPath, 0, &clip);
                                       auto fake = std::make_unique<test::FakeMediaCodec>();
                                       fake->AddClip(clipPath, clip.samples);
                                       return fake;
                                   }}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zuvio
