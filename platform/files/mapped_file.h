#pragma once
// A read-only memory mapping of a whole file, released with the object.

#include <cstddef>
#include <filesystem>
#include <memory>

namespace zuvio {

class MappedFile {
  public:
    static std::unique_ptr<MappedFile> Open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const void* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    MappedFile() = default;
    void* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace zuvio
