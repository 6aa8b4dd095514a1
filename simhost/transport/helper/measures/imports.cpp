// The plug-in's imports pointed at the helper's wrappers (imports.h).
#include "simhost/transport/helper/measures/imports.h"

#include <cstring>
#include <cwchar>

#include "simhost/transport/helper/reports/faults.h"

namespace helper {

namespace {

// Points module's imports of the table's functions at their wrappers.
void patchImports(HMODULE module, std::span<const Watched> table) {
    // A module's handle is the address its image is mapped at, and the offsets in its headers
    // count from there.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        // The loader overwrites the FirstThunk table with addresses, so the names are read from
        // OriginalFirstThunk where the DLL has one. Both tables run in step: the name at one index
        // belongs to the slot at the same index.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by number carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Watched& w : table) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), w.name) != 0) continue;
                // Watched already: its slot holds the wrapper.
                if (slots->u1.Function == reinterpret_cast<ULONG_PTR>(w.wrapper)) break;
                // Stored before the slot changes, because the wrapper calls through it as soon as
                // the plug-in can reach the wrapper.
                if (*w.real == nullptr) *w.real = reinterpret_cast<void*>(slots->u1.Function);
                DWORD was = 0;
                // The import table may lie in read-only pages; the former protection is put back
                // after the write.
                if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                    &was))
                    break;
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(w.wrapper);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
                break;
            }
        }
    }
}

void watchAll(HMODULE module) {
    // Should two tables name the same function, the later one finds the earlier wrapper in the
    // slot and takes it as its real function, so both run.
    patchImports(module, mannersImports());
    patchImports(module, stateImports());
    patchImports(module, windowImports());
    patchImports(module, sharedImports());
    patchImports(module, fileImports());
    patchImports(module, pendingImports());
}

// The loader's notification of a DLL mapped, its imports resolved, before
// its DllMain runs (ntdll's LdrRegisterDllNotification; Windows and Wine
// alike call it so).
struct LoaderText {
    USHORT length;  // in bytes
    USHORT maximumLength;
    PWSTR buffer;
};
// ntdll fills this in, so the order and types of the fields must stay as they are.
struct Loaded {
    ULONG flags;
    const LoaderText* fullName;
    const LoaderText* baseName;
    PVOID base;
    ULONG size;
};
constexpr ULONG dllLoaded = 1;
using Notified = VOID(CALLBACK*)(ULONG reason, const Loaded* data, PVOID context);
using Register = LONG(NTAPI*)(ULONG flags, Notified notified, PVOID context, PVOID* cookie);
using Unregister = LONG(NTAPI*)(PVOID cookie);

// Points into the path given to EarlyWatch, which must therefore outlive it.
const wchar_t* fileName = nullptr;  // the plug-in's, from its path
HMODULE watchedEarly = nullptr;

ENTRY VOID CALLBACK onLoaded(ULONG reason, const Loaded* data, PVOID) {
    if (reason != dllLoaded || watchedEarly != nullptr || fileName == nullptr) return;
    // The length is in bytes: 20 for plugin.dll, which is 10 characters. The comparison is bounded
    // by it, as such a text need not end in a null.
    const std::size_t n = data->baseName->length / sizeof(wchar_t);
    if (std::wcslen(fileName) != n || _wcsnicmp(fileName, data->baseName->buffer, n) != 0) return;
    // Kept so that after does not go through the same module again.
    watchedEarly = static_cast<HMODULE>(data->base);
    watchAll(watchedEarly);
}

FARPROC ntdll(const char* name) {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name);
}

}  // namespace

EarlyWatch::EarlyWatch(const wchar_t* path) {
    fileName = path;
    // Ends just past the last separator: C:\ats\plugin.dll gives plugin.dll, and a bare name stays
    // whole.
    for (const wchar_t* p = path; *p != 0; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L':') fileName = p + 1;
    }
    const auto enroll =
        reinterpret_cast<Register>(reinterpret_cast<void*>(ntdll("LdrRegisterDllNotification")));
    // Any status but 0 is a failure; the null cookie then tells the destructor that there is
    // nothing to unregister.
    if (enroll != nullptr && enroll(0, onLoaded, nullptr, &cookie_) != 0) cookie_ = nullptr;
}

EarlyWatch::~EarlyWatch() {
    const auto drop = reinterpret_cast<Unregister>(
        reinterpret_cast<void*>(ntdll("LdrUnregisterDllNotification")));
    if (cookie_ != nullptr && drop != nullptr) drop(cookie_);
    fileName = nullptr;
}

void EarlyWatch::after(HMODULE loaded) {
    // Where no notification came for this module, its imports are patched here instead, once its
    // DllMain has already run.
    if (loaded != watchedEarly) watchAll(loaded);
}

}  // namespace helper
