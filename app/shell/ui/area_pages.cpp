#include "app/shell/ui/area_pages.h"

#include "app/piano/piano_engine.h"
#include "app/piano/piano_key_map.h"
#include "app/piano/ui/piano_page.h"
#include "app/shell/ui/audio_services.h"
#include "app/shell/ui/key_services.h"
#include "app/soundboard/ui/main_frame.h"
#include "platform/midi/midi_keyboards.h"

namespace zuvio {

AreaPages::AreaPages() = default;
AreaPages::~AreaPages() = default;

void ConnectAreaPages(AreaPages& pages, AudioServices& audio, KeyServices& keys, UiMailbox& mailbox,
                      const Preferences& prefs, MainFrameState& frame) {
    pages.piano = std::make_unique<PianoPageState>();
    PianoPageState& piano = *pages.piano;
    ConnectPianoPage(piano, audio.piano.get(), &mailbox, CreateMidiKeyboardInput(),
                     prefs.pianoEopKeys);
    piano.keyboardSwitch = &keys.input.shortcuts.switches.keyboard;

    KeyDispatchHooks& kh = keys.input.shortcuts.hooks();
    kh.pianoHasKey = [](uint8_t vk) { return FindPianoKey(vk) >= 0; };
    kh.pianoKey = [&piano](uint8_t vk, bool down) { pianoKeyInput(piano, vk, down); };
    kh.resetPianoInput = [&piano] { resetPianoInput(piano); };

    frame.hooks.drawPiano = [&piano](PageContext& ctx) { drawPianoPage(ctx, piano); };
    frame.hooks.pagesSwitched = [&piano](PageContext&, const PageSwitch& sw) {
        if (sw.leftPiano) leavePianoPage(piano);
    };
}

bool RunAreaPages(AreaPages& pages, PageContext& ctx) {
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
}

} // namespace zuvio
