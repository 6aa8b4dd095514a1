// A DLL's edition and imports from its PE header (pe_header.h).
#include "simhost/transport/dll/pe_header.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loading/pe_image.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

// Reads a DLL's bytes into memory and hands them to the parsers in ats::loading, so nothing here
// loads the DLL. dllEdition turns each way a file can fall short into a PluginFailure whose
// message starts with the path. importedDlls and dllVersionStrings make no such checks: a file
// that cannot be read reaches the parser as an empty image.
[[noreturn]] void fail(const std::string& what) {
    throw PluginFailure(what);
}

std::string hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

// The file's bytes, all of them; none when it cannot be read.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(filePath(path), std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

}  // namespace

DllEdition dllEdition(const std::string& path) {
    const fs::path file = filePath(path);
    // The order picks the message: a directory also exists, so it is tested first. The trial open
    // comes before fileBytes, which gives an empty vector for an unreadable file and so could not
    // tell it from an empty one.
    if (fs::is_directory(file)) fail(path + ": not a DLL file (a directory)");
    if (!fs::exists(file)) fail(path + ": no such file");
    if (!std::ifstream(file, std::ios::binary)) fail(path + ": cannot read the file");
    const std::vector<unsigned char> image = fileBytes(path);
    const ats::loading::PeHeader h = ats::loading::peHeader(image.data(), image.size());
    if (!h.executable) fail(path + ": not a DLL file (no Windows executable header)");
    if (!h.pe) fail(path + ": not a DLL file (no PE header)");
    if (!h.library) fail(path + ": not a DLL file (a program, not a library)");
    // Only these two machines have an edition; the message for others carries the number padded to
    // eight digits, 0x1C0 as 0x000001C0.
    if (h.machine == ats::loading::machineI386) return DllEdition::Win32;
    if (h.machine == ats::loading::machineAmd64) return DllEdition::Win64;
    fail(path + ": a DLL for another processor (machine " + hex(h.machine) +
         "), neither 32-bit x86 nor x86-64");
}

std::vector<std::string> importedDlls(const std::string& path) {
    const std::vector<unsigned char> image = fileBytes(path);
    return ats::loading::importedDlls(image.data(), image.size());
}

std::optional<ats::loading::VersionStrings> dllVersionStrings(const std::string& path) {
    const std::vector<unsigned char> image = fileBytes(path);
    return ats::loading::readVersionStrings(image.data(), image.size());
}

}  // namespace simhost
