// A stand-in for the Visual C++ runtime DLL, vcruntime140.dll, for the one
// function that fault_runtimeimport imports from it (the definition file
// exports it as _purecall).
extern "C" int __cdecl _purecall() {
    return 0;
}
