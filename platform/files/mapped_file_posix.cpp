// POSIX mmap implementation of mapped_file.h. Empty files are refused.

#include "platform/files/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvio {

// Maps the whole file read-only and private; returns nullptr when the file cannot be opened, is
// not a regular file, is empty (mmap refuses a zero length) or cannot be mapped.
std::unique_ptr<MappedFile> MappedFile::Open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::unique_ptr<MappedFile> file;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            file.reset(new MappedFile());
            file->data_ = p;
            file->size_ = static_cast<size_t>(st.st_size);
        }
    }
    ::close(fd);
    // The descriptor is already closed here; a mapping stays valid without it, so only munmap in
    // the destructor releases the memory.
    return file;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

} // namespace zuvio
