// What a DLL's loading did besides loading it (loading.h).
#include "simhost/transport/helper/measures/loading.h"

#include <tlhelp32.h>

#include <cstring>

#include "binding/interface/plugin_interface.h"
#include "simhost/transport/channel/channel.h"

namespace helper {

// Finds what a DLL's load added to the process by comparing snapshots taken before and after it.
// The constructor has to run before the load, since it keeps the thread ids and module handles
// that after() leaves out of its fresh snapshots. What remains is packed into 32-bit words, a
// fixed record followed by the names of the added plug-ins.
std::set<DWORD> threadsNow() {
    std::set<DWORD> ids;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t)) {
        // A thread snapshot covers the whole system whatever process id it is given, so other
        // processes' threads are dropped here.
        if (t.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(t.th32ThreadID);
    }
    CloseHandle(snap);
    return ids;
}

namespace {

std::vector<std::pair<HMODULE, std::string>> modulesNow() {
    std::vector<std::pair<HMODULE, std::string>> mods;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snap == INVALID_HANDLE_VALUE) return mods;
    MODULEENTRY32 m{};
    m.dwSize = sizeof m;
    for (BOOL ok = Module32First(snap, &m); ok; ok = Module32Next(snap, &m))
        mods.emplace_back(m.hModule, m.szModule);
    CloseHandle(snap);
    return mods;
}

}  // namespace

LoadingWatch::LoadingWatch() : threads_(threadsNow()) {
    for (const auto& [handle, name] : modulesNow()) modules_.insert(handle);
}

std::vector<std::uint32_t> LoadingWatch::after(HMODULE loaded) const {
    simhost::channel::LoadingReply r{};
    for (const DWORD id : threadsNow()) r.threadsStarted += threads_.count(id) == 0;
    std::string plugins;
    for (const auto& [handle, name] : modulesNow()) {
        // The DLL just loaded is new as well and may have an Elapse of its own, so its handle is
        // skipped.
        if (handle == loaded || modules_.count(handle) != 0) continue;
        if (GetProcAddress(handle, ats::binding::callName(ats::binding::Call::Elapse).data()) ==
            nullptr)
            continue;
        ++r.pluginsLoaded;
        if (!plugins.empty()) plugins += ", ";
        plugins += name;
    }
    r.namesLength = static_cast<std::uint32_t>(plugins.size());
    // Rounded up to whole words: 5 bytes of names take (5 + 3) / 4 = 2 words, the last 3 bytes
    // staying zero, while namesLength says 5.
    std::vector<std::uint32_t> words(simhost::channel::loadingReplyWords + (plugins.size() + 3) / 4,
                                     0);
    std::memcpy(words.data(), &r, sizeof r);
    std::memcpy(&words[simhost::channel::loadingReplyWords], plugins.data(), plugins.size());
    return words;
}

}  // namespace helper
