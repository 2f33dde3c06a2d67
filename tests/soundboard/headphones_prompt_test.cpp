// The headphones-changed prompt drawn headless: where it sits, when it hides, and that a
// suggestion for a vanished device is dropped.

#include "app/soundboard/ui/headphones_prompt.h"
#include "tests/audio/fake_device_backend.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// Each test gets a fresh ImGui context on a 1280 by 720 display at 60 frames a second. The render
// list holds speakers and a USB headset.
class PromptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ini file, so no saved window layout carries over between tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Building the font atlas texture is needed before ImGui::NewFrame can run headless.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        devices.catalogue.renderList = BuildEndpointList(
            {test::Endpoint("spk", "Speakers"), test::Endpoint("usb", "USB Headset", true)}, true);
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // Returns the prompt window only if it was active in the last frame drawn, so a window seen in
    // earlier frames but hidden now gives nullptr.
    ImGuiWindow* DrawFrames(bool settingsShown, int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            ImGui::NewFrame();
            drawHeadphonesChangedPrompt(devices, state, settingsShown);
            ImGui::Render();
        }
        ImGuiWindow* w = ImGui::FindWindowByName("##headphonesChanged");
        return w && w->Active ? w : nullptr;
    }

    // Declaration order matters: each member is built from the one before it, so the system must
    // precede the engine, and the engine the devices.
    test::FakeSoundSystem system;
    AudioEngine engine{test::FakeFactory(system)};
    AudioDevices devices{engine};
    HeadphonesPromptState state;
};

// The prompt is 370 wide with its right edge 20 from the 1280 display edge, so its left edge sits
// at 890, and it sits 18 from the top. The suggestion survives drawing because "usb" is in the
// render list.
TEST_F(PromptTest, PinnedTopRightWhileASuggestionIsListed) {
    EXPECT_EQ(DrawFrames(false), nullptr); // no suggestion, no prompt
    devices.catalogue.suggestedHeadphonesId = "usb";
    EXPECT_EQ(DrawFrames(true), nullptr); // the settings page is open
    ImGuiWindow* w = DrawFrames(false);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 370.0f);
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, 1280.0f - 20.0f);
    EXPECT_FLOAT_EQ(w->Pos.y, 18.0f);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoSavedSettings);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoFocusOnAppearing);
    EXPECT_EQ(devices.catalogue.suggestedHeadphonesId, "usb");
}

// "gone" is not in the render list, so drawing clears the suggestion and shows no prompt.
TEST_F(PromptTest, ASuggestionForAVanishedDeviceIsDropped) {
    devices.catalogue.suggestedHeadphonesId = "gone";
    EXPECT_EQ(DrawFrames(false), nullptr);
    EXPECT_TRUE(devices.catalogue.suggestedHeadphonesId.empty());
}

} // namespace
} // namespace zuvio
