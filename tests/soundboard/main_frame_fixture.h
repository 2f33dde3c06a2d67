#pragma once
// The whole frame drawn headless in a fresh current directory (the data directory), with a
// fake sound system behind the device pickers. Widgets are found the way a pointer finds
// them: by moving over the window until the widget reports the hover.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "app/soundboard/settings_layout.h"
#include "app/soundboard/ui/main_frame.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/shell/temp_dir.h"
#include "tests/support/imgui_harness.h"

#include <imgui_internal.h>

#include <optional>
#include <string>

namespace zuvio::test {

class MainFrameFixture : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories("memes_data");
        system.scan.render = {Endpoint("headphones", "Headphones", true)};
        system.scan.capture = {Endpoint("usb_mic", "USB Microphone", true)};
        ctx.prefs = &prefs;
        ctx.nav = &nav;
    }

    // The fake devices behind the pickers; call before the first frame that needs them.
    void WithDevices() {
        engine = std::make_unique<AudioEngine>(FakeFactory(system));
        devices = std::make_unique<AudioDevices>(*engine);
        devices->Rescan(true);
        ctx.engine = engine.get();
        ctx.devices = devices.get();
    }
    void AddOwnCable() {
        system.scan.render.push_back(Endpoint("zuvio_cable", "Zuvio Virtual Cable Input"));
        system.scan.capture.push_back(Endpoint("zuvio_mic", "Zuvio Virtual Microphone"));
    }

    void Draw() { lastChoice = drawMainFrame(ctx, state); }
    std::function<void()> draw = [this] { Draw(); };

    // The centre of a sidebar row at the harness's display height.
    static ImVec2 SidebarPoint(SidebarItem item, float height = 1000) {
        for (const SidebarRow& row : SidebarRows(height)) {
            if (row.item == item) return ImVec2(kSidebarWidth / 2, row.top + row.height / 2);
        }
        return ImVec2(0, 0);
    }
    void ClickSidebar(SidebarItem item) { ui.Click(SidebarPoint(item), draw); }

    // The content window, where the pages draw.
    static ImGuiWindow* Content() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* w : g.Windows) {
            if (w->Active && std::string(w->Name).find("##mainContent") != std::string::npos)
                return w;
        }
        return nullptr;
    }
    static ImGuiID IdIn(ImGuiWindow* w, const char* label, std::optional<int> pushed = {}) {
        ImGuiID seed = w->IDStack.back();
        if (pushed) seed = ImHashData(&*pushed, sizeof(int), seed);
        return ImHashStr(label, 0, seed);
    }

    // Moves the pointer over the window on a grid until the widget `id` is hovered; the point
    // where it was, or nullopt.
    std::optional<ImVec2> Find(ImGuiID id, float step = 8.0f) {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        for (float y = 2; y < size.y; y += step) {
            for (float x = kSidebarWidth + 2; x < size.x; x += 2 * step) {
                ui.MoveTo(ImVec2(x, y));
                ui.Frame(draw);
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x + 3, y + 3);
            }
        }
        return std::nullopt;
    }

    ImGuiHarness ui{1620, 1000};
    FakeSoundSystem system;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioDevices> devices;
    Preferences prefs;
    Navigation nav;
    PageContext ctx;
    MainFrameState state;
    CloseChoice lastChoice = CloseChoice::None;
};

} // namespace zuvio::test
