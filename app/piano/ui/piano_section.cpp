// The piano section below the board: the bank status, the song timeline with scrubbing, and
// the 88-key view with its note lanes, strike line and practice panel.

#include "app/piano/piano_engine.h"
#include "app/piano/ui/piano_colors.h"
#include "app/piano/ui/piano_page.h"
#include "app/soundboard/ui/page_context.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zuvio {

namespace {

// Colours for one key: held by the user, sounding from the song, idle black, idle white, and
// outline.
struct KeyPalette {
    ImU32 held, sounding, blackIdle, whiteIdle, outline;
};

// Colorful derives every colour from the note's pitch class, while Simple and Normal are fixed.
// Normal breaks to the return below, which also serves any other value.
KeyPalette PaletteFor(KeyboardTheme theme, int note) {
    switch (theme) {
    case KeyboardTheme::Simple:
        return {PianoColor(0xA9C2D8), PianoColor(0xCCBFCF), PianoColor(0x26282D),
                PianoColor(0xE8EAEC), PianoColor(0x484B52, 200)};
    case KeyboardTheme::Colorful: {
        const ImU32 pc = PitchClassColor(note);
        return {pc, pc, BlendColor(PianoColor(0x1C1A2D), pc, 0.18f),
                BlendColor(PianoColor(0xF3F4F9), pc, 0.23f),
                BlendColor(PianoColor(0x363348), pc, 0.35f)};
    }
    case KeyboardTheme::Normal:
        break;
    }
    return {PianoColor(0x73D5FF), PianoColor(0xBE9DFF), PianoColor(0x1C2230), PianoColor(0xE7ECF3),
            PianoColor(0x465164, 200)};
}

// Text centred in [x0, x1] at y, shrunk from `size` (never below `minSize`) to fit.
void FittedText(ImDrawList* dl, float size, float minSize, float x0, float x1, float yCentre,
                ImU32 color, const std::string& text) {
    ImFont* font = ImGui::GetFont();
    ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0, text.c_str());
    // The room is the width less 6 px of padding, kept at least 1 so the scale below never divides
    // by zero.
    const float room = std::max(1.0f, x1 - x0 - 6);
    if (extent.x > room) {
        // Size shrinks in proportion to the overflow: 100 px of text at size 20 in 50 px of room
        // gives size 10. The minSize floor can leave the text wider than the room.
        size = std::max(minSize, size * room / extent.x);
        extent = font->CalcTextSizeA(size, 1e9f, 0, text.c_str());
    }
    dl->AddText(font, size, ImVec2((x0 + x1 - extent.x) / 2, yCentre - extent.y / 2), color,
                text.c_str());
}

} // namespace

void drawPianoSection(PageContext& ctx, PianoPageState& st) {
    // EndChild is still needed when BeginChild returns false.
    if (!ImGui::BeginChild("##pianoSection", ImVec2(0, 0), true,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::EndChild();
        return;
    }
    // While ensureLoaded reports not ready, this shows either the failure with a retry button or a
    // loading notice. The retry clears the failure so a later ensureLoaded call tries again.
    if (st.engine && !st.engine->synth.ensureLoaded()) {
        PianoSynth& synth = st.engine->synth;
        // The same texts in both languages.
        if (synth.LoadFailed()) {
            ImGui::TextUnformatted("Không nạp được bộ tiếng GeneralUser GS.");
            if (ImGui::Button("Thử nạp lại bộ tiếng##pianoRetryBank")) synth.ClearLoadFailure();
        } else {
            ImGui::TextUnformatted("Đang nạp bộ tiếng piano, bạn có thể chờ trong giây lát…");
        }
    } else if (st.engine && !st.engine->synth.LoadedBank().empty()) {
        // Which bank plays: the shipped one or a system bank found in its place.
        ImGui::TextDisabled("Bộ tiếng: %s",
                            st.engine->synth.LoadedBank().filename().string().c_str());
    }
    drawPianoTimeline(ctx, st);
    ImGui::Spacing();
    drawPiano88(ctx, st);
    ImGui::EndChild();
}

void drawPianoTimeline(PageContext& ctx, PianoPageState& st) {
    (void)ctx;
    if (!st.song.name.empty()) {
        ImGui::TextUnformatted(st.song.name.c_str());
        if (!st.message.empty()) ImGui::SameLine();
    }
    if (!st.message.empty()) ImGui::TextUnformatted(st.message.c_str());
    const bool haveEvents = !st.song.events.empty();
    // Both values are in seconds, and the position is capped at the song length so the slider
    // never starts beyond its range.
    const float lastSeconds = static_cast<float>(SongLengthMs(st) / 1000.0);
    float value = static_cast<float>(std::min(st.position, SongLengthMs(st)) / 1000.0);
    // Scrubbing is disabled without events or during practice.
    ImGui::BeginDisabled(!haveEvents || st.practiceOn);
    ImGui::SetNextItemWidth(-1);
    const bool changed = ImGui::SliderFloat("##timeline", &value, 0.0f, lastSeconds, "%.2f giây",
                                            ImGuiSliderFlags_AlwaysClamp);
    const bool active = ImGui::IsItemActive();
    ImGui::EndDisabled();
    PianoViewState& view = st.view;
    // On the first active frame, the playing and paused flags are remembered, then playback is
    // paused and silenced so dragging does not play notes.
    if (active && !view.scrubbing) {
        view.scrubbing = true;
        view.scrubWasPlaying = st.playing;
        view.scrubWasPaused = st.paused;
        if (st.playing) {
            st.playing = false;
            st.paused = true;
            silenceSong(st);
        }
    }
    if (view.scrubbing) {
        // While dragging, only the position moves; nothing seeks each frame.
        if (changed) st.position = value * 1000.0;
        // On release the earlier playing and paused flags come back, and a single seek goes to the
        // final value.
        if (!active) {
            view.scrubbing = false;
            st.playing = view.scrubWasPlaying;
            st.paused = view.scrubWasPaused;
            seekSong(st, value * 1000.0);
        }
    } else if (changed) {
        // A change made without a drag in progress seeks at once.
        seekSong(st, value * 1000.0);
    }
}

void drawPiano88(PageContext& ctx, PianoPageState& st) {
    const KeyboardTheme theme = ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // W is at least 52 so each white key gets at least 1 px; a is the width of one white key, so W
    // = 1040 gives a = 20.
    const float W = std::max(avail.x, 52.0f);
    const float a = W / 52.0f;
    // b is the total height, 120–417. c is the key height, 28% of b kept within 42–115, and Z is
    // the lane panel above, less an 8 px gap. With avail.y = 300, c = 84 and Z = 208.
    const float b = std::clamp(avail.y, 120.0f, 417.0f);
    const float c = std::clamp(0.28f * b, 42.0f, 115.0f);
    const float Z = b - c - 8;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // One invisible button covers the panel and the keys; mouse hits are tested only in the key
    // strip.
    ImGui::InvisibleButton("##piano88", ImVec2(W, b));
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = origin.x, top = origin.y, keyTop = top + b - c;

    // Key geometry: 52 white keys from A0 (21) to C8 (108).
    struct KeyRect {
        float x0, x1, y1;
        bool black;
    };
    // The array is indexed by MIDI note, and only 21–108 are filled.
    KeyRect rects[128] = {};
    int whites = 0;
    for (int n = 21; n <= 108; ++n) {
        if (IsBlackNote(n)) {
            // A black key is 0.62a wide, centred on the edge between the previous white key and
            // the next, and 62% of the key height; it does not advance the white count.
            const float x = left + whites * a - 0.31f * a;
            rects[n] = {x, x + 0.62f * a - 1, keyTop + 0.62f * c, true};
        } else {
            // White keys leave a 1 px gap on the right.
            rects[n] = {left + whites * a, left + (whites + 1) * a - 1, keyTop + c, false};
            ++whites;
        }
    }
    // 2. The mouse: black keys first.
    int mouse = -1;
    if (held) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        if (m.y >= keyTop && m.y <= keyTop + c) {
            // Black keys are tested first because they overlap the whites, and their y1 limits
            // hits to the upper 62%; the search stops at the first hit.
            for (int pass = 0; pass < 2 && mouse < 0; ++pass)
                for (int n = 21; n <= 108; ++n) {
                    const KeyRect& r = rects[n];
                    if (r.black != (pass == 0)) continue;
                    if (m.x >= r.x0 && m.x <= r.x1 && m.y <= r.y1) {
                        mouse = n;
                        break;
                    }
                }
        }
    }
    // Only changes are forwarded; -1 means no key is under the mouse.
    if (mouse != st.mouseNote) setPianoMouseNote(st, mouse);

    // 3. The lane panel.
    const bool practice = st.practiceOn;
    // Practice uses its own clock; otherwise the song position is used, with negatives clamped to
    // 0.
    const double t = practice ? st.practiceTime : std::max(0.0, st.position);
    const float panelRight = left + W;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(panelRight, top + Z), PianoColor(0x111725), 4);
    dl->AddRect(ImVec2(left, top), ImVec2(panelRight, top + Z), PianoColor(0x3F4F69, 190), 4);
    // In practice the strike line sits at 33% of the width, capped at 220 px, leaving room for the
    // panel, and the lanes start 12 px further right; otherwise it sits at 18%.
    const float xs = left + (practice ? std::min(220.0f, 0.33f * W) : 0.18f * W);
    const float x0 = practice ? xs + 12 : xs;
    // p is pixels per second, so that three seconds fit between x0 and 18 px short of the right
    // edge; it is never below 1.
    const float p = std::max(1.0f, (panelRight - x0 - 18) / 3);
    // Practice reserves 28 px at the top for the panel headings.
    const float laneTop = practice ? 28.0f : 4.0f;
    const float L = (Z - laneTop - 6) / 5;
    // Blocks leave a gap under them of 20% of a lane, at most 7 px.
    const float blockH = L - std::min(0.2f * L, 7.0f);

    // 4-5. Notes into five lanes.
    const auto& events = st.song.events;
    std::size_t first = 0;
    bool showNotes = true;
    if (practice) {
        // The lanes show what comes after the step; the step itself is in the panel.
        first = st.practiceIndex;
        // The lanes stay empty while no step is active.
        showNotes = st.stepActive;
    } else {
        // The search starts one minute before t and needs events sorted by time for lower_bound.
        const double from = t - 60000;
        first = static_cast<std::size_t>(
            std::lower_bound(events.begin(), events.end(), from,
                             [](const PianoSongEvent& e, double v) { return e.time < v; }) -
            events.begin());
    }
    // Each entry holds the right edge of the last block placed in that lane; -1e9 marks an empty
    // lane.
    float laneEnd[5];
    std::fill(laneEnd, laneEnd + 5, -1e9f);
    int shown = 0;
    dl->PushClipRect(ImVec2(left, top), ImVec2(panelRight, top + Z), true);
    // At most 512 blocks are placed per frame.
    for (std::size_t i = first; showNotes && i < events.size() && shown < 512; ++i) {
        const PianoSongEvent& e = events[i];
        // The loop stops at the first event more than 3 s ahead, which relies on time order.
        if (e.time > t + 3000) break;
        // Only note-ons with non-zero velocity, outside channel index 9, with notes below 128,
        // become blocks.
        if ((e.status & 0xF0) != 0x90 || e.data2 == 0 || (e.status & 0x0F) == 9 || e.data1 >= 128)
            continue;
        // A zero duration is drawn as 120 ms.
        const double duration = e.duration == 0 ? 120.0 : e.duration;
        // Practice skips events whose shared field is non-zero; otherwise notes that ended by t
        // are skipped.
        if (practice ? e.shared != 0 : !(t < e.time + duration)) continue;
        ++shown;
        // x is measured from the strike line: a note 1.5 s ahead at p = 300 sits 450 px right of
        // x0.
        const float bx = x0 + static_cast<float>((e.time - t) / 1000.0) * p;
        // Blocks are at least 45 px wide so a label fits.
        const float bw = std::max(45.0f, static_cast<float>(duration / 1000.0) * p);
        int lane = -1;
        // The block takes the first lane whose last block ended at least 5 px before it; a note
        // with no free lane is not drawn.
        for (int l = 0; l < 5 && lane < 0; ++l)
            if (laneEnd[l] <= bx - 5) lane = l;
        if (lane < 0) continue;
        laneEnd[lane] = bx + bw;
        const float by = top + laneTop + lane * L;
        // The block is clipped to the panel, and one wholly outside is skipped.
        const float bx1 = std::min(bx + bw, panelRight - 1);
        const float bx0 = std::max(bx, left + 1);
        if (bx1 <= bx0) continue;
        const bool black = IsBlackNote(e.data1);
        const ImU32 outline = theme == KeyboardTheme::Simple
                                  ? PianoColor(black ? 0xDECA9A : 0xAEC8E2)
                                  : PianoColor(black ? 0xFFE287 : 0x64DCFF);
        dl->AddRectFilled(ImVec2(bx0, by), ImVec2(bx1, by + blockH), PianoColor(0x1B293C), 5);
        dl->AddRect(ImVec2(bx0, by), ImVec2(bx1, by + blockH), outline, 5);
        FittedText(dl, 20, 10, bx0, bx1, by + blockH / 2, PianoColor(0xF5F8FF),
                   keyLabel(st, e.data1, e.sourceKey, false));
    }
    // A separator runs under each lane.
    for (int l = 0; l < 5; ++l) {
        const float y = top + laneTop + (l + 1) * L;
        dl->AddLine(ImVec2(left, y), ImVec2(panelRight, y), PianoColor(0x355656, 100));
    }
    dl->PopClipRect();

    // 6. Strike line.
    dl->AddLine(ImVec2(xs, top + 2), ImVec2(xs, top + Z - 2), PianoColor(0xFF3643), 3);
    // The "ĐÁNH" mark at 9 px shows only outside practice.
    if (!practice)
        dl->AddText(ImGui::GetFont(), 9, ImVec2(xs + 4, top + 3), PianoColor(0xFF6970), "ĐÁNH");

    // 7. Practice panel.
    if (practice) {
        // Drawn after the lanes, the panel covers any block left of the strike line.
        dl->AddRectFilled(ImVec2(left, top), ImVec2(xs, top + Z), PianoColor(0x192235));
        dl->AddText(ImGui::GetFont(), 14, ImVec2(left + 10, top + 6), PianoColor(0xF2F7FF),
                    "Bấm ngay");
        dl->AddText(ImGui::GetFont(), 14, ImVec2(x0, top + 6), PianoColor(0xA1B5D1), "Sắp tới");
        std::vector<int> waiting;
        // Waiting notes are the expected ones not yet pressed, in rising note order.
        for (int n = 0; n < 128; ++n)
            if (st.expected[n] && !st.pressed[n]) waiting.push_back(n);
        const std::uint64_t now = st.Now();
        float shake = 0;
        // While the wrong-key deadline is ahead, the tiles shake with a sine offset of up to 5 px
        // and the warning shows.
        if (st.wrongKeyDeadline > now) {
            const double since =
                static_cast<double>(now) - static_cast<double>(st.wrongKeyDeadline) + 240;
            shake = 5.0f * static_cast<float>(std::sin(since * 0.09));
            dl->AddText(ImGui::GetFont(), 13, ImVec2(panelRight - 105, top + 6),
                        PianoColor(0xFF5F69), "Sai phím!");
        }
        if (!waiting.empty()) {
            // Columns = ceil(count / 5), filled top to bottom: note i goes to column i/5, row i%5.
            // Seven notes give two columns, the last two in rows 0–1 of the second.
            const int columns = static_cast<int>((waiting.size() + 4) / 5);
            const float colW = (xs - left - 14) / columns;
            const float rowH = (Z - laneTop - 6) / 5;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                const int col = static_cast<int>(i / 5), row = static_cast<int>(i % 5);
                const float bx0 = left + 7 + col * colW + shake;
                const float by0 = top + laneTop + row * rowH;
                const ImVec2 b0(bx0 + 2, by0 + 2), b1(bx0 + colW - 2, by0 + rowH - 2);
                const int n = waiting[i];
                const ImU32 outline = IsBlackNote(n) ? PianoColor(0xFFE287) : PianoColor(0x64DCFF);
                dl->AddRectFilled(b0, b1, PianoColor(0x2E4663), 5);
                dl->AddRect(b0, b1, outline, 5, 0, 2);
                FittedText(dl, 25, 10, b0.x, b1.x, (b0.y + b1.y) / 2, PianoColor(0xF5F8FF),
                           keyLabel(st, n, 0, true));
            }
        }
    }

    // 8. Keys: white first, then black.
    for (int pass = 0; pass < 2; ++pass) {
        // White keys are drawn in the first pass so black keys paint over them.
        for (int n = 21; n <= 108; ++n) {
            const KeyRect& r = rects[n];
            if (r.black != (pass == 1)) continue;
            const KeyPalette pal = PaletteFor(theme, n);
            // User input wins over song highlight, which wins over the idle colours.
            const bool userHeld = st.userSounding[0][n] || st.userSounding[1][n] ||
                                  st.builtinDown[n] || st.mouseNote == n;
            const bool sounding = st.songHighlight[0][n] || st.songHighlight[1][n];
            const bool expecting = practice && st.expected[n] && !st.pressed[n];
            const ImU32 fill = userHeld   ? pal.held
                               : sounding ? pal.sounding
                               : r.black  ? pal.blackIdle
                                          : pal.whiteIdle;
            dl->AddRectFilled(ImVec2(r.x0, keyTop), ImVec2(r.x1, r.y1), fill, 3);
            if (expecting)
                dl->AddRect(ImVec2(r.x0, keyTop), ImVec2(r.x1, r.y1), PianoColor(0xFFA05A), 3, 0,
                            2);
            else
                dl->AddRect(ImVec2(r.x0, keyTop), ImVec2(r.x1, r.y1), pal.outline, 3);
            // Every key is labelled when keys are at least 14 px wide; otherwise only C notes and
            // active keys are.
            if (a >= 14 || n % 12 == 0 || userHeld || sounding || expecting) {
                const bool idleBlack = r.black && !userHeld && !sounding;
                // Text size is 0.48a within 8–13, fitted in the key widened by 4 px on each side
                // and centred 13 px above its bottom.
                FittedText(dl, std::clamp(0.48f * a, 8.0f, 13.0f), 8.0f, r.x0 - 4, r.x1 + 4,
                           r.y1 - 13, PianoColor(idleBlack ? 0xDCE7F5 : 0x18273D),
                           PianoNoteName(n));
            }
        }
    }
}

} // namespace zuvio
