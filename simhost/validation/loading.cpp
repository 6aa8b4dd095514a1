// simhost validate's checks of loading (loading.h).
#include "simhost/validation/loading.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "simhost/text/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/dll/pe_header.h"
#include "simhost/validation/calls.h"

namespace simhost::validation {

namespace {

namespace fs = std::filesystem;

// The runtime DLLs that come with a compiler, not with Windows: a plug-in that
// imports one loads where that compiler's redistributable is installed (or
// under Wine, which has its own), and nowhere else, unless the DLL is beside
// it.
bool redistributable(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // msvcrt.dll and msvcp60.dll are Windows's own.
    if (name == "msvcrt.dll" || name == "msvcp60.dll") return false;
    return starts("vcruntime") || starts("msvcp") || starts("msvcr") || starts("ucrtbased") ||
           starts("concrt") || starts("vcomp") || starts("mfc") || starts("libstdc++") ||
           starts("libgcc_s") || starts("libwinpthread") || starts("libc++");
}

// The probe of the stack, as its findings name it.
constexpr const char* probeName = "every export called once through the probe of the stack";

}  // namespace

// Runtimes: from the DLL's file, each compiler's runtime it imports is
// beside it.
void checkRuntimes(Context& x) {
    const Stopwatch took;
    const std::string& dll = x.options.dll;
    for (const std::string& name : importedDlls(dll)) {
        if (!redistributable(name)) continue;
        const fs::path beside = filePath(dll).parent_path() / filePath(name);
        std::error_code ec;
        if (fs::exists(beside, ec)) continue;
        x.find(Runtimes, "it imports " + name +
                             ", which a compiler's runtime brings and a plain Windows lacks; "
                             "link the runtime statically, or put " +
                             name + " beside the DLL");
    }
    x.spent({Runtimes}, took.seconds());
}

// StackBytes: each export called once through the probe of the 32-bit
// convention, in a process of its own; the first export that removes other
// than its arguments' bytes is the finding. A fault in the probe is a finding
// of the check it tells against, like a drive's, and leaves StackBytes
// skipped.
void checkStackBytes(Context& x) {
    const Stopwatch took;
    try {
        const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, x.options.dllOptions);
        const std::vector<std::uint32_t> removed = plugin->stackBytes();
        for (std::size_t op = 0; op < removed.size(); ++op) {
            const auto want = static_cast<std::uint32_t>(4 * channel::argWords(op));
            if (removed[op] == want) continue;
            x.find(StackBytes, std::string(ats::binding::callNames[op]) + " removed " +
                                   std::to_string(static_cast<std::int32_t>(removed[op])) +
                                   " bytes of arguments, not " + std::to_string(want) +
                                   (removed[op] == 0 ? " (exported as cdecl?)" : ""));
            break;
        }
        if (removed.empty()) x.results[StackBytes].finding = "the 64-bit convention has none";
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        // The probe itself survives any export's convention: what the
        // plug-in raised under it is raised, and the stack is left unjudged.
        const Check c = checkOf(e.kind());
        if (c == Loads) {
            x.find(Loads, e.what());
        } else {
            x.find(c, "in \"" + std::string(probeName) + "\": " + failureText(x, e));
            x.skip(StackBytes, "the probe of the stack did not finish, which \"" +
                                   nameOf(checks[c]) + "\" tells of");
        }
    }
    x.spent({StackBytes}, took.seconds());
    x.spent(everyProcess, took.seconds());
}

// LoaderLock: what loading the DLL did besides, as the helper saw it.
void checkLoading(Context& x, MeasuredPort& port) {
    const LoadingReport l = port.loading();
    if (l.threadsStarted > 0) {
        x.find(LoaderLock, "loading it started " + std::to_string(l.threadsStarted) +
                               " thread(s) that still run, under the loader lock");
    } else if (l.pluginsLoaded > 0) {
        x.find(LoaderLock,
               "loading it loaded the plug-in(s) " + l.plugins + " as well, under the loader lock");
    }
}

// Version: GetPluginVersion, once.
void checkVersion(Context& x, PluginPort& plugin) {
    const std::int32_t v = plugin.GetPluginVersion();
    if (v == ats::binding::interfaceVersion) return;
    x.find(Version, "GetPluginVersion gave " + versionText(v) + ", not " +
                        versionText(ats::binding::interfaceVersion));
}

}  // namespace simhost::validation
