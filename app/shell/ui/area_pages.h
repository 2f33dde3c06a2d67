#pragma once
// The pages of other areas that the frame draws through its hooks: the DJ decks and page, and
// the piano page (with their key, drop and focus handling). The program owns one AreaPages for the
// life of the window; it goes before the audio services do. UI thread only.

#include <filesystem>
#include <memory>

namespace zuvio {

struct AudioServices;
struct KeyServices;
struct MainFrameState;
struct Navigation;
struct PageContext;
struct PianoPageState;
struct DjPageState;
class DjDecks;
struct Preferences;
class UiMailbox;

struct AreaPages {
    std::unique_ptr<DjDecks> dj; // the decks drive the slot set; set into every page context
    std::unique_ptr<DjPageState> djPage;
    std::unique_ptr<PianoPageState> piano;
    AreaPages();
    ~AreaPages();
};

// Once, after the audio and key services started: the page states, the frame's drawing
// hooks, the key dispatch's piano hooks and the page-switch hook.
void ConnectAreaPages(AreaPages& pages, AudioServices& audio, KeyServices& keys, UiMailbox& mailbox,
                      const Preferences& prefs, MainFrameState& frame);

// Every turn of the frame loop, drawn or not: the held DJ pads repeat. Returns the tick of the
// next repeat of a held key or pad (0: none), by which the loop must wake.
uint64_t RunAreaPageKeys(AreaPages& pages, KeyServices& keys, uint64_t now);

// Every frame before drawing: the DJ mode, song clock, MIDI input, leaving pages. True while a page
// that moves by itself shows (the piano's song and keys), so the next frame must be drawn.
bool RunAreaPages(AreaPages& pages, PageContext& ctx);

// A file dropped on the window: a song when the piano page shows. False: not taken.
bool DropOnAreaPages(AreaPages& pages, const Navigation& nav, const std::filesystem::path& path);

// The window lost the focus: held piano keys are let go.
void AreaPagesFocusLost(AreaPages& pages);

// Before the audio services stop.
void StopAreaPages(AreaPages& pages);

} // namespace zuvio
