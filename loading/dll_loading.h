// Why a DLL cannot be loaded, in words, for the programs that load one (the
// replacement host's helper, the recorder): a missing file, a DLL it needs
// that the loader cannot find (read from the file's own import table), the
// other edition, a DllMain that returned FALSE.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "loading/pe_image.h"

namespace ats::loading {

// The file's bytes, at most 64 MiB of them; none when it cannot be read.
inline std::vector<unsigned char> fileBytes(const wchar_t* path, DWORD most = 0x3ffffff) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<unsigned char> image(GetFileSize(file, nullptr) & most);
    DWORD got = 0;
    const bool read = ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &got, nullptr);
    CloseHandle(file);
    if (!read) return {};
    image.resize(got);
    return image;
}

// The first DLL that the module imports and the loader cannot find, if any:
// read from the file's own import table (loading/pe_image.h).
inline std::string missingImport(const wchar_t* path) {
    const std::vector<unsigned char> image = fileBytes(path);
    for (const std::string& name : importedDlls(image.data(), image.size())) {
        HMODULE dep = LoadLibraryA(name.c_str());
        if (dep == nullptr) return name;
        FreeLibrary(dep);
    }
    return "";
}

// The processor a Windows executable file is for (machineI386,
// machineAmd64 ...), or 0 when the file has no PE header.
inline unsigned peMachine(const wchar_t* path) {
    const std::vector<unsigned char> image = fileBytes(path);
    return peHeader(image.data(), image.size()).machine;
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

}  // namespace ats::loading
