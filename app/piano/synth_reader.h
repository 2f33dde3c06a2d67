#pragma once
// Byte sources for the SoundFont loader: a read/skip interface so a bank can come from a
// file or from memory without loading the whole file first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace zuvio {

struct SynthReader {
    virtual ~SynthReader() = default;
    // Copies up to `size` bytes; returns how many were copied (short only at the end).
    virtual std::size_t read(void* out, std::size_t size) = 0;
    // Moves forward; false when fewer than `size` bytes were left.
    virtual bool skip(std::uint64_t size) = 0;
    // Bytes left to read; the loader never allocates more than this for one chunk.
    virtual std::uint64_t remaining() const = 0;
};

struct MemoryReader final : SynthReader {
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : data(bytes) {}
    std::size_t read(void* out, std::size_t size) override;
    bool skip(std::uint64_t size) override;
    std::uint64_t remaining() const override { return data.size() - pos; }

    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

// Owns its FILE handle; `ok()` is false when the file could not be opened.
struct FileReader final : SynthReader {
    explicit FileReader(const std::filesystem::path& path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool ok() const { return file != nullptr; }
    std::size_t read(void* out, std::size_t size) override;
    bool skip(std::uint64_t size) override;
    std::uint64_t remaining() const override { return size - pos; }

    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
};

} // namespace zuvio
