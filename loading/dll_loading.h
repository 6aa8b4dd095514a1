// Why a DLL cannot be loaded, in words, for the programs that load one (the
// replacement host's helper, the recorder): a missing file, a DLL it needs
// that the loader cannot find (read from the file's own import table), the
// other edition, a DllMain that returned FALSE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ats::binding {

// The first DLL that the module imports and the loader cannot find, if any:
// read from the file's own import table.
inline std::string missingImport(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::vector<unsigned char> image(GetFileSize(file, nullptr) & 0x3ffffff);
    DWORD got = 0;
    const bool read = ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &got, nullptr);
    CloseHandle(file);
    if (!read || got != image.size()) return "";
    auto inside = [&](std::size_t offset, std::size_t bytes) {
        return offset <= image.size() && bytes <= image.size() - offset;
    };
    if (!inside(0, sizeof(IMAGE_DOS_HEADER))) return "";
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const auto ntAt = static_cast<std::size_t>(dos->e_lfanew);
    if (!inside(ntAt, sizeof(IMAGE_NT_HEADERS))) return "";
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.data() + ntAt);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const WORD count = nt->FileHeader.NumberOfSections;
    if (!inside(static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(sections) -
                                         image.data()),
                count * sizeof(IMAGE_SECTION_HEADER))) {
        return "";
    }
    // The file offset of a relative virtual address, or 0 when none holds it.
    auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < count; ++i) {
            const IMAGE_SECTION_HEADER& sec = sections[i];
            if (rva >= sec.VirtualAddress && rva < sec.VirtualAddress + sec.SizeOfRawData) {
                return sec.PointerToRawData + (rva - sec.VirtualAddress);
            }
        }
        return 0;
    };
    for (std::size_t at = offsetOf(dir.VirtualAddress);
         at != 0 && inside(at, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + at);
        if (d->Name == 0) break;
        const std::size_t nameAt = offsetOf(d->Name);
        if (nameAt == 0) break;
        std::string name;
        for (std::size_t k = nameAt; k < image.size() && image[k] != 0 && name.size() < 260; ++k) {
            name += static_cast<char>(image[k]);
        }
        HMODULE dep = LoadLibraryA(name.c_str());
        if (dep == nullptr) return name;
        FreeLibrary(dep);
    }
    return "";
}

// The processor a Windows executable file is for (0x14c: 32-bit x86, 0x8664:
// x86-64), or 0 when the file has no PE header.
inline unsigned peMachine(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4096] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    if (!read || got < 64 || head[0] != 'M' || head[1] != 'Z') return 0;
    const std::uint32_t at = static_cast<std::uint32_t>(head[60] | head[61] << 8 | head[62] << 16) |
                             static_cast<std::uint32_t>(head[63]) << 24;
    if (at > got - 6 || head[at] != 'P' || head[at + 1] != 'E' || head[at + 2] || head[at + 3])
        return 0;
    return static_cast<unsigned>(head[at + 4] | head[at + 5] << 8);
}

// The reason LoadLibrary failed with `error` for the file at `path`;
// `otherEdition` is what to say of a DLL that this program's edition cannot
// load.
inline std::string loadFailure(const wchar_t* path, DWORD error, const std::string& otherEdition) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return "no such file";
    if (error == ERROR_MOD_NOT_FOUND) {
        const std::string needed = missingImport(path);
        return needed.empty() ? "a DLL it needs cannot be found"
                              : "it needs " + needed + ", which cannot be found";
    }
    if (error == ERROR_BAD_EXE_FORMAT) return otherEdition;
    if (error == ERROR_DLL_INIT_FAILED) return "its DllMain returned FALSE";
    return "Windows error " + std::to_string(error);
}

}  // namespace ats::binding
