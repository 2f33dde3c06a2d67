#pragma once
// The interface fonts: the shipped Be Vietnam Pro faces, else installed ones, else ImGui's.

#include "platform/files/mapped_file.h"

#include <filesystem>
#include <map>
#include <memory>

struct ImFont;

namespace zuvio {

struct ShellFonts {
    ImFont* main = nullptr;      // 21 px
    ImFont* smallBold = nullptr; // 18 px
    ImFont* caption = nullptr;   // 13.5 px
    ImFont* title = nullptr;     // 25 px
    ImFont* body = nullptr;      // 16 px, the default font; null when none could be loaded
};

// Each font file is mapped once and shared by every size; the atlas reads it in place,
// so the cache must outlive the ImGui context's font atlas.
struct FontFileCache {
    std::map<std::filesystem::path, std::unique_ptr<MappedFile>> files;
    ~FontFileCache();
};

// UI thread, after ImGui::CreateContext and before the first frame.
ShellFonts LoadShellFonts(FontFileCache& cache);

} // namespace zuvio
