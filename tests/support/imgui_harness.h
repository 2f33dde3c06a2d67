#pragma once
// A headless ImGui context driven frame by frame: no renderer, no window. Tests draw a page
// inside Frame() and click by position, as a user's pointer would.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace zuvio::test {

class ImGuiHarness {
  public:
    explicit ImGuiHarness(float width = 1620, float height = 1000) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~ImGuiHarness() { ImGui::DestroyContext(context_); }
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    void Resize(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

    // One frame: draw() runs between NewFrame and Render.
    void Frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    void Frames(int count, const std::function<void()>& draw) {
        for (int i = 0; i < count; ++i)
            Frame(draw);
    }

    void MoveTo(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }

    // Hover, press, release: three frames, as ImGui needs to see a click. button: 0 left, 1 right.
    void Click(ImVec2 pos, const std::function<void()>& draw, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        Frame(draw);
        io.MouseDown[button] = true;
        Frame(draw);
        io.MouseDown[button] = false;
        Frame(draw);
    }
    void RightClick(ImVec2 pos, const std::function<void()>& draw) { Click(pos, draw, 1); }
    void DoubleClick(ImVec2 pos, const std::function<void()>& draw) {
        Click(pos, draw);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = true;
        Frame(draw);
        io.MouseDown[0] = false;
        Frame(draw);
    }

    // Characters for the focused text field, delivered in the next frame.
    void Type(const std::string& utf8, const std::function<void()>& draw) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
        Frame(draw);
    }

    // The window of that name if it was drawn in the last frame.
    static ImGuiWindow* ShownWindow(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }

    static ImVec2 Center(ImRect r) {
        return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2);
    }

  private:
    ImGuiContext* context_ = nullptr;
};

} // namespace zuvio::test
