#pragma once
// The pages of other areas the frame shows: the DJ page (the board with the decks' section and
// pads) and the piano page, with the piano's per-frame clock, dropped songs and focus handling.
// Their logic lives in the session (the decks, the piano's model); this keeps only their view
// state. The program owns one AreaPages for the life of the window. UI thread only.

#include "app/dj/ui/dj_page.h"
#include "app/soundboard/ui/main_frame.h"

#include <filesystem>

namespace zuvio {

class Session;

class AreaPages final : public AreaViews {
  public:
    // The board's state receives the DJ page's drawing.
    AreaPages(Session& session, SoundboardPageState& board);

    void DrawDj(PageContext& ctx) override;
    void DrawPiano(PageContext& ctx) override;

    // Every frame before drawing: the piano's song clock, MIDI input and leaving rules. True
    // while a page that moves by itself shows (the piano's song and keys).
    bool Frame(PageContext& ctx);
    // A file dropped on the window: a song when the piano page shows. False: not taken.
    bool Drop(const std::filesystem::path& path);
    // The window lost the focus: held piano keys are let go.
    void FocusLost();

  private:
    Session& session_;
    SoundboardPageState& board_;
    DjPageState djPage_;
    DjBoardExtension djBoard_{djPage_};
};

} // namespace zuvio
