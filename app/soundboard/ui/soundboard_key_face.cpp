// Key faces of the soundboard and the three keyboard themes: Simple (flat), Normal (raised,
// blue for keys with a sound) and Colorful (every key in an animated colour).

#include "app/soundboard/ui/soundboard_page.h"

#include "app/shell/settings_files.h"
#include "app/soundboard/text_shortening.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace zuvio::soundboard_ui {

namespace {

// Per-theme look: empty, filled and playing fills for sound keys, control and stop fills for
// control keys, two text colours, corner radius and the raised style.
struct KeyPalette {
    ImVec4 empty, filled, playing, control, stop;
    ImVec4 text, textDim;
    float rounding;
    bool raised; // a lighter top edge and a darker base, like a keycap
};

// Without prefs the Normal theme is used.
KeyboardTheme ThemeOf(const PageContext& ctx) {
    return ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal;
}

// The palettes are built once as function statics. Colorful's fills are transparent because its
// keys take their colour from ColorfulFill; only its text colours, rounding and raised flag are
// used.
const KeyPalette& PaletteOf(KeyboardTheme t) {
    static const KeyPalette kSimple{{0.125f, 0.137f, 0.165f, 1},
                                    {0.200f, 0.216f, 0.259f, 1},
                                    {0.133f, 0.353f, 0.255f, 1},
                                    {0.145f, 0.157f, 0.188f, 1},
                                    {0.353f, 0.133f, 0.145f, 1},
                                    {0.92f, 0.93f, 0.95f, 1},
                                    {0.55f, 0.58f, 0.64f, 1},
                                    4.0f,
                                    false};
    static const KeyPalette kNormal{{0.098f, 0.118f, 0.157f, 1},
                                    {0.165f, 0.212f, 0.416f, 1},
                                    {0.106f, 0.420f, 0.298f, 1},
                                    {0.129f, 0.149f, 0.196f, 1},
                                    {0.420f, 0.141f, 0.165f, 1},
                                    {0.95f, 0.96f, 0.98f, 1},
                                    {0.58f, 0.61f, 0.68f, 1},
                                    7.0f,
                                    true};
    static const KeyPalette kColorful{{0, 0, 0, 0},
                                      {0, 0, 0, 0},
                                      {0, 0, 0, 0},
                                      {0, 0, 0, 0},
                                      {0, 0, 0, 0},
                                      {1.0f, 1.0f, 1.0f, 1},
                                      {0.93f, 0.95f, 0.98f, 1},
                                      8.0f,
                                      false};
    // Normal and any value not listed both fall through to kNormal.
    switch (t) {
    case KeyboardTheme::Simple:
        return kSimple;
    case KeyboardTheme::Colorful:
        return kColorful;
    case KeyboardTheme::Normal:
        break;
    }
    return kNormal;
}

// Adds amount to each RGB channel with an upper cap at 1, and keeps alpha; a negative amount
// darkens.
ImVec4 Lighten(ImVec4 c, float amount) {
    return ImVec4(std::min(1.0f, c.x + amount), std::min(1.0f, c.y + amount),
                  std::min(1.0f, c.z + amount), c.w);
}

// w = (1 + sin((x + y) × 0.005 + 3t)) / 2 between cyan and pink, alpha 0.75.
ImVec4 ColorfulFill(float x, float y) {
    const float t = static_cast<float>(ImGui::GetTime());
    // Keys along the same diagonal share a phase, and the wave moves with time at 3 rad/s. At t =
    // 0 and x + y = 0, w is 0.5, the midpoint between the two colours.
    const float w = (1.0f + std::sin((x + y) * 0.005f + 3.0f * t)) / 2.0f;
    return ImVec4((1 - w) * 0.024f + w * 0.925f, (1 - w) * 0.714f + w * 0.282f,
                  (1 - w) * 0.831f + w * 0.6f, 0.75f);
}

void DrawCap(ImDrawList* dl, const BoardRect& r, ImVec4 base, const KeyPalette& p, bool hovered,
             bool pressed) {
    // Hover lightens by 0.06 and press darkens by 0.04; when both are true, both are applied.
    if (hovered) base = Lighten(base, 0.06f);
    if (pressed) base = Lighten(base, -0.04f);
    const ImVec2 a(r.x0, r.y0), b(r.x1, r.y1);
    // Rounding is capped at 22% of the key's height, so a 20 px key gets 4.4 instead of Normal's
    // 7.
    const float rounding = std::min(p.rounding, r.Height() * 0.22f);
    if (p.raised) {
        // Base a shade darker, the cap face inset a little at the bottom.
        dl->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(Lighten(base, -0.05f)), rounding);
        // The lip is 1 px while pressed and otherwise 7% of the height within 1.5–4 px; a 40 px
        // key gets 2.8. The face is shortened by the lip so the darker base shows at the bottom.
        const float lip = pressed ? 1.0f : std::clamp(r.Height() * 0.07f, 1.5f, 4.0f);
        dl->AddRectFilled(a, ImVec2(b.x, b.y - lip), ImGui::ColorConvertFloat4ToU32(base),
                          rounding);
        dl->AddLine(ImVec2(a.x + rounding, a.y + 1), ImVec2(b.x - rounding, a.y + 1),
                    ImGui::ColorConvertFloat4ToU32(Lighten(base, 0.08f)), 1.0f);
    } else {
        dl->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(base), rounding);
    }
}

ImFont* FontOr(ImFont* f) {
    return f ? f : ImGui::GetFont();
}

// The name shortened until it fits the key (cached: rebuilt when the name, width, text size
// or theme changes).
const std::string& FittedName(SoundboardPageState& st, int slot, const std::string& name,
                              float width, float fontSize, ImFont* font, bool colorful,
                              int maxChars) {
    // Each slot has its own cache entry in st.faces.
    KeyFaceCache& c = st.faces[slot];
    // The cache only separates Colorful from the other themes, because only Colorful changes the
    // character limit.
    const int theme = colorful ? 2 : 0;
    // When all four inputs match, the stored text is returned without measuring again.
    if (c.name == name && c.width == width && c.fontSize == fontSize && c.theme == theme)
        return c.shown;
    c.name = name;
    c.width = width;
    c.fontSize = fontSize;
    c.theme = theme;
    // Colorful starts from 12 characters; every theme then shortens until the name fits.
    const float room = width - 10.0f;
    const int n = colorful ? std::min(12, maxChars) : maxChars;
    c.shown = FitTextToWidth(
        name, room,
        [&](std::string_view t) {
            return font->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
        },
        n);
    return c.shown;
}

void CenteredText(ImDrawList* dl, ImFont* font, float size, const BoardRect& r, float y, ImU32 col,
                  const char* text) {
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    // Text is centred, but starts at least 2 px from the left edge when it is wider than the key;
    // the clip rectangle cuts it 1 px inside each side.
    const float x = r.x0 + std::max(2.0f, (r.Width() - ts.x) / 2);
    const ImVec4 clip(r.x0 + 1, r.y0, r.x1 - 1, r.y1);
    // Positions are floored to whole pixels.
    dl->AddText(font, size, ImVec2(std::floor(x), std::floor(y)), col, text, nullptr, 0.0f, &clip);
}

std::string FitToWidth(ImFont* font, float size, const char* text, float room) {
    return FitTextToWidth(text, room, [&](std::string_view t) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
    });
}

} // namespace

uint32_t KeyTextColor(const PageContext& ctx, bool dim) {
    const KeyPalette& p = PaletteOf(ThemeOf(ctx));
    return ImGui::ColorConvertFloat4ToU32(dim ? p.textDim : p.text);
}

void drawKeyFace(const PageContext& ctx, SoundboardPageState& st, int slot, const BoardRect& r,
                 bool hovered, bool pressed, bool selected, bool swapSource, bool playing,
                 bool holdsSound, const std::string& name, const char* caption) {
    const KeyboardTheme theme = ThemeOf(ctx);
    const KeyPalette& p = PaletteOf(theme);
    const bool colorful = theme == KeyboardTheme::Colorful;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // Colorful keys take their position's animated colour; other themes use playing, then filled,
    // then empty.
    ImVec4 base = colorful ? ColorfulFill(r.x0, r.y0)
                           : (playing ? p.playing : (holdsSound ? p.filled : p.empty));
    // A Colorful empty key gets alpha 0.35 instead of 0.75.
    if (colorful && !holdsSound) base.w = 0.35f; // an empty key stays quieter
    if (colorful && playing) base = Lighten(base, 0.15f);
    DrawCap(dl, r, base, p, hovered, pressed);

    const float rounding = std::min(p.rounding, r.Height() * 0.22f);
    const ImVec2 a(r.x0, r.y0), b(r.x1, r.y1);
    // Outlines are drawn as selected, then swap source, then playing, so the red playing outline
    // ends up on top.
    if (selected) dl->AddRect(a, b, IM_COL32(235, 238, 255, 230), rounding, 0, 2.2f);
    if (swapSource) dl->AddRect(a, b, IM_COL32(255, 190, 60, 255), rounding, 0, 3.0f);
    if (playing) dl->AddRect(a, b, IM_COL32(240, 60, 70, 255), rounding, 0, 3.0f);

    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    ImFont* labelFont = FontOr(ctx.fonts.caption);
    // The caption is 78% of the font size, at least 10; a 16 px font gives 12.48.
    const float labelSize = std::max(10.0f, size * 0.78f);
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(p.text);
    const ImU32 dim = ImGui::ColorConvertFloat4ToU32(p.textDim);
    // Slots from kNumpadFirst upward are numeric-pad keys.
    const bool numpad = slot >= kNumpadFirst;

    if (!holdsSound) {
        // An empty key: its label in the middle.
        CenteredText(dl, font, size, r, r.y0 + (r.Height() - size) / 2, colorful ? text : dim,
                     caption);
        return;
    }
    // A numeric-pad key shows the name only when it is taller than 35 px (at scale 1).
    const bool showName = !numpad || r.Height() > 35.0f * st.boardScale;
    // Two lines need room for the caption, the name and 6 px; with a 16 px font that is 34.48 px.
    const bool twoLines = r.Height() >= labelSize + size + 6.0f;
    if (!showName) {
        CenteredText(dl, font, size, r, r.y0 + (r.Height() - size) / 2, text, caption);
        return;
    }
    const std::string& shown =
        FittedName(st, slot, name, r.Width(), size, font, colorful, numpad ? 8 : 16);
    if (twoLines) {
        const float pad = std::clamp(r.Height() * 0.08f, 2.0f, 6.0f);
        const ImVec4 clip(r.x0 + 1, r.y0, r.x1 - 1, r.y1);
        dl->AddText(labelFont, labelSize,
                    ImVec2(std::floor(r.x0 + pad + 2), std::floor(r.y0 + pad)),
                    colorful ? text : dim, caption, nullptr, 0.0f, &clip);
        // The name sits just above the bottom padding. Keys taller than three font sizes lift it
        // by a further 0.2 font size.
        const float nameY = r.y1 - pad - size - (r.Height() > 3 * size ? size * 0.2f : 0.0f);
        CenteredText(dl, font, size, r, nameY, text, shown.c_str());
    } else {
        CenteredText(dl, font, size, r, r.y0 + (r.Height() - size) / 2, text, shown.c_str());
    }
}

bool FilledSlider(const char* id, float* value, float lo, float hi, const char* format,
                  float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    const float rounding = ImGui::GetStyle().FrameRounding;
    // frac is 0 when hi <= lo, which avoids dividing by zero; 150 in 0..300 gives 0.5.
    const float frac = hi > lo ? std::clamp((*value - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
    // The disabled flag is read from the current item flags, set by an enclosing BeginDisabled; a
    // disabled slider shows no fill.
    const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                      rounding);
    if (frac > 0 && !disabled) {
        // The fill is at least twice the rounding wide, so a small value still draws a proper
        // rounded shape.
        const float x = p.x + std::max(rounding * 2, width * frac);
        dl->AddRectFilled(p, ImVec2(x, p.y + h), IM_COL32(70, 88, 245, 150), rounding);
    }
    // The frame and grab are made transparent, so the ImGui slider only draws its text and handles
    // input on top of the custom fill.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(1, 1, 1, 0.05f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(1, 1, 1, 0.08f));
    // The fill shows the value; a grab would only cover its text.
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabRounding, 2.0f);
    ImGui::SetNextItemWidth(width);
    const bool changed =
        ImGui::SliderFloat(id, value, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar(2);
    // These pops match the five colours and two style variables pushed above.
    ImGui::PopStyleColor(5);
    return changed;
}

void drawControlFace(const PageContext& ctx, const BoardRect& r, bool hovered, bool pressed,
                     const char* top, const char* bottom, bool accent) {
    const KeyboardTheme theme = ThemeOf(ctx);
    const KeyPalette& p = PaletteOf(theme);
    ImVec4 base =
        theme == KeyboardTheme::Colorful ? ColorfulFill(r.x0, r.y0) : (accent ? p.stop : p.control);
    // A Colorful accent key uses a fixed red instead of the animated fill.
    if (theme == KeyboardTheme::Colorful && accent) base = ImVec4(0.85f, 0.2f, 0.3f, 0.85f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    DrawCap(dl, r, base, p, hovered, pressed);
    // With neither caption, only the cap is drawn.
    if (!top && !bottom) return;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(p.text);
    const ImU32 dim = ImGui::ColorConvertFloat4ToU32(p.textDim);
    ImFont* small = FontOr(ctx.fonts.caption);
    const float smallSize = std::max(10.0f, size * 0.78f);
    const float room = r.Width() - 6.0f;
    if (top && bottom && r.Height() >= size + smallSize + 6.0f) {
        // The leftover height is split into three equal gaps around the two lines; height 50, size
        // 16 and small 12.48 give a gap of about 7.17.
        const float gap = std::max(1.0f, (r.Height() - size - smallSize) / 3);
        CenteredText(dl, font, size, r, r.y0 + gap, text,
                     FitToWidth(font, size, top, room).c_str());
        CenteredText(dl, small, smallSize, r, r.y0 + 2 * gap + size,
                     theme == KeyboardTheme::Colorful ? text : dim,
                     FitToWidth(small, smallSize, bottom, room).c_str());
    } else {
        // One line: the caption, or the key's own short label when the caption does not fit.
        const char* line = top ? top : bottom;
        // The bottom label is used instead when the top is too wide but the bottom fits; otherwise
        // the chosen line is shortened to fit.
        if (top && bottom && font->CalcTextSizeA(size, FLT_MAX, 0.0f, top).x > room &&
            font->CalcTextSizeA(size, FLT_MAX, 0.0f, bottom).x <= room)
            line = bottom;
        CenteredText(dl, font, size, r, r.y0 + (r.Height() - size) / 2, text,
                     FitToWidth(font, size, line, room).c_str());
    }
}

} // namespace zuvio::soundboard_ui
