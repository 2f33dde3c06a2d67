#include "tests/driver/image/pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zuvio::image {

namespace {

// Yields a zero-valued T when the field would run past the end of the file, so a truncated file
// produces zeros that fail the signature checks below.
template <typename T> T Read(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Unaligned read from the mapped image with no bounds check; the offset plus sizeof(T) must lie
// inside the mapping.
template <typename T> T At(const uint8_t* base, size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

// Section characteristic bits and base-relocation types from the PE format: type 0 is padding,
// type 10 patches a 64-bit address.
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnRead = 0x40000000;
constexpr uint32_t kScnWrite = 0x80000000;
constexpr uint16_t kRelAbsolute = 0;
constexpr uint16_t kRelDir64 = 10;

// DLL names are lowercased before they reach the resolver, so the case used in the import table
// does not matter.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

PeImage::~PeImage() {
    if (base_ != nullptr) munmap(base_, size_);
}

bool PeImage::Load(const std::string& path, const ImportResolver& resolve, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (Read<uint16_t>(file, 0) != 0x5A4D) {
        *error = "no MZ header";
        return false;
    }
    // The dword at 0x3C locates the "PE\0\0" signature, which is followed by the COFF machine
    // field; 0x8664 is x64.
    const uint32_t pe = Read<uint32_t>(file, 0x3C);
    if (Read<uint32_t>(file, pe) != 0x00004550 || Read<uint16_t>(file, pe + 4) != 0x8664) {
        *error = "not an x64 PE image";
        return false;
    }
    const uint16_t sectionCount = Read<uint16_t>(file, pe + 6);
    const uint16_t optionalSize = Read<uint16_t>(file, pe + 20);
    // The optional header follows the 4-byte signature and the 20-byte COFF header, and 0x20B
    // marks PE32+.
    const size_t opt = pe + 24;
    if (Read<uint16_t>(file, opt) != 0x20B) {
        *error = "not a PE32+ optional header";
        return false;
    }
    entryRva_ = Read<uint32_t>(file, opt + 16);
    const uint64_t imageBase = Read<uint64_t>(file, opt + 24);
    const uint32_t pageSize = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    const uint32_t sizeOfImage = Read<uint32_t>(file, opt + 56);
    const uint32_t sizeOfHeaders = Read<uint32_t>(file, opt + 60);
    subsystem_ = Read<uint16_t>(file, opt + 68);
    // NumberOfRvaAndSizes bounds the data directories, and the lambda reports an absent directory
    // as RVA 0 and size 0.
    const uint32_t directories = Read<uint32_t>(file, opt + 108);
    auto directory = [&](uint32_t index, uint32_t* rva, uint32_t* size) {
        *rva = index < directories ? Read<uint32_t>(file, opt + 112 + index * 8) : 0;
        *size = index < directories ? Read<uint32_t>(file, opt + 112 + index * 8 + 4) : 0;
    };

    // Rounded up to whole pages, so with 4096-byte pages a SizeOfImage of 0x5200 maps 0x6000
    // bytes.
    size_ = (sizeOfImage + pageSize - 1) / pageSize * pageSize;
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        *error = "mmap failed";
        size_ = 0;
        return false;
    }
    base_ = static_cast<uint8_t*>(mapped);
    std::memcpy(base_, file.data(), std::min<size_t>(sizeOfHeaders, file.size()));

    const size_t sectionTable = opt + optionalSize;
    std::vector<uint32_t> characteristics;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        // Section headers are 40 bytes each; the 8-byte name need not be NUL-terminated, hence the
        // 9-byte zeroed buffer.
        const size_t h = sectionTable + i * 40u;
        char name[9] = {};
        std::memcpy(name, file.data() + h, 8);
        const uint32_t virtualSize = Read<uint32_t>(file, h + 8);
        const uint32_t rva = Read<uint32_t>(file, h + 12);
        const uint32_t rawSize = Read<uint32_t>(file, h + 16);
        const uint32_t rawOffset = Read<uint32_t>(file, h + 20);
        const uint32_t flags = Read<uint32_t>(file, h + 36);
        if (uint64_t{rva} + virtualSize > size_ || uint64_t{rawOffset} + rawSize > file.size()) {
            *error = std::string("section ") + name + " lies outside the image";
            return false;
        }
        // Only min(raw, virtual) bytes are copied; the rest of the section stays zero from the
        // anonymous mapping.
        std::memcpy(base_ + rva, file.data() + rawOffset, std::min(rawSize, virtualSize));
        sections_.push_back(
            {name, rva, virtualSize, (flags & kScnExecute) != 0, (flags & kScnWrite) != 0});
        characteristics.push_back(flags);
    }

    // Base relocations: the image was linked for imageBase.
    delta_ = static_cast<int64_t>(reinterpret_cast<uintptr_t>(base_) - imageBase);
    uint32_t relocRva = 0, relocSize = 0;
    directory(5, &relocRva, &relocSize);
    // Each block holds a page RVA and a block size, then 16-bit entries whose top 4 bits give the
    // type and low 12 bits the offset. An entry 0xA010 in the block for page 0x3000 patches the
    // qword at 0x3010 by delta_.
    for (uint32_t block = 0; block + 8 <= relocSize;) {
        const uint32_t page = At<uint32_t>(base_, relocRva + block);
        const uint32_t blockSize = At<uint32_t>(base_, relocRva + block + 4);
        // A size below 8 would never advance the walk, so it ends there.
        if (blockSize < 8) break;
        for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            const uint16_t entry = At<uint16_t>(base_, relocRva + block + e);
            const uint16_t type = entry >> 12;
            const uint32_t target = page + (entry & 0xFFF);
            if (type == kRelAbsolute) continue;
            if (type != kRelDir64 || target + 8 > size_) {
                *error =
                    "relocation of type " + std::to_string(type) + " at " + std::to_string(target);
                return false;
            }
            uint64_t value = At<uint64_t>(base_, target);
            value += static_cast<uint64_t>(delta_);
            std::memcpy(base_ + target, &value, 8);
            ++relocations_;
        }
        block += blockSize;
    }

    // Imports: every thunk bound to a stand-in, by name.
    uint32_t importRva = 0, importSize = 0;
    directory(1, &importRva, &importSize);
    std::string unbound;
    // Descriptors are 20 bytes each, and the list ends at one whose name and IAT RVAs are both
    // zero.
    for (uint32_t d = importRva; importRva != 0 && d + 20 <= size_; d += 20) {
        const uint32_t lookup = At<uint32_t>(base_, d);
        const uint32_t nameRva = At<uint32_t>(base_, d + 12);
        const uint32_t iat = At<uint32_t>(base_, d + 16);
        if (nameRva == 0 && iat == 0) break;
        const std::string dll = Lower(reinterpret_cast<const char*>(base_ + nameRva));
        // Names come from the lookup table when present, otherwise from the IAT, which still holds
        // the same entries before binding.
        const uint32_t names = lookup != 0 ? lookup : iat;
        for (uint32_t t = 0;; t += 8) {
            const uint64_t thunk = At<uint64_t>(base_, names + t);
            if (thunk == 0) break;
            // The top bit marks an import by ordinal, which cannot be matched by name, so it is
            // listed as unbound.
            if (thunk >> 63) {
                unbound += " " + dll + "!#" + std::to_string(thunk & 0xFFFF);
                continue;
            }
            // The low 31 bits give the RVA of a hint/name entry; the 2-byte hint is skipped.
            const std::string name =
                reinterpret_cast<const char*>(base_ + (thunk & 0x7FFFFFFF) + 2);
            imports_.push_back(dll + "!" + name);
            void* address = resolve(dll, name);
            if (address == nullptr) {
                unbound += " " + dll + "!" + name;
                continue;
            }
            const uint64_t bound = reinterpret_cast<uintptr_t>(address);
            std::memcpy(base_ + iat + t, &bound, 8);
        }
    }
    // Every unresolved import is collected first, so a single error lists all of them.
    if (!unbound.empty()) {
        *error = "imports without a stand-in:" + unbound;
        return false;
    }

    // Protection as the section headers ask; writable code is refused.
    mprotect(base_, pageSize, PROT_READ);
    for (size_t i = 0; i < sections_.size(); ++i) {
        const ImageSection& s = sections_[i];
        if (s.execute && s.write) {
            *error = "section " + s.name + " is writable and executable";
            return false;
        }
        int protection = (characteristics[i] & kScnRead) ? PROT_READ : 0;
        if (s.write) protection |= PROT_WRITE;
        if (s.execute) protection |= PROT_EXEC;
        // Ranges are rounded outward to page boundaries, so a page shared by two sections ends
        // with the protection of the later one.
        const uint32_t start = s.rva / pageSize * pageSize;
        const uint32_t end = (s.rva + s.size + pageSize - 1) / pageSize * pageSize;
        if (end > start && mprotect(base_ + start, end - start, protection) != 0) {
            *error = "mprotect failed for " + s.name;
            return false;
        }
    }
    return true;
}

} // namespace zuvio::image
