// A Windows executable's PE header and import table, read from the file's
// bytes without loading it and without Windows: the one reader of them, for
// simhost (which helper edition loads a DLL, which DLLs it needs) and for the
// programs that load a plug-in (why a load failed).
//
// Every read is checked against the bytes given: a file cut short or
// malformed reads as having no header, or fewer imports, never past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ats::loading {

inline constexpr unsigned machineI386 = 0x014c;   // 32-bit x86
inline constexpr unsigned machineAmd64 = 0x8664;  // x86-64

// What the header says, as far as the bytes hold one.
struct PeHeader {
    bool executable = false;  // starts with the MZ header
    bool pe = false;          // and has a PE header where that points
    unsigned machine = 0;     // the processor (machineI386, machineAmd64 ...)
    bool library = false;     // a DLL, not a program
};

namespace pe_detail {

inline bool inside(std::size_t size, std::size_t at, std::size_t bytes) {
    return at <= size && bytes <= size - at;
}
inline unsigned u16(const unsigned char* image, std::size_t size, std::size_t at) {
    return inside(size, at, 2) ? static_cast<unsigned>(image[at] | image[at + 1] << 8) : 0u;
}
inline std::uint32_t u32(const unsigned char* image, std::size_t size, std::size_t at) {
    return inside(size, at, 4)
               ? static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16) |
                     static_cast<std::uint32_t>(image[at + 3]) << 24
               : 0u;
}

}  // namespace pe_detail

// The header of the file whose first `size` bytes are `image`.
inline PeHeader peHeader(const unsigned char* image, std::size_t size) {
    using namespace pe_detail;
    PeHeader h;
    if (size < 64 || image[0] != 'M' || image[1] != 'Z') return h;
    h.executable = true;
    const std::size_t at = u32(image, size, 60);
    if (!inside(size, at, 24) || image[at] != 'P' || image[at + 1] != 'E' || image[at + 2] != 0 ||
        image[at + 3] != 0) {
        return h;
    }
    h.pe = true;
    h.machine = u16(image, size, at + 4);
    h.library = (u16(image, size, at + 22) & 0x2000) != 0;
    return h;
}

// The DLLs the whole file `image` imports, by the names in its import table,
// in its order (at most 256); none when the table cannot be read.
inline std::vector<std::string> importedDlls(const unsigned char* image, std::size_t size) {
    using namespace pe_detail;
    std::vector<std::string> names;
    if (!peHeader(image, size).pe) return names;
    const std::size_t pe = u32(image, size, 60);
    const unsigned sections = u16(image, size, pe + 6);
    const std::size_t optional = pe + 24;
    const unsigned magic = u16(image, size, optional);
    // The import directory is the second data directory, after 96 bytes of
    // the optional header (112 in the 64-bit one).
    const std::size_t directories = optional + (magic == 0x20b ? 112 : 96);
    const std::uint32_t importRva = u32(image, size, directories + 8);
    const std::size_t table = optional + u16(image, size, pe + 20);
    // The file offset of a relative virtual address, or 0 when no section
    // holds it.
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (unsigned k = 0; k < sections; ++k) {
            const std::size_t s = table + 40 * std::size_t{k};
            const std::uint32_t va = u32(image, size, s + 12);
            const std::uint32_t raw = u32(image, size, s + 16);
            const std::uint32_t at = u32(image, size, s + 20);
            if (rva >= va && rva < va + raw) return at + (rva - va);
        }
        return 0;
    };
    if (importRva == 0) return names;
    for (std::size_t d = offsetOf(importRva); d != 0 && inside(size, d, 20) && names.size() < 256;
         d += 20) {
        const std::uint32_t nameRva = u32(image, size, d + 12);
        if (nameRva == 0) break;
        std::size_t at = offsetOf(nameRva);
        if (at == 0) break;
        std::string name;
        for (; at < size && image[at] != 0 && name.size() < 260; ++at)
            name += static_cast<char>(image[at]);
        names.push_back(name);
    }
    return names;
}

}  // namespace ats::loading
