// The piano's lookups that go through the shell's asset resolver and data directory.

#include "app/piano/default_bank.h"
#include "app/piano/song_library.h"
#include "foundation/app_paths.h"

namespace zuvio {

std::filesystem::path FindDefaultBank() {
    return ChooseDefaultBank(ResolveAsset(kShippedBankName), [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    });
}

std::vector<std::filesystem::path> DefaultSongFolders() {
    return {ResolveAsset("piano_music"), std::filesystem::path(kSongLibraryDir)};
}

std::vector<std::filesystem::path> scanSongLibrary() {
    return scanSongLibrary(DefaultSongFolders());
}

} // namespace zuvio
