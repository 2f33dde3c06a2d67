#pragma once
// The piano page: the toolbar with the song library, play/pause, practice, speed and key
// settings; the computer keys as piano key cells; and the piano section with the bank status,
// the song timeline and the 88-key view with its note lanes and practice panel.
//
// UI thread only. The page keeps its logic state in PianoPageState (app/piano) and its view
// state in PianoPageState::view.
//
// The session (app/session) owns the PianoPageState and wires it to the engine, the mailbox,
// MIDI input and the key dispatch; it runs PianoTick on every loop turn and leavePianoPage on
// every profile switch. The frame calls, while the window draws:
//   every frame, before drawing:         pianoFrame(ctx, page);
//   in the content area, piano shown:    drawPianoPage(ctx, page);
//   a file dropped on the window:        addSongToPianoLibrary(page, path);

#include "app/piano/piano_page_state.h"

#include <filesystem>
#include <memory>

struct ImVec2;

namespace zuvio {

struct PageContext;
class MidiKeyboardInput;

// Every frame, whichever page shows (before drawing): leaving the page stops the song,
// practice and every live note (the settings page over it stops the song and the live notes
// only); the answer of the song file chooser. The song clock and the MIDI input are not
// here: PianoTick runs them on every turn of the loop, drawn or not.
void pianoFrame(PageContext& ctx, PianoPageState& st);

// Inside pianoFrame: takes the answer of the file chooser that "Thêm EOP / MIDI" opened
// (polling it lets the chooser run) and adds the chosen song to the library.
void takeSongFileAnswer(PianoPageState& st);

// The whole page, inside the content area.
void drawPianoPage(PageContext& ctx, PianoPageState& st);

// The parts, for a page header or board that places them itself.
void drawPianoToolbar(PageContext& ctx, PianoPageState& st, float buttonWidth, float rowHeight,
                      float step, float scale);
void drawPianoKeyCell(PageContext& ctx, PianoPageState& st, int index, ImVec2 position, ImVec2 size,
                      float scale);
void drawPianoLibraryPopup(PageContext& ctx, PianoPageState& st);
// The "##pianoKeyboard" button (the chosen keyboard's name) and its "##pianoKeyboardDevices"
// chooser popup; drawn last in the toolbar row.
void drawPianoKeyboardChooser(PageContext& ctx, ImVec2 size);
void drawPianoSection(PageContext& ctx, PianoPageState& st);
void drawPianoTimeline(PageContext& ctx, PianoPageState& st);
void drawPiano88(PageContext& ctx, PianoPageState& st);

} // namespace zuvio
