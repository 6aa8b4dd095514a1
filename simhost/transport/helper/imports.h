// Why a DLL cannot be loaded, in words: a missing file, a DLL it needs that
// the loader cannot find (read from the file's own import table), the other
// edition, a DllMain that returned FALSE.
#pragma once

#include <windows.h>

#include <string>

namespace helper {

// The reason LoadLibrary failed with `error` for the file at `path`.
std::string loadFailure(const wchar_t* path, DWORD error);

}  // namespace helper
