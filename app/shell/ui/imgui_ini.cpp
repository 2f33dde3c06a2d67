#include "app/shell/ui/imgui_ini.h"

#include "foundation/app_paths.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zuvio {

void LoadImGuiIni(const std::filesystem::path& path) {
    ImGui::GetIO().IniFilename = nullptr;
    // One byte over the limit tells a file that is too big from one that just fits.
    std::optional<std::string> text = ReadSmallFile(path, kMaxImGuiIniBytes + 1);
    if (!text) return;
    if (text->size() > kMaxImGuiIniBytes) {
        std::fprintf(stderr, "Zuvio: %s is larger than %zu bytes and was ignored\n", path.c_str(),
                     kMaxImGuiIniBytes);
        return;
    }
    // ImGui reads up to the size given and treats a size of 0 as "measure with strlen"; the
    // text ends at its first NUL byte and is never handed over empty.
    text->resize(std::strlen(text->c_str()));
    if (text->empty()) return;
    ImGui::LoadIniSettingsFromMemory(text->c_str(), text->size());
}

bool SaveImGuiIni(const std::filesystem::path& path) {
    std::size_t size = 0;
    const char* data = ImGui::SaveIniSettingsToMemory(&size);
    if (!data || size == 0) return true;
    const bool ok = WriteFileBytesAtomically(path, std::string_view(data, size));
    if (!ok) std::fprintf(stderr, "Zuvio: could not write %s\n", path.c_str());
    ImGui::GetIO().WantSaveIniSettings = false;
    return ok;
}

} // namespace zuvio
