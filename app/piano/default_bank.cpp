#include "app/piano/default_bank.h"

namespace zuvio {

std::filesystem::path
ChooseDefaultBank(const std::filesystem::path& resolvedShipped,
                  const std::function<bool(const std::filesystem::path&)>& exists) {
    for (const std::filesystem::path& candidate :
         {resolvedShipped, std::filesystem::path(kSystemDefaultBank),
          std::filesystem::path(kSystemFluidBank)})
        if (!candidate.empty() && exists(candidate)) return candidate;
    return {};
}

} // namespace zuvio
