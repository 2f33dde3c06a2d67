/*
 * Draws and drives the DJ and piano pages for the frame, using the session's piano model, which
 * may be absent, and the board's state. The constructor points the board's state at the DJ
 * extension held here, so that state must not outlive this object. Frame, Drop and FocusLost each
 * do nothing when the session has no piano model.
 */
#include "app/shell/ui/area_pages.h"

#include "app/piano/piano_page_state.h"
#include "app/piano/ui/piano_page.h"
#include "app/session/session.h"

namespace zuvio {

AreaPages::AreaPages(Session& session, SoundboardPageState& board)
    : session_(session), board_(board) {
    // The board's dj pointer refers to a member of this object.
    board_.dj = &djBoard_;
}

void AreaPages::DrawDj(PageContext& ctx) {
    drawSoundboardPage(ctx, board_);
}

void AreaPages::DrawPiano(PageContext& ctx) {
    if (PianoPageState* piano = session_.PianoModel()) drawPianoPage(ctx, *piano);
}

bool AreaPages::Frame(PageContext& ctx) {
    PianoPageState* piano = session_.PianoModel();
    if (!piano) return false;
    pianoFrame(ctx, *piano);
    return piano->pageShown;
}

bool AreaPages::Drop(const std::filesystem::path& path) {
    const Navigation& nav = session_.Nav();
    PianoPageState* piano = session_.PianoModel();
    // A drop is taken only while the piano page is the one in view, not while settings cover it.
    if (!piano || !nav.pianoShown || nav.settingsShown) return false;
    addSongToPianoLibrary(*piano, path);
    return true;
}

void AreaPages::FocusLost() {
    if (PianoPageState* piano = session_.PianoModel()) resetPianoInput(*piano);
}

} // namespace zuvio
