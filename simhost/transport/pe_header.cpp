/*
 * Tells a 32-bit DLL from a 64-bit one by reading its headers, without loading it. The checks run
 * from the path to the DOS header, the PE header and then the machine, and the first that fails
 * throws PluginFailure with the path and the reason.
 */
#include "simhost/transport/pe_header.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "simhost/text/utf8.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

// Being noreturn, it lets dllEdition end in a failure with no value to return.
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
        // The top byte is widened before its shift: 0x80 or more shifted by 24 would overflow an
        // int.
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
               static_cast<std::uint32_t>(p[3]) << 24;
    };
    if (in.gcount() != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
        fail(path + ": not a DLL file (no Windows executable header)");
    }
    unsigned char pe[24] = {};
    // The DOS header holds the PE header's offset at byte 60. An offset beyond the end of the file
    // leaves the read short, which the next check catches.
    in.seekg(u32(&dos[60]));
    in.read(reinterpret_cast<char*>(pe), sizeof pe);
    if (in.gcount() != sizeof pe || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        fail(path + ": not a DLL file (no PE header)");
    }
    const unsigned machine = u16(&pe[4]);
    const unsigned characteristics = u16(&pe[22]);
    // The DLL flag is tested before the machine, so a program for any processor is reported as a
    // program.
    if (!(characteristics & 0x2000)) fail(path + ": not a DLL file (a program, not a library)");
    if (machine == 0x014c) return DllEdition::Win32;
    if (machine == 0x8664) return DllEdition::Win64;
    fail(path + ": a DLL for another processor (machine " + hex(machine) +
         "), neither 32-bit x86 nor x86-64");
}

}  // namespace simhost
