#include "app/piano/song_library.h"

#include "app/piano/piano_song.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zuvio {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::vector<std::filesystem::path>
scanSongLibrary(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> found;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || typeError) continue;
            if (isPianoSongFile(it->path())) found.push_back(it->path());
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return Lower(a.filename().string()) < Lower(b.filename().string());
    });
    return found;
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
    // O_EXCL makes "never replace" hold even when two copies race for the same name.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return errno == EEXIST ? AddSongResult::AlreadyExists : AddSongResult::CopyFailed;
    std::FILE* in = std::fopen(source.c_str(), "rb");
    bool ok = in != nullptr;
    char buffer[65536];
    while (ok) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        for (std::size_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += static_cast<std::size_t>(w);
        }
    }
    if (in) std::fclose(in);
    ok = (::close(out) == 0) && ok;
    if (!ok) {
        std::filesystem::remove(target, ec); // no half-copied song left behind
        return AddSongResult::CopyFailed;
    }
    if (added) *added = target;
    return AddSongResult::Added;
}

} // namespace zuvio
