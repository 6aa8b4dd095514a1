// The helper's text as it is passed on: line by line, marked.
#include <iostream>
#include <string>
#include <string_view>

#include "simhost/transport/process/helper_process.h"

namespace simhost {

// Wine's own lines, not the plug-in's: "wine: ..." and its debug channels
// ("0024:err:module:...").
bool fromWine(std::string_view line) {
    if (line.rfind("wine: ", 0) == 0 || line.rfind("wine client error", 0) == 0) return true;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon > 8) return false;
    if (line.substr(0, colon).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    for (const std::string_view channel : {"err:", "fixme:", "warn:", "trace:"}) {
        if (line.substr(colon + 1, channel.size()) == channel) return true;
    }
    return false;
}

void passHelperLines(std::string& pending, const std::string& name) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        // Windows text mode ends lines with CR LF.
        const std::size_t end = nl > start && pending[nl - 1] == '\r' ? nl - 1 : nl;
        const std::string line = pending.substr(start, end - start);
        std::cerr << "[" << (fromWine(line) ? "wine" : name) << "] " << line << '\n';
    }
    pending.erase(0, start);
    if (pending.size() > 4096) {
        std::cerr << "[" << name << "] " << pending << '\n';
        pending.clear();
    }
}

}  // namespace simhost
