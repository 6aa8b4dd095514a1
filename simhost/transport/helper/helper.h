// The helper's program: the plug-in DLL in a process of its own, driven over
// the channel by the replacement host.
//   HELPER PATH-TO-DLL TIMEOUT-MS PATH-TO-CHANNEL-FILE
// ats_dll_host.exe is it alone; simhost.exe starts itself as it with
// pluginHostArgument first (argv then starts there).
#pragma once

namespace helper {

// The first argument that makes simhost.exe its own helper.
inline constexpr const wchar_t* pluginHostArgument = L"--plugin-host";

// The helper's main, with the wide command line; its exit status.
int helperMain(int argc, wchar_t** argv);

}  // namespace helper
