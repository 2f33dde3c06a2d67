// FFmpeg implementation of app/audio/media_codec.h (libavformat, libavcodec, libswresample).
// Implemented: the best audio track of any regular local file FFmpeg demuxes (audio files and video
// containers), channels averaged to mono, resampled to 48 kHz 16-bit in bounded chunks, the
// 600 s cap and preview limits, cancelling (also inside blocking reads); MP3 writing through
// libmp3lame at a constant 128 kbit/s with a temporary file renamed into place.
// Not implemented: network or other protocols (local files only), choosing among several
// audio tracks, tags and cover art, noticing a file cut inside its audio (the part before
// the cut is kept, as players do).

#include "platform/media/media_codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zuvio {

namespace {

// [SECTION] Helpers

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string ErrnoText(int error) {
    char text[128] = {};
    // The GNU strerror_r returns its text, which may not be `text`.
    return strerror_r(error, text, sizeof text);
}

MediaResult Fail(std::string error) {
    return {false, std::move(error)};
}

// Owns one FFmpeg object freed through a T** function (which also nulls the pointer).
template <typename T, void (*Free)(T**)> struct Owned {
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* value) : p(value) {}
    ~Owned() {
        if (p) Free(&p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return p; }
};
using InputOwner = Owned<AVFormatContext, avformat_close_input>;
using CodecOwner = Owned<AVCodecContext, avcodec_free_context>;
using PacketOwner = Owned<AVPacket, av_packet_free>;
using FrameOwner = Owned<AVFrame, av_frame_free>;
using ResamplerOwner = Owned<SwrContext, swr_free>;

// An output context with its file, closed before the context is freed.
struct OutputOwner {
    AVFormatContext* p = nullptr;
    ~OutputOwner() {
        if (!p) return;
        if (p->pb) avio_closep(&p->pb);
        avformat_free_context(p);
    }
    AVFormatContext* operator->() const { return p; }
};

// "file:" keeps a path such as "concat:a|b" or "http:x" from naming another protocol.
std::string FileUrl(const std::filesystem::path& path) {
    return "file:" + path.string();
}

bool IsCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// [SECTION] Reading

class ClipReader {
  public:
    ClipReader(uint64_t limitFrames, const std::atomic<bool>* cancel)
        : limit_(limitFrames == 0 || limitFrames > kMaxClipFrames ? kMaxClipFrames : limitFrames),
          cancel_(cancel) {}

    MediaResult Read(const std::filesystem::path& path, ClipData* out);

  private:
    enum class Step { Go, Done, Fail };

    static int Interrupt(void* self) {
        return IsCancelled(static_cast<ClipReader*>(self)->cancel_) ? 1 : 0;
    }
    Step Failed(std::string error) {
        error_ = std::move(error);
        return Step::Fail;
    }
    Step Cancelled() { return Failed("cancelled"); }
    // One more frame than the limit tells a cut preview from a file of exactly that length.
    bool Full() const { return clip_.samples.size() > limit_; }

    Step Open(const std::filesystem::path& path);
    Step DecodeAll();
    Step Decode(const AVPacket* packet);
    Step ReceiveFrames();
    Step ConvertFrame(const AVFrame* frame);
    Step Configure(const AVFrame* frame);
    Step Convert(const uint8_t** in, int inFrames);
    Step FlushResampler();

    const uint64_t limit_;
    const std::atomic<bool>* cancel_;
    ClipData clip_;
    std::string error_;
    int badPackets_ = 0;

    InputOwner input_;
    CodecOwner decoder_;
    PacketOwner packet_;
    FrameOwner frame_;
    ResamplerOwner resampler_;
    int streamIndex_ = -1;
    // The input the resampler was set up for; a change mid-stream rebuilds it.
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
    int sliceFrames_ = 0; // input frames whose output fits one chunk
    std::vector<const uint8_t*> planes_;
};

MediaResult ClipReader::Read(const std::filesystem::path& path, ClipData* out) {
    Step step = Open(path);
    if (step == Step::Go) step = DecodeAll();
    av_channel_layout_uninit(&inLayout_);
    if (step == Step::Fail) return Fail(error_);
    if (clip_.samples.empty()) return Fail(badPackets_ > 0 ? "damaged audio data" : "no audio");

    auto& samples = clip_.samples;
    if (samples.size() > limit_) {
        clip_.truncated = true;
        samples.resize(limit_);
    }
    if (samples.capacity() > samples.size() + samples.size() / 10) samples.shrink_to_fit();
    clip_.durationSeconds = static_cast<double>(samples.size()) / kClipRate;
    *out = std::move(clip_);
    return {true, {}};
}

// A FIFO would block the open until a writer comes, and a device (/dev/zero) would be read
// forever: clips are regular files (or links to one). The check opens without blocking, so
// it cannot hang on a FIFO itself.
std::string NotARegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? "file not found" : "cannot open: " + ErrnoText(errno);
    struct stat info {};
    const int rc = ::fstat(fd, &info);
    const int error = errno;
    ::close(fd);
    if (rc != 0) return "cannot open: " + ErrnoText(error);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return {};
}

ClipReader::Step ClipReader::Open(const std::filesystem::path& path) {
    if (std::string why = NotARegularFile(path); !why.empty()) return Failed(std::move(why));
    input_.p = avformat_alloc_context();
    if (!input_.p) return Failed("out of memory");
    input_->interrupt_callback = {&ClipReader::Interrupt, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure avformat_open_input frees the context and nulls the pointer.
    int rc = avformat_open_input(&input_.p, FileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (IsCancelled(cancel_)) return Cancelled();
    if (rc == AVERROR(ENOENT)) return Failed("file not found");
    if (rc == AVERROR_INVALIDDATA) return Failed("unknown or damaged file");
    if (rc < 0) return Failed("cannot open: " + AvErrorText(rc));

    // Without stream info some containers (MPEG-TS, raw AAC) lack the sample rate; a failure
    // here is not final, the decoder may still learn it from the packets.
    avformat_find_stream_info(input_.p, nullptr);
    if (IsCancelled(cancel_)) return Cancelled();

    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(input_.p, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (rc == AVERROR_STREAM_NOT_FOUND) return Failed("no audio track");
    if (rc < 0 || !codec) return Failed("unsupported audio format");
    streamIndex_ = rc;
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        input_->streams[i]->discard =
            static_cast<int>(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVStream* stream = input_->streams[streamIndex_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        clip_.estimatedSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0)
        clip_.estimatedSeconds = static_cast<double>(input_->duration) / AV_TIME_BASE;
    // One allocation for the usual case; a wrong estimate costs a regrowth or a shrink.
    const double expected = clip_.estimatedSeconds * kClipRate * 1.01 + kDecodeChunkFrames;
    clip_.samples.reserve(
        static_cast<size_t>(std::min(expected, static_cast<double>(limit_ + kDecodeChunkFrames))));

    decoder_.p = avcodec_alloc_context3(codec);
    if (!decoder_.p) return Failed("out of memory");
    if (avcodec_parameters_to_context(decoder_.p, stream->codecpar) < 0)
        return Failed("unsupported audio format");
    decoder_->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder_.p, codec, nullptr) < 0) return Failed("unsupported audio format");
    return Step::Go;
}

ClipReader::Step ClipReader::DecodeAll() {
    packet_.p = av_packet_alloc();
    frame_.p = av_frame_alloc();
    if (!packet_.p || !frame_.p) return Failed("out of memory");
    // A read error past the start (a cut-off file) ends the input like the end of the file.
    while (av_read_frame(input_.p, packet_.p) >= 0) {
        const Step step = packet_->stream_index == streamIndex_ ? Decode(packet_.p) : Step::Go;
        av_packet_unref(packet_.p);
        if (step != Step::Go) return step;
        if (IsCancelled(cancel_)) return Cancelled();
    }
    if (IsCancelled(cancel_)) return Cancelled();
    const Step step = Decode(nullptr);
    if (step == Step::Fail) return step;
    return FlushResampler();
}

// Sends one packet (nullptr: the end of the input) and converts the frames that come out.
// A damaged packet is dropped and decoding goes on, as players do: decoders report damage
// with many codes (AAC says "patch welcome"), so only running out of memory is final.
ClipReader::Step ClipReader::Decode(const AVPacket* packet) {
    int rc = avcodec_send_packet(decoder_.p, packet);
    if (rc == AVERROR(EAGAIN)) {
        // Frames left behind by a damaged packet come out first.
        const Step step = ReceiveFrames();
        if (step != Step::Go) return step;
        rc = avcodec_send_packet(decoder_.p, packet);
    }
    if (rc == AVERROR(ENOMEM)) return Failed("out of memory");
    if (rc < 0 && rc != AVERROR_EOF) ++badPackets_;
    return ReceiveFrames();
}

ClipReader::Step ClipReader::ReceiveFrames() {
    for (;;) {
        const int rc = avcodec_receive_frame(decoder_.p, frame_.p);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Step::Go;
        if (rc == AVERROR(ENOMEM)) return Failed("out of memory");
        if (rc < 0) {
            ++badPackets_; // the rest of this packet is lost
            return Step::Go;
        }
        const Step step = ConvertFrame(frame_.p);
        av_frame_unref(frame_.p);
        if (step != Step::Go) return step;
    }
}

ClipReader::Step ClipReader::ConvertFrame(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return Step::Go;
    if (!resampler_.p || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
        frame->ch_layout.nb_channels != inLayout_.nb_channels) {
        Step step = FlushResampler();
        if (step != Step::Go) return step;
        step = Configure(frame);
        if (step != Step::Go) return step;
    }
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int stride = av_get_bytes_per_sample(format) * (planar ? 1 : channels);

    // A long frame (FLAC blocks, PCM packets) goes through in slices, so each conversion
    // writes at most one chunk and the resampler never buffers the rest.
    for (int done = 0; done < frame->nb_samples;) {
        if (IsCancelled(cancel_)) return Cancelled();
        const int count = std::min(frame->nb_samples - done, sliceFrames_);
        for (size_t c = 0; c < planes_.size(); ++c)
            planes_[c] = frame->extended_data[c] + static_cast<ptrdiff_t>(done) * stride;
        Step step = Convert(planes_.data(), count);
        if (step != Step::Go) return step;
        done += count;
        if (Full()) return Step::Done;
    }
    return Step::Go;
}

ClipReader::Step ClipReader::Configure(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->sample_rate <= 0) return Failed("damaged audio data");
    av_channel_layout_uninit(&inLayout_);
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout_, channels);
    else if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0)
        return Failed("out of memory");
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);

    swr_free(&resampler_.p);
    int rc = swr_alloc_set_opts2(&resampler_.p, &mono, AV_SAMPLE_FMT_S16, kClipRate, &inLayout_,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                 nullptr);
    if (rc < 0) return Failed("unsupported audio format");
    // Mono is the plain mean of the channels. FFmpeg's own down-mix weights them (centre and
    // surround at -3 dB) and would make a stereo clip quieter than either side alone.
    std::vector<double> matrix(static_cast<size_t>(channels), 1.0 / channels);
    if (swr_set_matrix(resampler_.p, matrix.data(), channels) < 0 || swr_init(resampler_.p) < 0)
        return Failed("unsupported audio format");

    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    planes_.assign(planar ? static_cast<size_t>(channels) : 1, nullptr);
    // Half a chunk of output per slice leaves room for the resampler's delay.
    const int64_t slice = int64_t{kDecodeChunkFrames} / 2 * frame->sample_rate / kClipRate;
    sliceFrames_ = static_cast<int>(std::clamp<int64_t>(slice, 1, kDecodeChunkFrames * 64));
    return Step::Go;
}

// Appends what the resampler gives for `inFrames` input frames; in == nullptr drains it at
// the end of the input.
ClipReader::Step ClipReader::Convert(const uint8_t** in, int inFrames) {
    auto& samples = clip_.samples;
    for (;;) {
        const size_t at = samples.size();
        samples.resize(at + kDecodeChunkFrames);
        uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int got = swr_convert(resampler_.p, &out, kDecodeChunkFrames, in, inFrames);
        samples.resize(at + static_cast<size_t>(std::max(got, 0)));
        if (got < 0) return Failed("conversion failed: " + AvErrorText(got));
        // A full chunk may have left output behind: ask again without new input.
        if (got < static_cast<int>(kDecodeChunkFrames) || Full()) return Step::Go;
        if (IsCancelled(cancel_)) return Cancelled();
        inFrames = 0;
    }
}

ClipReader::Step ClipReader::FlushResampler() {
    if (!resampler_.p || Full()) return Step::Go;
    return Convert(nullptr, 0);
}

// [SECTION] Writing

// The temporary file beside the target, removed unless it was renamed into place.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Sends one frame (nullptr: the end) and writes every packet the encoder returns.
int EncodeAndWrite(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream,
                   const AVFrame* frame) {
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) return rc;
    PacketOwner packet(av_packet_alloc());
    if (!packet.p) return AVERROR(ENOMEM);
    for (;;) {
        rc = avcodec_receive_packet(encoder, packet.p);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        av_packet_rescale_ts(packet.p, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(output, packet.p); // takes the packet's data
        if (rc < 0) return rc;
    }
}

MediaResult WriteMp3(const std::string& url, std::span<const int16_t> samples) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) return Fail("no MP3 encoder");
    OutputOwner output;
    if (avformat_alloc_output_context2(&output.p, nullptr, "mp3", nullptr) < 0 || !output.p)
        return Fail("no MP3 writer");
    AVStream* stream = avformat_new_stream(output.p, nullptr);
    CodecOwner encoder(avcodec_alloc_context3(codec));
    if (!stream || !encoder.p) return Fail("out of memory");

    encoder->sample_fmt = AV_SAMPLE_FMT_S16P; // mono: the same bytes as our samples
    encoder->sample_rate = kClipRate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->bit_rate = kMp3BitRate;
    encoder->time_base = {1, static_cast<int>(kClipRate)};
    int rc = avcodec_open2(encoder.p, codec, nullptr);
    if (rc < 0) return Fail("MP3 encoder failed: " + AvErrorText(rc));
    if (avcodec_parameters_from_context(stream->codecpar, encoder.p) < 0)
        return Fail("out of memory");
    stream->time_base = encoder->time_base;

    rc = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail("cannot write: " + AvErrorText(rc));
    rc = avformat_write_header(output.p, nullptr);
    if (rc < 0) return Fail("cannot write: " + AvErrorText(rc));

    FrameOwner frame(av_frame_alloc());
    if (!frame.p) return Fail("out of memory");
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1152;
    frame->nb_samples = frameSize;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(frame.p, 0) < 0)
        return Fail("out of memory");
    const bool smallLast = codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;

    for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(frameSize)) {
        // The encoder may still hold the last frame's buffer.
        if (av_frame_make_writable(frame.p) < 0) return Fail("out of memory");
        const size_t count = std::min(samples.size() - at, static_cast<size_t>(frameSize));
        auto* dst = reinterpret_cast<int16_t*>(frame->data[0]);
        std::copy_n(samples.data() + at, count, dst);
        if (count < static_cast<size_t>(frameSize)) {
            if (smallLast)
                frame->nb_samples = static_cast<int>(count);
            else
                std::fill(dst + count, dst + frameSize, int16_t{0});
        }
        frame->pts = static_cast<int64_t>(at);
        rc = EncodeAndWrite(encoder.p, output.p, stream, frame.p);
        if (rc < 0) return Fail("cannot write: " + AvErrorText(rc));
    }
    rc = EncodeAndWrite(encoder.p, output.p, stream, nullptr);
    if (rc < 0) return Fail("cannot write: " + AvErrorText(rc));
    rc = av_write_trailer(output.p);
    if (rc < 0) return Fail("cannot write: " + AvErrorText(rc));
    // Buffered bytes reach the file only here, so a full disk may show up only now.
    avio_flush(output->pb);
    rc = output->pb->error;
    const int closed = avio_closep(&output->pb);
    if (rc < 0 || closed < 0) return Fail("cannot write: " + AvErrorText(rc < 0 ? rc : closed));
    return {true, {}};
}

// [SECTION] The codec

class FfmpegMediaCodec final : public MediaCodec {
  public:
    MediaResult ReadClip(const std::filesystem::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel) override {
        return ClipReader(limitFrames, cancel).Read(path, out);
    }

    MediaResult EncodeMp3(const std::filesystem::path& path,
                          std::span<const int16_t> samples) override {
        if (samples.empty()) return Fail("nothing to encode");
        // Hidden, unique (several writers may aim at one folder), and on the same file system
        // as the target so the rename is atomic.
        std::string name(1, '.');
        name.append(path.filename().native()).append(".XXXXXX");
        TempFile temp;
        temp.path = (path.parent_path() / name).string();
        const int fd = ::mkstemp(temp.path.data());
        if (fd < 0) {
            const int error = errno;
            temp.path.clear();
            return Fail(std::string("cannot write: ") + std::strerror(error));
        }
        ::close(fd);
        MediaResult result = WriteMp3(FileUrl(temp.path), samples);
        if (!result.ok) return result;
        // On disk before it replaces the old file, so a crash leaves one or the other.
        const int sync = ::open(temp.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (sync < 0 || ::fsync(sync) != 0) {
            const int error = errno;
            if (sync >= 0) ::close(sync);
            return Fail(std::string("cannot write: ") + std::strerror(error));
        }
        ::close(sync);
        if (::rename(temp.path.c_str(), path.c_str()) != 0)
            return Fail(std::string("cannot write: ") + std::strerror(errno));
        temp.path.clear();
        return {true, {}};
    }
};

} // namespace

std::unique_ptr<MediaCodec> CreateMediaCodec() {
    // FFmpeg's chatter about damaged files would only repeat the errors we return.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    return std::make_unique<FfmpegMediaCodec>();
}

} // namespace zuvio
