/*
 * Records the process-wide AppPaths, finds shipped files by searching upward from the executable
 * folder and the current directory, and reads and writes small files through POSIX calls. Reads
 * refuse anything but regular files and never block on a FIFO. Writes go to a ".tmp" sibling that
 * is flushed and then renamed or linked into place, after which the parent directory is flushed
 * too. WriteAll is the shared loop that pushes every byte out.
 */
#include "foundation/app_paths.h"

#include "foundation/utf8_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {
// CurrentAppPaths returns a reference to this object, so a later SetAppPaths changes what earlier
// holders of that reference see.
AppPaths g_paths;

// Retries after EINTR and continues after short writes until every byte is written; any other
// error returns false, possibly after part of the data was written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The rename is only durable once the directory entry itself reached the disk.
void SyncParentDirectory(const fs::path& path) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

const AppPaths& CurrentAppPaths() {
    return g_paths;
}
void SetAppPaths(const AppPaths& paths) {
    g_paths = paths;
}

fs::path ResolveAsset(std::string_view relativePath) {
    fs::path rel{std::string(relativePath)};
    std::error_code ec;
    if (rel.is_absolute()) {
        fs::path canonical = fs::weakly_canonical(rel, ec);
        return ec ? rel : canonical;
    }
    // A current_path error yields an empty root, which the loop skips. For rel "a.png" under root
    // /x/y, the tries are /x/y/a.png, /x/y/src/data/logo/a.png, /x/y/src/data/a.png and
    // /x/y/memes_data/a.png, then the same under /x and under /; the first existing one wins.
    std::array<fs::path, 2> roots{g_paths.exeDir, fs::current_path(ec)};
    static constexpr std::array<std::string_view, 4> kPrefixes{"", "src/data/logo/", "src/data/",
                                                               "memes_data/"};
    for (const fs::path& root : roots) {
        if (root.empty()) continue;
        fs::path dir = root;
        for (int level = 0; level < 6; ++level) {
            for (std::string_view prefix : kPrefixes) {
                fs::path candidate = dir / fs::path(std::string(prefix)) / rel;
                if (fs::exists(candidate, ec))
                    return fs::absolute(candidate, ec).lexically_normal();
            }
            // Stops at the filesystem root, whose parent is itself, or after six directories.
            if (!dir.has_parent_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
    }
    return rel;
}

std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t maxBytes) {
    // O_NONBLOCK makes the open of a FIFO return at once; the type check then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    // One byte more than the reported size is requested, so a file that grew shows up as a full
    // buffer. For maxBytes 1 MiB and a 100-byte file, the buffer is 101 bytes; reading 100 and
    // then reaching end of file leaves got at 100, and the string is cut to that. A longer file is
    // cut at maxBytes, and maxBytes 0 returns an empty string.
    bytes.resize(std::min<std::size_t>(maxBytes, static_cast<std::size_t>(st.st_size) + 1));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        // The file may have grown since fstat; keep reading up to the limit.
        if (got == bytes.size() && got < maxBytes)
            bytes.resize(std::min(maxBytes, bytes.size() * 2));
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> ReadTextFile(const fs::path& path, std::size_t maxBytes) {
    std::optional<std::string> text = ReadSmallFile(path, maxBytes);
    if (text) StripUtf8Bom(*text);
    return text;
}

bool CopyFileAsideOnce(const fs::path& path) {
    fs::path bad = path;
    bad += ".bad";
    struct stat st {};
    // Because lstat is used, any existing entry, a dangling symlink included, counts as the
    // earlier copy, and the function reports success without copying.
    if (::lstat(bad.c_str(), &st) == 0) return true;
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    fs::path tmp = bad;
    tmp += ".tmp";
    // The copy is written to "<path>.bad.tmp" with owner-only permissions.
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // fsync runs before the link so the data is on disk before the ".bad" name can appear; a
    // failure of either fsync or close fails the copy.
    ok = ::fsync(out) == 0 && ok;
    // A link that fails with EEXIST still counts as success, since a copy is then present; the
    // temporary name is removed whatever happened.
    ok = ::close(out) == 0 && ok;
    // link() never replaces an existing name, so two racing copies cannot overwrite each other.
    if (ok && ::link(tmp.c_str(), bad.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(tmp.c_str());
    if (ok) SyncParentDirectory(bad);
    return ok;
}

bool WriteFileBytesAtomically(const fs::path& path, std::string_view bytes) {
    fs::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The data is flushed before the rename so the new name never points at unwritten bytes. On
    // any failure the temporary file is removed and path keeps its old contents.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    SyncParentDirectory(path);
    return true;
}

bool WriteSmallFileAtomically(const fs::path& path, std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    return WriteFileBytesAtomically(path, bytes);
}

} // namespace zuvio
