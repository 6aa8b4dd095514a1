// A plug-in that imports from a DLL the loader cannot find (the build puts
// that one out of its reach).
#include <windows.h>

extern "C" __declspec(dllimport) int AtsTestDependency();

extern "C" __declspec(dllexport) void __stdcall Load() {
    AtsTestDependency();
}
