// A Windows executable's PE header, import table and version resource, read
// from the file's bytes without loading it and without Windows: the one
// reader of them, for simhost (which helper edition loads a DLL, which DLLs it
// needs) and for the programs that load a plug-in (why a load failed).
//
// Every read is checked against the bytes given: a file cut short or
// malformed reads as having no header, fewer imports or no version strings,
// never past its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loading/utf8.h"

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

// The file offset of a relative virtual address, through the section table
// of the PE header at `pe`; 0 when no section's raw data in the file holds it.
inline std::size_t fileOffset(const unsigned char* image, std::size_t size, std::size_t pe,
                              std::uint32_t rva) {
    const unsigned sections = u16(image, size, pe + 6);
    const std::size_t table = pe + 24 + u16(image, size, pe + 20);
    for (unsigned k = 0; k < sections; ++k) {
        const std::size_t s = table + 40 * std::size_t{k};
        if (!inside(size, s, 40)) break;
        const std::uint32_t va = u32(image, size, s + 12);
        const std::uint32_t raw = u32(image, size, s + 16);
        const std::uint32_t at = u32(image, size, s + 20);
        if (rva >= va && rva - va < raw) {
            const std::uint64_t offset = std::uint64_t{at} + (rva - va);
            return offset < size ? static_cast<std::size_t>(offset) : 0;
        }
    }
    return 0;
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
    const std::size_t optional = pe + 24;
    const unsigned magic = u16(image, size, optional);
    // The import directory is the second data directory, after 96 bytes of
    // the optional header (112 in the 64-bit one).
    const std::size_t directories = optional + (magic == 0x20b ? 112 : 96);
    const std::uint32_t importRva = u32(image, size, directories + 8);
    const auto offsetOf = [&](std::uint32_t rva) { return fileOffset(image, size, pe, rva); };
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

// The strings of a version resource's first string table, in UTF-8; a string
// the table lacks reads as empty.
struct VersionStrings {
    std::string productName;
    std::string internalName;
    std::string originalFilename;
    std::string fileDescription;
    std::string fileVersion;
    std::string productVersion;
};

namespace pe_detail {

// The file offset `offset` bytes past `base` (at most `size`), or `size`
// itself, where nothing can be read, when that lies past the end.
inline std::size_t past(std::size_t size, std::size_t base, std::uint32_t offset) {
    return base <= size && offset <= size - base ? base + offset : size;
}

inline constexpr std::uint32_t resourceSubdirectory = 0x80000000u;
inline constexpr std::uint32_t anyResource = 0xffffffffu;

// The second word of an entry of the resource directory at file offset
// `directory`: of the entry numbered `id`, or of its first entry of all when
// `id` is anyResource; 0 when it has none. Its high bit says whether that is
// a directory or a data entry, the rest is where, from the root directory.
inline std::uint32_t resourceEntry(const unsigned char* image, std::size_t size,
                                   std::size_t directory, std::uint32_t id) {
    if (!inside(size, directory, 16)) return 0;
    const std::size_t named = u16(image, size, directory + 12);
    const std::size_t entries = named + u16(image, size, directory + 14);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t at = directory + 16 + 8 * k;
        if (!inside(size, at, 8)) return 0;
        // Entries named by a string come first, then the numbered ones.
        if (id == anyResource || (k >= named && u32(image, size, at) == id))
            return u32(image, size, at + 4);
    }
    return 0;
}

inline std::size_t align4(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
}

// A block of a version resource, which begins with its length in bytes, its
// value's length and type, and its key (UTF-16, ending in a 0), each of
// value and children starting on a 32-bit boundary of the resource.
struct VersionBlock {
    std::size_t key = 0;       // where its key's code units start
    std::size_t keyUnits = 0;  // how many, without the 0
    std::size_t value = 0;     // where its value starts
    std::size_t valueEnd = 0;  // and ends, within the block
    std::size_t children = 0;  // where its first child may start
    std::size_t end = 0;       // past its last byte, within its parent
};

// The block at `at` of the resource `v` of `n` bytes, within its parent,
// which ends at `parentEnd`; none when it cannot be read there.
inline std::optional<VersionBlock> versionBlock(const unsigned char* v, std::size_t n,
                                                std::size_t at, std::size_t parentEnd) {
    if (parentEnd > n || !inside(parentEnd, at, 6)) return std::nullopt;
    const std::size_t length = u16(v, n, at);
    if (length < 6) return std::nullopt;
    VersionBlock b;
    b.end = std::min(at + length, parentEnd);
    b.key = at + 6;
    std::size_t k = b.key;
    while (inside(b.end, k, 2) && u16(v, n, k) != 0) k += 2;
    if (!inside(b.end, k, 2)) return std::nullopt;
    b.keyUnits = (k - b.key) / 2;
    b.value = std::min(align4(k + 2), b.end);
    // A text value's length counts its code units, any other its bytes.
    const std::size_t valueLength = u16(v, n, at + 2);
    const std::size_t valueBytes = u16(v, n, at + 4) == 1 ? 2 * valueLength : valueLength;
    b.valueEnd = std::min(b.value + valueBytes, b.end);
    b.children = align4(b.value + valueBytes);
    return b;
}

// Whether the block's key is `name` (ASCII letters in either case, as
// Windows compares them).
inline bool keyIs(const unsigned char* v, std::size_t n, const VersionBlock& b,
                  std::string_view name) {
    if (b.keyUnits != name.size()) return false;
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(u16(v, n, b.key + 2 * i)) != lower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// The block's first child that `matches`; none when no child does, or one
// before it cannot be read.
template <typename Matches>
std::optional<VersionBlock> versionChild(const unsigned char* v, std::size_t n,
                                         const VersionBlock& parent, Matches matches) {
    // Each child takes at least 6 bytes of its parent: the walk ends.
    for (std::size_t at = parent.children; inside(parent.end, at, 6);) {
        const std::optional<VersionBlock> child = versionBlock(v, n, at, parent.end);
        if (!child) return std::nullopt;
        if (matches(*child)) return child;
        at = align4(child->end);
    }
    return std::nullopt;
}

// The UTF-16LE text from `at` up to its first 0 or `end`, in UTF-8 as
// utf8FromUtf16Units reads it (a surrogate that is not one of a pair reads as
// U+FFFD).
inline std::string utf8Text(const unsigned char* v, std::size_t n, std::size_t at,
                            std::size_t end) {
    std::size_t units = 0;
    while (inside(end, at + 2 * units, 2) && u16(v, n, at + 2 * units) != 0) ++units;
    return utf8FromUtf16Units(units, [&](std::size_t i) { return u16(v, n, at + 2 * i); });
}

// The strings of the version resource `v` of `n` bytes: VS_VERSION_INFO,
// its StringFileInfo, that one's first string table.
inline std::optional<VersionStrings> versionStrings(const unsigned char* v, std::size_t n) {
    const std::optional<VersionBlock> info = versionBlock(v, n, 0, n);
    if (!info || !keyIs(v, n, *info, "VS_VERSION_INFO")) return std::nullopt;
    const std::optional<VersionBlock> fileInfo = versionChild(
        v, n, *info, [&](const VersionBlock& b) { return keyIs(v, n, b, "StringFileInfo"); });
    if (!fileInfo) return std::nullopt;
    const std::optional<VersionBlock> table =
        versionChild(v, n, *fileInfo, [](const VersionBlock&) { return true; });
    if (!table) return std::nullopt;
    // Of a key the table gives twice, the first.
    VersionStrings s;
    std::pair<std::string_view, std::string*> fields[] = {
        {"ProductName", &s.productName},           {"InternalName", &s.internalName},
        {"OriginalFilename", &s.originalFilename}, {"FileDescription", &s.fileDescription},
        {"FileVersion", &s.fileVersion},           {"ProductVersion", &s.productVersion},
    };
    versionChild(v, n, *table, [&](const VersionBlock& b) {
        for (auto& [name, field] : fields) {
            if (field != nullptr && keyIs(v, n, b, name)) {
                *field = utf8Text(v, n, b.value, b.valueEnd);
                field = nullptr;
            }
        }
        return false;
    });
    return s;
}

}  // namespace pe_detail

// The strings of the version resource of the whole file `image`: of its
// resource directory's type RT_VERSION (16), the first name or number, that
// one's first language. None when it has no version resource with a string
// table, or the resource cannot be read.
inline std::optional<VersionStrings> readVersionStrings(const unsigned char* image,
                                                        std::size_t size) {
    using namespace pe_detail;
    if (!peHeader(image, size).pe) return std::nullopt;
    const std::size_t pe = u32(image, size, 60);
    const std::size_t optional = pe + 24;
    const bool wide = u16(image, size, optional) == 0x20b;
    // The resource directory is the third data directory, when the optional
    // header has that many.
    if (u32(image, size, optional + (wide ? 108 : 92)) < 3) return std::nullopt;
    const std::uint32_t rva = u32(image, size, optional + (wide ? 112 : 96) + 16);
    if (rva == 0) return std::nullopt;
    const std::size_t root = fileOffset(image, size, pe, rva);
    if (root == 0) return std::nullopt;
    // Three levels of directories, whatever their entries say: a directory
    // that names itself or one above it ends the walk too.
    std::uint32_t entry = resourceEntry(image, size, root, 16);
    if ((entry & resourceSubdirectory) == 0) return std::nullopt;
    entry =
        resourceEntry(image, size, past(size, root, entry & ~resourceSubdirectory), anyResource);
    if ((entry & resourceSubdirectory) == 0) return std::nullopt;
    entry =
        resourceEntry(image, size, past(size, root, entry & ~resourceSubdirectory), anyResource);
    if (entry == 0 || (entry & resourceSubdirectory) != 0) return std::nullopt;
    // The data entry: the resource's address and size.
    const std::size_t data = past(size, root, entry);
    if (!inside(size, data, 8)) return std::nullopt;
    const std::size_t at = fileOffset(image, size, pe, u32(image, size, data));
    const std::size_t bytes = u32(image, size, data + 4);
    if (at == 0 || !inside(size, at, bytes)) return std::nullopt;
    return versionStrings(image + at, bytes);
}

}  // namespace ats::loading
