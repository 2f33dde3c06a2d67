#pragma once
// Which SoundFont the piano loads when the user has not chosen one.

#include "app/piano/asset_lookup.h"

#include <filesystem>
#include <functional>

namespace zuvio {

inline constexpr const char* kShippedBankName = "GeneralUser-GS.sf2";
inline constexpr const char* kSystemDefaultBank = "/usr/share/sounds/sf2/default-GM.sf2";
inline constexpr const char* kSystemFluidBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// The small General MIDI bank (timgm6mb-soundfont): last, but better than no sound at all.
inline constexpr const char* kSystemSmallBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// `resolvedShipped` is what the asset lookup returned for kShippedBankName; `exists` tells
// whether a path is a readable file. The shipped bank first, then the system's default, the
// FluidR3 and the TimGM6mb banks. Empty when no bank is found.
std::filesystem::path
ChooseDefaultBank(const std::filesystem::path& resolvedShipped,
                  const std::function<bool(const std::filesystem::path&)>& exists);

// The same with the shipped bank found through `resolveAsset` and the real file system.
std::filesystem::path FindDefaultBank(const AssetLookup& resolveAsset);

} // namespace zuvio
