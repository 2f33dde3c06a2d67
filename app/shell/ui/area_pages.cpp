#include "app/shell/ui/area_pages.h"

#include "app/dj/dj_decks.h"
#include "app/dj/dj_hooks.h"
#include "app/dj/ui/dj_page.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_key_map.h"
#include "app/piano/ui/piano_page.h"
#include "app/shell/ui/audio_services.h"
#include "app/shell/ui/key_services.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/ui/main_frame.h"
#include "foundation/uptime.h"
#include "platform/midi/midi_keyboards.h"

#include <imgui.h>

namespace zuvio {

AreaPages::AreaPages() = default;
AreaPages::~AreaPages() = default;

void ConnectAreaPages(AreaPages& pages, AudioServices& audio, KeyServices& keys, UiMailbox& mailbox,
                      const Preferences& prefs, MainFrameState& frame) {
    SoundboardSwitches& switches = keys.input.shortcuts.switches;
    KeyDispatchHooks& kh = keys.input.shortcuts.hooks();
    if (audio.slots && audio.operations) {
        pages.dj = std::make_unique<DjDecks>(*audio.slots, "memes_data",
                                             [&switches] { return switches.autoStop; });
        DjDecks& dj = *pages.dj;
        dj.loadDjFiles();
        pages.djPage = std::make_unique<DjPageState>();
        DjPageState& djPage = *pages.djPage;
        Shortcuts& shortcuts = keys.input.shortcuts;
        djPage.bindingFor = [&shortcuts](int row) { return shortcuts.bindingFor(row); };

        SlotOperationHooks hooks = audio.operations->Hooks();
        FillDjHooks(hooks, dj, [] { return UptimeMs(); });
        hooks.userAutoStop = [&switches] { return switches.autoStop; };
        audio.operations->SetHooks(std::move(hooks));

        // The DJ controller sees numeric-pad Enter as its own key. Its held "+" and "-" repeat
        // through repeatHeldPads (RunAreaPageKeys), so djRepeatKey stays unset.
        kh.djNumpadKey = [&dj](uint8_t vk, bool down) {
            return dj.djNumpadKey(vk, down, UptimeMs());
        };
        kh.djNumpadMode = [&dj] { return dj.Shown() && dj.NumpadMode(); };
        kh.rewindPlaying = [&dj] { dj.rewindPlaying(); };

        SoundboardPageHooks& board = frame.soundboard.hooks;
        board.rewindSeconds = [&dj] { return dj.rewindSeconds; };
        board.rewindPlaying = [&dj] { dj.rewindPlaying(); };
        board.editRewindInterval = [&djPage] { openRewindIntervalEditor(djPage); };
        board.djPad = [](PageContext& ctx, uint32_t vk, float width, float height) {
            return drawDjPad(ctx, vk, ImVec2(width, height));
        };
        // The section draws the rewind interval editor too.
        board.djSection = [&djPage](PageContext& ctx, float width) {
            drawDjSection(ctx, djPage, width);
        };
        SoundboardPageState& boardState = frame.soundboard;
        frame.hooks.drawDj = [&boardState](PageContext& ctx) {
            drawSoundboardPage(ctx, boardState);
        };
    }

    pages.piano = std::make_unique<PianoPageState>();
    PianoPageState& piano = *pages.piano;
    ConnectPianoPage(piano, audio.piano.get(), &mailbox, CreateMidiKeyboardInput(),
                     prefs.pianoEopKeys);
    piano.keyboardSwitch = &switches.keyboard;

    kh.pianoHasKey = [](uint8_t vk) { return FindPianoKey(vk) >= 0; };
    kh.pianoKey = [&piano](uint8_t vk, bool down) { pianoKeyInput(piano, vk, down); };
    kh.resetPianoInput = [&piano] { resetPianoInput(piano); };

    frame.hooks.drawPiano = [&piano](PageContext& ctx) { drawPianoPage(ctx, piano); };
    frame.hooks.pagesSwitched = [&piano](PageContext&, const PageSwitch& sw) {
        if (sw.leftPiano) leavePianoPage(piano);
    };
}

uint64_t RunAreaPageKeys(AreaPages& pages, KeyServices& keys, uint64_t now) {
    uint64_t next = keys.input.shortcuts.nextRepeatAt();
    if (pages.dj) {
        pages.dj->repeatHeldPads(now, keys.input.shortcuts.switches.keyboard);
        const uint64_t pad = pages.dj->NextPadRepeatAt();
        if (pad != 0 && (next == 0 || pad < next)) next = pad;
    }
    return next;
}

bool RunAreaPages(AreaPages& pages, PageContext& ctx) {
    if (pages.dj) syncDjPage(ctx);
    if (!pages.piano) return false;
    pianoFrame(ctx, *pages.piano);
    return pages.piano->pageShown;
}

bool DropOnAreaPages(AreaPages& pages, const Navigation& nav, const std::filesystem::path& path) {
    if (!pages.piano || !nav.pianoShown || nav.settingsShown) return false;
    addSongToPianoLibrary(*pages.piano, path);
    return true;
}

void AreaPagesFocusLost(AreaPages& pages) {
    if (pages.piano) resetPianoInput(*pages.piano);
}

void StopAreaPages(AreaPages& pages) {
    if (pages.piano) leavePianoPage(*pages.piano);
    pages.piano.reset(); // joins its song worker while the engine still exists
    pages.djPage.reset();
    // The slot operations still hold hooks into the decks: they go first (StopAudioServices),
    // so the decks stay until the program's end.
}

} // namespace zuvio
