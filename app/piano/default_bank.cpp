/*
 * Picks the default SoundFont: the first existing one of the shipped and system banks, with
 * FindDefaultBank supplying the real file test.
 */
#include "app/piano/default_bank.h"

namespace zuvio {

std::filesystem::path
ChooseDefaultBank(const std::filesystem::path& resolvedShipped,
                  const std::function<bool(const std::filesystem::path&)>& exists) {
    for (const std::filesystem::path& candidate :
         {resolvedShipped, std::filesystem::path(kSystemDefaultBank),
          std::filesystem::path(kSystemFluidBank), std::filesystem::path(kSystemSmallBank)})
        if (!candidate.empty() && exists(candidate)) return candidate;
    return {};
}

std::filesystem::path FindDefaultBank(const AssetLookup& resolveAsset) {
    return ChooseDefaultBank(resolveAsset(kShippedBankName), [](const std::filesystem::path& p) {
        // The error_code form makes an unreadable path count as missing instead of throwing.
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    });
}

} // namespace zuvio
