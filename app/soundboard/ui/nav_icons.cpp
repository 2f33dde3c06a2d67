/*
 * Draws small vector icons from ImDrawList primitives, each fitted to a square of side `size`
 * centred on a point. The drawing functions are private and reached only through the name table,
 * which drawIcon searches. IconButton lays an icon over a plain ImGui button. drawSpinner draws a
 * rotating arc from a time value.
 */
#include "app/soundboard/ui/nav_icons.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace zuvio {

namespace {
constexpr float kPi = 3.14159265f;

// Maps unit coordinates to screen coordinates, with y growing downward. For s = 20 and x = 1, the
// point lands 10 px right of the centre.
ImVec2 At(ImVec2 c, float s, float x, float y) { // x, y in -1..1 of half the size
    return ImVec2(c.x + x * s * 0.5f, c.y + y * s * 0.5f);
}

void Heart(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    // x = 16 sin³t, y = 13 cos t − 5 cos 2t − 2 cos 3t − cos 4t, scaled by (s/2) / 16.
    const float k = (s * 0.5f) / 16.0f;
    ImVec2 pts[36];
    for (int i = 0; i < 36; ++i) {
        const float t = 2.0f * kPi * static_cast<float>(i) / 36.0f;
        const float st = std::sin(t);
        const float x = 16.0f * st * st * st;
        const float y =
            13.0f * std::cos(t) - 5.0f * std::cos(2 * t) - 2.0f * std::cos(3 * t) - std::cos(4 * t);
        pts[i] = ImVec2(c.x + x * k, c.y - y * k);
    }
    l->AddConvexPolyFilled(pts, 36, col);
}

void Grid(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    // Two 0.40 s cells with a 0.14 s gap span 0.94 s. For s = 20, that is 18.8 px starting 9.4 px
    // left of centre.
    const float cell = s * 0.40f, gap = s * 0.14f;
    const float x0 = c.x - cell - gap / 2, y0 = c.y - cell - gap / 2;
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 2; ++q) {
            ImVec2 a(x0 + q * (cell + gap), y0 + r * (cell + gap));
            l->AddRectFilled(a, ImVec2(a.x + cell, a.y + cell), col, s * 0.08f);
        }
}

void Microphone(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float w = s * 0.17f, th = s * 0.09f;
    l->AddRectFilled(At(c, s, -0.34f, -1.0f), At(c, s, 0.34f, 0.24f), col, w * 2);
    // With y pointing down, the arc from 0 to π runs through the bottom, forming the cradle under
    // the capsule.
    l->PathArcTo(At(c, s, 0, 0.0f), s * 0.34f, 0.0f, kPi, 12);
    l->PathStroke(col, 0, th);
    l->AddLine(At(c, s, 0, 0.68f), At(c, s, 0, 0.92f), col, th);
    l->AddLine(At(c, s, -0.34f, 0.95f), At(c, s, 0.34f, 0.95f), col, th);
}

void Music(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.1f;
    // Two note heads, with stems on their right sides and a four-point beam joining the stem tops.
    l->AddCircleFilled(At(c, s, -0.45f, 0.62f), s * 0.17f, col, 12);
    l->AddCircleFilled(At(c, s, 0.55f, 0.42f), s * 0.17f, col, 12);
    l->AddLine(At(c, s, -0.28f, 0.62f), At(c, s, -0.28f, -0.72f), col, th);
    l->AddLine(At(c, s, 0.72f, 0.42f), At(c, s, 0.72f, -0.92f), col, th);
    ImVec2 beam[4] = {At(c, s, -0.33f, -0.72f), At(c, s, 0.77f, -0.98f), At(c, s, 0.77f, -0.62f),
                      At(c, s, -0.33f, -0.36f)};
    l->AddConvexPolyFilled(beam, 4, col);
}

void Speaker(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    ImVec2 body[6] = {At(c, s, -0.95f, -0.32f), At(c, s, -0.45f, -0.32f), At(c, s, 0.05f, -0.85f),
                      At(c, s, 0.05f, 0.85f),   At(c, s, -0.45f, 0.32f),  At(c, s, -0.95f, 0.32f)};
    l->AddConvexPolyFilled(body, 6, col);
    const float th = s * 0.09f;
    // Two concentric arcs of ±0.9 rad to the right of the cone form the sound waves.
    l->PathArcTo(At(c, s, 0.05f, 0), s * 0.3f, -0.9f, 0.9f, 8);
    l->PathStroke(col, 0, th);
    l->PathArcTo(At(c, s, 0.05f, 0), s * 0.48f, -0.9f, 0.9f, 10);
    l->PathStroke(col, 0, th);
}

void Piano(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.08f;
    ImVec2 a = At(c, s, -0.95f, -0.8f), b = At(c, s, 0.95f, 0.8f);
    l->AddRect(a, b, col, s * 0.08f, 0, th);
    // Lines at quarter widths split the outline into four keys, and black keys sit on dividers 1
    // and 3, reaching 55 % of the height.
    for (int i = 1; i < 4; ++i) {
        const float x = a.x + (b.x - a.x) * static_cast<float>(i) / 4.0f;
        l->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), col, th * 0.8f);
    }
    for (int i : {1, 3}) {
        const float x = a.x + (b.x - a.x) * static_cast<float>(i) / 4.0f;
        l->AddRectFilled(ImVec2(x - s * 0.1f, a.y), ImVec2(x + s * 0.1f, a.y + (b.y - a.y) * 0.55f),
                         col);
    }
}

void Library(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.09f;
    l->AddRectFilled(At(c, s, -0.9f, -0.8f), At(c, s, -0.5f, 0.85f), col, s * 0.04f);
    l->AddRectFilled(At(c, s, -0.35f, -0.8f), At(c, s, 0.05f, 0.85f), col, s * 0.04f);
    ImVec2 lean[4] = {At(c, s, 0.25f, -0.72f), At(c, s, 0.6f, -0.85f), At(c, s, 0.98f, 0.72f),
                      At(c, s, 0.62f, 0.85f)};
    l->AddConvexPolyFilled(lean, 4, col);
    l->AddLine(At(c, s, -1.0f, 0.95f), At(c, s, 1.0f, 0.95f), col, th);
}

void Profile(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    l->AddCircleFilled(At(c, s, 0, -0.38f), s * 0.24f, col, 16);
    // On screen, angles π to 2π run across the top, so this fills a half-disc of shoulders whose
    // flat side is at the bottom.
    l->PathArcTo(At(c, s, 0, 0.95f), s * 0.48f, kPi, 2 * kPi, 16);
    l->PathFillConvex(col);
}

void Info(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.09f;
    l->AddCircle(c, s * 0.46f, col, 20, th);
    l->AddCircleFilled(At(c, s, 0, -0.42f), s * 0.07f, col, 8);
    l->AddLine(At(c, s, 0, -0.12f), At(c, s, 0, 0.5f), col, th * 1.2f);
}

void Settings(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    // A cog: eight teeth around a ring.
    const float outer = s * 0.5f, inner = s * 0.36f;
    for (int i = 0; i < 8; ++i) {
        // There is one tooth every 45°. Each tooth is a quad ±0.22 rad wide at the inner radius,
        // narrowing to 70 % of that at the outer radius.
        const float a = static_cast<float>(i) * kPi / 4.0f;
        const float da = 0.22f;
        ImVec2 tooth[4] = {
            ImVec2(c.x + std::cos(a - da) * inner, c.y + std::sin(a - da) * inner),
            ImVec2(c.x + std::cos(a - da * 0.7f) * outer, c.y + std::sin(a - da * 0.7f) * outer),
            ImVec2(c.x + std::cos(a + da * 0.7f) * outer, c.y + std::sin(a + da * 0.7f) * outer),
            ImVec2(c.x + std::cos(a + da) * inner, c.y + std::sin(a + da) * inner)};
        l->AddConvexPolyFilled(tooth, 4, col);
    }
    // A thick circle centred at 0.27 s with a stroke of 0.17 s forms the ring body beneath the
    // teeth.
    l->AddCircle(c, s * 0.27f, col, 20, s * 0.17f);
}

void Sliders(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.08f;
    const float ys[3] = {-0.6f, 0.0f, 0.6f};
    const float knobs[3] = {0.35f, -0.4f, 0.1f};
    for (int i = 0; i < 3; ++i) {
        l->AddLine(At(c, s, -0.95f, ys[i]), At(c, s, 0.95f, ys[i]), col, th);
        l->AddCircleFilled(At(c, s, knobs[i], ys[i]), s * 0.14f, col, 10);
    }
}

void Arrow(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.11f;
    l->AddLine(At(c, s, -0.8f, 0), At(c, s, 0.75f, 0), col, th);
    l->AddLine(At(c, s, 0.2f, -0.55f), At(c, s, 0.8f, 0.0f), col, th);
    l->AddLine(At(c, s, 0.2f, 0.55f), At(c, s, 0.8f, 0.0f), col, th);
}

void Refresh(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.1f, r = s * 0.38f;
    // The arc runs 1.7π, leaving a gap at the upper right, and the arrowhead is placed at the
    // arc's start point.
    l->PathArcTo(c, r, -kPi * 0.35f, kPi * 1.35f, 18);
    l->PathStroke(col, 0, th);
    const float a = -kPi * 0.35f;
    ImVec2 tip(c.x + std::cos(a) * r, c.y + std::sin(a) * r);
    ImVec2 head[3] = {ImVec2(tip.x + s * 0.2f, tip.y - s * 0.02f),
                      ImVec2(tip.x - s * 0.04f, tip.y - s * 0.24f),
                      ImVec2(tip.x - s * 0.02f, tip.y + s * 0.16f)};
    l->AddTriangleFilled(head[0], head[1], head[2], col);
}

void Check(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.13f;
    l->AddLine(At(c, s, -0.6f, 0.05f), At(c, s, -0.15f, 0.5f), col, th);
    l->AddLine(At(c, s, -0.15f, 0.5f), At(c, s, 0.65f, -0.45f), col, th);
}

void Cross(ImDrawList* l, ImVec2 c, float s, ImU32 col) {
    const float th = s * 0.13f;
    l->AddLine(At(c, s, -0.5f, -0.5f), At(c, s, 0.5f, 0.5f), col, th);
    l->AddLine(At(c, s, 0.5f, -0.5f), At(c, s, -0.5f, 0.5f), col, th);
}

struct NamedIcon {
    const char* name;
    void (*draw)(ImDrawList*, ImVec2, float, ImU32);
};
// "grid" and "soundboard" share one drawing.
constexpr NamedIcon kIcons[] = {
    {"heart", Heart},     {"grid", Grid},       {"soundboard", Grid},   {"microphone", Microphone},
    {"music", Music},     {"speaker", Speaker}, {"piano", Piano},       {"library", Library},
    {"profile", Profile}, {"info", Info},       {"settings", Settings}, {"sliders", Sliders},
    {"arrow", Arrow},     {"refresh", Refresh}, {"check", Check},       {"cross", Cross},
};
} // namespace

bool drawIcon(ImDrawList* list, const char* name, ImVec2 centre, float size, ImU32 colour) {
    // Null arguments and unknown names draw nothing and return false; the first entry whose name
    // matches wins.
    if (!list || !name) return false;
    for (const NamedIcon& icon : kIcons) {
        if (std::strcmp(icon.name, name) == 0) {
            icon.draw(list, centre, size, colour);
            return true;
        }
    }
    return false;
}

bool IconButton(const char* id, const char* icon, float size, const char* tooltip) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The id is the button label. The icon is drawn after the button, at half the button size, so
    // it sits on top of the button face.
    const bool pressed = ImGui::Button(id, ImVec2(size, size));
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // An unknown icon name leaves a plain square button.
    drawIcon(ImGui::GetWindowDrawList(), icon, centre, size * 0.5f,
             ImGui::GetColorU32(ImGuiCol_Text));
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

void drawSpinner(ImDrawList* list, ImVec2 centre, float radius, float t, ImU32 colour) {
    // The start angle advances 5 rad per unit of t, so t = 1 starts at 5 rad. The arc always spans
    // 1.4π, with a stroke of 22 % of the radius.
    const float start = t * 5.0f;
    list->PathArcTo(centre, radius, start, start + kPi * 1.4f, 28);
    list->PathStroke(colour, 0, radius * 0.22f);
}

} // namespace zuvio
