// An output file of a command (a trace, a chart, a cab page, a recording, a
// scenario): opened for writing at once, so that a path that cannot be
// written is told before the run, and every write checked at its end.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

namespace simhost {

class OutputFile {
  public:
    // Opens path, emptied, for the output named `what` ("trace"); throws
    // std::runtime_error "PATH: cannot write the WHAT" with the system's
    // reason when it cannot.
    OutputFile(const std::string& path, const char* what);
    std::ostream& stream() { return file_; }
    // Flushes and closes the file; throws std::runtime_error "PATH: writing
    // the WHAT failed" with the system's reason when a write did not land.
    void done();

  private:
    std::string path_;
    const char* what_;
    std::ofstream file_;
};

}  // namespace simhost
