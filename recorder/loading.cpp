// The recorder's settings read and its plug-in loaded (loading.h).
#include "recorder/loading.h"

#include <vector>

#include "loading/dll_loading.h"
#include "recorder/log.h"
#include "recorder/settings.h"
#include "recorder/text.h"

namespace ats::recorder {

namespace {

// Turns the settings file beside the recorder into a loaded plug-in and the choices its recordings
// need. loadPlugin takes the steps in order: read the text, parse it, refuse the recorder itself,
// load the DLL, resolve its exports, then settle the output folder. A step that fails logs its
// reason and leaves the module null, so the fields that come later keep their defaults. The other
// functions here serve it with file reading, path tests and wording for the log.
bool readFile(const std::wstring& path, std::string& text, DWORD& error) {
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    char chunk[4096];
    DWORD got = 0;
    text.clear();
    // The size is tested before appending, so a huge file stops growing the text at about 1 MiB:
    // 256 full chunks of 4096 bytes.
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0 && text.size() < (1 << 20))
        text.append(chunk, got);
    CloseHandle(f);
    return true;
}

bool absolute(const std::wstring& p) {
    // A second character of ':' counts, as in "D:\a.dll", and so does a leading slash, as in
    // "\\server\a.dll"; "plugins\a.dll" does not, and gets the recorder's folder in front.
    return (p.size() >= 2 && p[1] == L':') || (!p.empty() && (p[0] == L'\\' || p[0] == L'/'));
}

// A file's identity (its volume and index), whatever the path that names it.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    // Stays false when the file could not be opened or queried. Two unknown identities compare
    // unequal, so a missing plug-in is not mistaken for the recorder and goes on to LoadLibraryW,
    // which supplies the real error.
    bool known = false;
    bool operator==(const FileIdentity& o) const {
        return known && o.known && volume == o.volume && high == o.high && low == o.low;
    }
};
FileIdentity identity(const std::wstring& path) {
    FileIdentity id;
    // Asking for no access rights is enough to query the identity, and sharing everything lets the
    // open succeed beside other users of the file.
    const HANDLE f =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(f, &info)) {
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
    }
    CloseHandle(f);
    return id;
}

// Why the plug-in cannot be loaded, in words.
std::string whyNotLoaded(const std::wstring& dll, DWORD error) {
    if (error == ERROR_BAD_EXE_FORMAT) {
        // The machine field of the DLL's header tells a wrong edition from a file that is no
        // usable DLL: 0x8664 is x64, 0x014c is 32-bit x86.
        const unsigned machine = loading::peMachine(dll.c_str());
        const bool under32 = sizeof(void*) == 4;
        if (machine == 0x8664 && under32)
            return "it is a 64-bit DLL under the 32-bit recorder (use ats64_recorder.dll)";
        if (machine == 0x014c && !under32)
            return "it is a 32-bit DLL under the 64-bit recorder (use ats_recorder.dll)";
        return "it is not a Windows DLL that this recorder can load";
    }
    const std::string why = loading::loadFailure(dll.c_str(), error, "");
    // A reason that is just an error number is replaced by systemError's wording; a more specific
    // one is kept.
    return why.rfind("Windows error ", 0) == 0 ? systemError(error) : why;
}

// A path with '/' between its names, as a recording's header writes it.
std::string slashed(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// A file's name without its folder and its extension.
std::wstring fileStem(const std::wstring& path) {
    // The colon counts as a separator for a path such as "D:limiter.dll".
    const std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    // Just the last extension goes, so "limiter.v2.dll" gives "limiter.v2"; a name whose sole dot
    // comes first is kept whole.
    if (dot != std::wstring::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

bool loadPlugin(Loaded& plugin) {
    const std::wstring ini = self.folder + self.stem + L".ini";
    std::string text;
    DWORD error = 0;
    if (!readFile(ini, text, error)) {
        problem("cannot read the settings " + narrow(ini) + ": " + systemError(error) + noPlugin);
        return false;
    }
    recording::Settings settings;
    std::vector<std::string> notes;
    std::string why;
    text = asUtf8(text, notes);
    const bool named = recording::parseSettings(text, settings, notes, why);
    // Logged before the verdict below, so that the notes appear even when the settings name no
    // plug-in.
    for (const std::string& note : notes) problem(narrow(ini) + ": " + note);
    if (!named) {
        problem(narrow(ini) + ": " + why + noPlugin);
        return false;
    }
    std::wstring dll = widen(settings.plugin);
    if (!absolute(dll)) dll = self.folder + dll;
    // Compares the files rather than the spelling of their paths, so a relative path or a hard
    // link to the recorder is caught before anything is loaded.
    if (identity(dll) == identity(self.path)) {
        problem("plugin = " + settings.plugin + " is this recorder itself" + noPlugin);
        return false;
    }
    plugin.module = LoadLibraryW(dll.c_str());
    if (plugin.module == nullptr) {
        problem("cannot load the plug-in " + narrow(dll) + ": " +
                whyNotLoaded(dll, GetLastError()) + noPlugin);
        return false;
    }
    // Catches the recorder when the identities could not be read: Windows returns the existing
    // handle for a module already loaded. That load still added a reference, which FreeLibrary
    // gives back.
    if (plugin.module == self.module) {
        FreeLibrary(plugin.module);
        plugin.module = nullptr;
        problem("plugin = " + settings.plugin + " is this recorder itself" + noPlugin);
        return false;
    }
    plugin.name = narrow(dll);
    plugin.given = slashed(settings.plugin);
    plugin.cab = slashed(settings.cab);
    plugin.stem = fileStem(dll);
    // The result names the exports not found; empty means the plug-in can be driven.
    const std::string missing = loading::resolveExports(plugin.module, plugin.exports);
    if (!missing.empty()) {
        problem("the plug-in " + narrow(dll) + " lacks the export(s) " + missing + noPlugin);
        FreeLibrary(plugin.module);
        plugin.module = nullptr;
        return false;
    }
    plugin.outputFolder = settings.output.empty() ? self.folder : widen(settings.output);
    if (!absolute(plugin.outputFolder)) plugin.outputFolder = self.folder + plugin.outputFolder;
    // FileSink::start appends the file name directly to this folder, so "D:\rec" must become
    // "D:\rec\".
    if (plugin.outputFolder.back() != L'\\' && plugin.outputFolder.back() != L'/')
        plugin.outputFolder += L'\\';
    plugin.panelSlots = settings.panelSlots;
    plugin.soundSlots = settings.soundSlots;
    plugin.format = settings.format;
    return true;
}

}  // namespace ats::recorder
