#pragma once
// How the piano core finds the files the program ships with. The program passes its own
// resolver (ResolveAsset of foundation/app_paths.h); the core takes it as a parameter so it
// links on its own and tests can hand it a stand-in.

#include <filesystem>
#include <functional>
#include <string_view>

namespace zuvio {

// Where the shipped file `relativePath` is; the input unchanged when it is not found.
using AssetLookup = std::function<std::filesystem::path(std::string_view relativePath)>;

} // namespace zuvio
