#include "simhost/text/input_error.h"

namespace simhost {

void failInput(const std::string& file, int line, const std::string& what) {
    // Built by appending: prepending to a temporary trips a false -Wrestrict
    // in GCC 12's optimiser.
    std::string message = file;
    if (line > 0) message.append(":").append(std::to_string(line));
    message.append(": ").append(what);
    throw InputError(message);
}

}  // namespace simhost
