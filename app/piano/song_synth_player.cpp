/*
 * Drives one synthesizer directly from song events. ResetSongChannels gives the 16 channels their
 * start state, ApplySongEvent maps a status byte and its data onto channel calls, and RenderSongTo
 * walks the events in vector order, rendering pieces that stop at the next event's frame so each
 * event takes effect on its own frame. After the last event it keeps rendering while voices sound,
 * up to the tail length. RenderSong gathers the pieces into one vector.
 */
#include "app/piano/song_synth_player.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

void ResetSongChannels(SoundFontSynth& synth) {
    for (int c = 0; c < 16; ++c) {
        // When the bank lacks program 0 of the wanted kind (drum kit on channel 9), the channel
        // falls back to preset index 0.
        if (!channelSetPreset(synth, c, 0, c == 9)) channelSetPresetIndex(synth, c, 0);
        channelSetVolume(synth, c, 1.0f);
        channelSetPitchWheel(synth, c, 8192);
        channelSetSustain(synth, c, false);
    }
}

void ApplySongEvent(SoundFontSynth& synth, const PianoSongEvent& e) {
    const int c = e.status & 0x0F;
    switch (e.status & 0xF0) {
    case 0x90:
        if (e.data1 < 128) {
            // A note-on with velocity 0 is handled as a note-off, as in MIDI.
            if (e.data2 > 0)
                channelNoteOn(synth, c, e.data1, e.data2 / 127.0f);
            else
                channelNoteOff(synth, c, e.data1);
        }
        break;
    case 0x80:
        if (e.data1 < 128) channelNoteOff(synth, c, e.data1);
        break;
    case 0xB0:
        if (e.data1 == 7) channelSetVolume(synth, c, std::min(e.data2, std::uint8_t{127}) / 127.0f);
        if (e.data1 == 64) channelSetSustain(synth, c, e.data2 > 63);
        break;
    case 0xC0:
        // A program missing from the bank keeps the channel's current one.
        channelSetPreset(synth, c, e.data1 & 0x7F, c == 9);
        break;
    case 0xE0:
        // 14-bit bend: data2 gives the high seven bits, data1 the low seven; data1 0 and data2 64
        // give 8192, the centre that ResetSongChannels sets.
        channelSetPitchWheel(synth, c, (e.data2 & 0x7F) * 128 + (e.data1 & 0x7F));
        break;
    default:
        break;
    }
}

void RenderSongTo(SoundFontSynth& synth, const std::vector<PianoSongEvent>& events,
                  const SongRenderOptions& options,
                  const std::function<void(const float* frames, int count)>& sink) {
    setOutput(synth, kStereoInterleaved, options.sampleRate, options.gainDB);
    setMaxVoices(synth, std::max(1, options.polyphony));
    ResetSongChannels(synth);
    const double rate = synth.outSampleRate;
    auto frameOf = [&](const PianoSongEvent& e) {
        // Event times are milliseconds: 1500 ms at 48000 Hz lands on frame 72000.
        return static_cast<std::uint64_t>(e.time * rate / 1000.0);
    };
    const std::uint64_t lastFrame = events.empty() ? 0 : frameOf(events.back());
    const auto tailFrames = static_cast<std::uint64_t>(options.tailSeconds * rate);
    float buffer[2 * kSongRenderChunkFrames];
    std::uint64_t frame = 0;
    std::size_t next = 0;
    // Ends once no events remain and either the tail past the last event has been rendered or no
    // voice sounds any more, whichever comes first.
    while (next < events.size() ||
           (frame < lastFrame + tailFrames && activeVoiceCount(synth) > 0)) {
        while (next < events.size() && frameOf(events[next]) <= frame)
            ApplySongEvent(synth, events[next++]);
        std::uint64_t until = frame + kSongRenderChunkFrames;
        if (next < events.size())
            until = std::min(until, std::max(frame + 1, frameOf(events[next])));
        const auto n = static_cast<int>(until - frame);
        std::fill(buffer, buffer + 2 * n, 0.0f);
        renderSynth(synth, buffer, n);
        sink(buffer, n);
        frame = until;
    }
}

std::vector<float> RenderSong(SoundFontSynth& synth, const std::vector<PianoSongEvent>& events,
                              const SongRenderOptions& options) {
    std::vector<float> out;
    RenderSongTo(synth, events, options, [&](const float* frames, int count) {
        out.insert(out.end(), frames, frames + 2 * count);
    });
    return out;
}

} // namespace zuvio
