// A Windows DLL's edition, read from its PE header without loading it, so
// that the helper of the same edition can load it, its imports and its
// version strings; the reading is loading/pe_image.h's, the words of a file
// that is no DLL here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "loading/pe_image.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

// Throws PluginFailure naming the file when it is not a DLL for 32-bit x86 or
// x86-64.
DllEdition dllEdition(const std::string& path);

// The DLLs a DLL imports, by the names in its import table, in its order;
// none when the table cannot be read.
std::vector<std::string> importedDlls(const std::string& path);

// The strings of the DLL's version resource; none when the file cannot be
// read or holds none.
std::optional<ats::loading::VersionStrings> dllVersionStrings(const std::string& path);

}  // namespace simhost
