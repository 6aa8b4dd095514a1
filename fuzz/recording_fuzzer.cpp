// Recording fuzzer: its input is a recording file, as a careless tool or a
// crash might leave one. Reading it must either refuse it with an InputError
// or accept it, and an accepted one must replay into the plug-in to a match
// or a reported divergence: never a crash, a hang or undefined behaviour.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "simhost/port/plugin_port.h"
#include "simhost/recordings/recording.h"
#include "simhost/text/input_error.h"

namespace {

// The input goes to a file of this process's own, as the replay reads files,
// in the temporary folder; removed when the fuzzer ends.
struct InputFile {
    std::string path;
    InputFile() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ats-recording-fuzz-" +
               std::to_string(static_cast<long>(getpid())) + ".txt";
    }
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& inputPath() {
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        const simhost::RecordingSummary summary = simhost::checkRecording(inputPath());
        const auto plugin = simhost::makeBuiltInPlugin();
        simhost::RunListener listener;
        std::ostringstream report;
        const simhost::ReplayResult r =
            simhost::replayRecording(inputPath(), summary, *plugin, listener, report);
        // A replay goes as far as the check read, or stops at a divergence
        // that it reports.
        if (r.diverged ? report.str().rfind("DIVERGED at call ", 0) != 0
                       : r.calls != summary.calls || r.frames != summary.frames) {
            std::abort();
        }
    } catch (const simhost::InputError&) {
        // Refused, with the file, the line and the cause.
    }
    return 0;
}
