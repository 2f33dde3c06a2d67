/*
 * Finds song files in folders and copies a file into the user's library. scanSongLibrary lists the
 * regular files directly inside each folder that isPianoSongFile accepts, then sorts them by
 * lower-cased file name; the AssetLookup overloads feed it the shipped folder and the library
 * folder, in that order. AddSongToLibrary creates the target exclusively, copies the bytes through
 * a buffer and removes the target again on any failure.
 */
#include "app/piano/song_library.h"

#include "app/piano/piano_song.h"
#include "foundation/ascii_lower.h"

#include <algorithm>
#include <cstdio>

namespace zuvio {
std::vector<std::filesystem::path>
scanSongLibrary(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> found;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        // An unopenable folder or an iteration error ends only that folder's listing; files
        // already found stay in the result.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || typeError) continue;
            if (isPianoSongFile(it->path())) found.push_back(it->path());
        }
    }
    // The stable sort keeps folder order for names equal ignoring case, so "Song.mid" from the
    // shipped folder stays ahead of "song.mid" from the library.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return AsciiLower(a.filename().string()) < AsciiLower(b.filename().string());
    });
    return found;
}

std::vector<std::filesystem::path> DefaultSongFolders(const AssetLookup& resolveAsset) {
    return {resolveAsset(kShippedSongDir), std::filesystem::path(kSongLibraryDir)};
}

std::vector<std::filesystem::path> scanSongLibrary(const AssetLookup& resolveAsset) {
    return scanSongLibrary(DefaultSongFolders(resolveAsset));
}

AddSongResult AddSongToLibrary(const std::filesystem::path& source,
                               const std::filesystem::path& libraryDir,
                               std::filesystem::path* added) {
    std::error_code ec;
    if (!isPianoSongFile(source) || !std::filesystem::is_regular_file(source, ec))
        return AddSongResult::NotASong;
    std::filesystem::create_directories(libraryDir, ec);
    if (ec) return AddSongResult::CopyFailed;
    const std::filesystem::path target = libraryDir / source.filename();
    // "x" (exclusive create) makes "never replace" hold even when two copies race.
    std::FILE* out = std::fopen(target.c_str(), "wbx");
    // An existing target means a name clash; any other open failure, such as a bad path or missing
    // permission, counts as a copy failure.
    if (!out) {
        return std::filesystem::exists(target, ec) ? AddSongResult::AlreadyExists
                                                   : AddSongResult::CopyFailed;
    }
    std::FILE* in = std::fopen(source.c_str(), "rb");
    bool ok = in != nullptr;
    char buffer[65536];
    while (ok) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        // A zero read is either end of file or an error, and ferror tells them apart; a failed
        // open of the source never enters this loop.
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = std::fwrite(buffer, 1, n, out) == n;
    }
    if (in) std::fclose(in);
    // Buffered writes may fail only when flushed, so the close result counts too; the close runs
    // even after a failure so the handle is always released.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        std::filesystem::remove(target, ec); // no half-copied song left behind
        return AddSongResult::CopyFailed;
    }
    if (added) *added = target;
    return AddSongResult::Added;
}

} // namespace zuvio
