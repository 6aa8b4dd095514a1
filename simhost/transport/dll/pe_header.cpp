#include "simhost/transport/dll/pe_header.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "simhost/text/utf8.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    throw PluginFailure(what);
}

std::string hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

}  // namespace

DllEdition dllEdition(const std::string& path) {
    const fs::path file = filePath(path);
    if (fs::is_directory(file)) fail(path + ": not a DLL file (a directory)");
    if (!fs::exists(file)) fail(path + ": no such file");
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(path + ": cannot read the file");
    unsigned char dos[64] = {};
    in.read(reinterpret_cast<char*>(dos), sizeof dos);
    auto u16 = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
    auto u32 = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
               static_cast<std::uint32_t>(p[3]) << 24;
    };
    if (in.gcount() != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
        fail(path + ": not a DLL file (no Windows executable header)");
    }
    unsigned char pe[24] = {};
    in.seekg(u32(&dos[60]));
    in.read(reinterpret_cast<char*>(pe), sizeof pe);
    if (in.gcount() != sizeof pe || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        fail(path + ": not a DLL file (no PE header)");
    }
    const unsigned machine = u16(&pe[4]);
    const unsigned characteristics = u16(&pe[22]);
    if (!(characteristics & 0x2000)) fail(path + ": not a DLL file (a program, not a library)");
    if (machine == 0x014c) return DllEdition::Win32;
    if (machine == 0x8664) return DllEdition::Win64;
    fail(path + ": a DLL for another processor (machine " + hex(machine) +
         "), neither 32-bit x86 nor x86-64");
}

std::vector<std::string> importedDlls(const std::string& path) {
    std::ifstream in(filePath(path), std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    const auto inside = [&](std::size_t at, std::size_t n) {
        return at <= image.size() && n <= image.size() - at;
    };
    const auto u16 = [&](std::size_t at) {
        return inside(at, 2) ? static_cast<unsigned>(image[at] | image[at + 1] << 8) : 0u;
    };
    const auto u32 = [&](std::size_t at) {
        return inside(at, 4) ? static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 |
                                                          image[at + 2] << 16) |
                                   static_cast<std::uint32_t>(image[at + 3]) << 24
                             : 0u;
    };
    const std::size_t pe = u32(60);
    if (!inside(pe, 24) || image[pe] != 'P' || image[pe + 1] != 'E') return names;
    const unsigned sections = u16(pe + 6);
    const std::size_t optional = pe + 24;
    const unsigned magic = u16(optional);
    // The import directory is the second data directory.
    const std::size_t directories = optional + (magic == 0x20b ? 112 : 96);
    const std::uint32_t importRva = u32(directories + 8);
    const std::size_t table = optional + u16(pe + 20);
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (unsigned k = 0; k < sections; ++k) {
            const std::size_t s = table + 40 * std::size_t{k};
            const std::uint32_t va = u32(s + 12), raw = u32(s + 16), at = u32(s + 20);
            if (rva >= va && rva < va + raw) return at + (rva - va);
        }
        return 0;
    };
    if (importRva == 0) return names;
    for (std::size_t d = offsetOf(importRva); d != 0 && inside(d, 20) && names.size() < 256;
         d += 20) {
        const std::uint32_t nameRva = u32(d + 12);
        if (nameRva == 0) break;
        std::size_t at = offsetOf(nameRva);
        if (at == 0) break;
        std::string name;
        for (; at < image.size() && image[at] != 0 && name.size() < 260; ++at)
            name += static_cast<char>(image[at]);
        names.push_back(name);
    }
    return names;
}

}  // namespace simhost
