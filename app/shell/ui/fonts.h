#pragma once
// The interface fonts: the shipped Be Vietnam Pro faces, else installed ones, else ImGui's.

#include "app/soundboard/ui/page_context.h"
#include "platform/files/mapped_file.h"

#include <filesystem>
#include <map>
#include <memory>

struct ImFont;

namespace zuvio {

// Each font file is mapped once and shared by every size; the atlas reads it in place,
// so the cache must outlive the ImGui context's font atlas.
struct FontFileCache {
    std::map<std::filesystem::path, std::unique_ptr<MappedFile>> files;
    ~FontFileCache();
};

// UI thread, after ImGui::CreateContext and before the first frame.
PageFonts LoadShellFonts(FontFileCache& cache);

} // namespace zuvio
