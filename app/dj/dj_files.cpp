// memes_data/dj_seek_seconds.txt ("5" CR LF) and memes_data/dj_playback_effects.txt
// ("1 1" CR LF: brake, rewind). Written through a temporary file and a rename, so a crash
// never leaves half a file; read leniently (LF or CR LF, leading blanks).

#include "app/dj/dj_decks.h"

#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace zuvio {

namespace {

constexpr const char* kSeekFile = "dj_seek_seconds.txt";
constexpr const char* kEffectsFile = "dj_playback_effects.txt";

// The next integer of text from *at, after blanks; nullopt when none. Values beyond the
// range of long long come back as its limits (the callers clamp).
std::optional<long long> NextInteger(const std::string& text, std::size_t* at) {
    std::size_t i = *at;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= text.size()) return std::nullopt;
    const char* begin = text.c_str() + i;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) return std::nullopt;
    *at = i + std::size_t(end - begin);
    return value;
}

bool WriteLine(const std::filesystem::path& folder, const char* name, const std::string& line) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return PostSettingsFile(folder / name, line + "\r\n");
}

} // namespace

int ClampRewindInterval(long long seconds) {
    return seconds < 1 ? 1 : seconds > 600 ? 600 : int(seconds);
}

DjFiles ReadDjFiles(const std::filesystem::path& dataFolder) {
    DjFiles files;
    if (const auto text = ReadTextFile(dataFolder / kSeekFile, 4096)) {
        std::size_t at = 0;
        if (const auto v = NextInteger(*text, &at)) files.rewindSeconds = ClampRewindInterval(*v);
    }
    if (const auto text = ReadTextFile(dataFolder / kEffectsFile, 4096)) {
        std::size_t at = 0;
        const auto brake = NextInteger(*text, &at);
        const auto rewind = brake ? NextInteger(*text, &at) : std::nullopt;
        if (brake && rewind) {
            files.brake = *brake != 0;
            files.rewindEffect = *rewind != 0;
        }
    }
    return files;
}

bool WriteRewindInterval(const std::filesystem::path& dataFolder, int seconds) {
    return WriteLine(dataFolder, kSeekFile, std::to_string(ClampRewindInterval(seconds)));
}

bool WritePlaybackEffects(const std::filesystem::path& dataFolder, bool brake, bool rewind) {
    return WriteLine(dataFolder, kEffectsFile,
                     std::string(brake ? "1" : "0") + " " + (rewind ? "1" : "0"));
}

// UI thread, start-up
void DjDecks::loadDjFiles() {
    const DjFiles files = ReadDjFiles(dataFolder_);
    rewindSeconds = files.rewindSeconds;
    brakeEffect = files.brake;
    rewindEffect = files.rewindEffect;
}

bool DjDecks::saveRewindInterval() {
    return WriteRewindInterval(dataFolder_, rewindSeconds);
}

bool DjDecks::savePlaybackEffects() {
    return WritePlaybackEffects(dataFolder_, brakeEffect, rewindEffect);
}

} // namespace zuvio
