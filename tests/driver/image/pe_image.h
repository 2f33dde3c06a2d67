// A user-mode loader for the cable driver's x64 image: maps the sections of a
// PE32+ file at a fresh address, applies its base relocations, binds every
// import through a resolver (stand-ins of ntoskrnl.exe, hal.dll and
// portcls.sys) and protects the sections as their headers say. Code in the
// image uses the Windows x64 calling convention; callers reach it through
// __attribute__((ms_abi)) function pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuvio::image {

// (lower-case DLL name, function name) -> address, or nullptr when unknown.
using ImportResolver = std::function<void*(const std::string& dll, const std::string& name)>;

struct ImageSection {
    std::string name;
    uint32_t rva = 0;
    uint32_t size = 0;
    bool execute = false;
    bool write = false;
};

class PeImage {
  public:
    PeImage() = default;
    PeImage(const PeImage&) = delete;
    PeImage& operator=(const PeImage&) = delete;
    ~PeImage();

    // False with *error set when the file is no loadable x64 image, a
    // relocation is of a kind the loader does not apply, or imports stay
    // unbound (all of them are named).
    bool Load(const std::string& path, const ImportResolver& resolve, std::string* error);

    uint8_t* Base() const { return base_; }
    void* Entry() const { return base_ + entryRva_; }
    uint16_t Subsystem() const { return subsystem_; }
    int64_t RelocationDelta() const { return delta_; }
    size_t RelocationsApplied() const { return relocations_; }
    const std::vector<std::string>& Imports() const { return imports_; } // "dll!name"
    const std::vector<ImageSection>& Sections() const { return sections_; }
    bool Contains(const void* address) const {
        auto* p = static_cast<const uint8_t*>(address);
        return p >= base_ && p < base_ + size_;
    }

  private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint32_t entryRva_ = 0;
    uint16_t subsystem_ = 0;
    int64_t delta_ = 0;
    size_t relocations_ = 0;
    std::vector<std::string> imports_;
    std::vector<ImageSection> sections_;
};

} // namespace zuvio::image
