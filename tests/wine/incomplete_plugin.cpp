// A plug-in DLL with one export only, for the replacement host's error path.
extern "C" __declspec(dllexport) void __stdcall Load() {}
