// A folder of a test's own under the temporary folder (TMPDIR, else /tmp),
// made empty and removed at the end with everything in it. Its name starts
// with the words the test gives, which may hold spaces and UTF-8 letters, and
// ends in six characters that make it unique: beside another run of the same
// tests, beside another folder of the same test, whatever the working folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/files.h"

namespace test_support {

class TempFolder {
  public:
    // Makes the folder `name` followed by its unique end; throws if it cannot.
    explicit TempFolder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make the test's folder " + pattern);
        path_ = pattern;
    }
    // Removes the folder and what it holds, unless keep() was called.
    ~TempFolder() {
        if (kept_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` in the folder, made or not.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }
    // Writes `text` to the file `name` in the folder (a folder of it must
    // exist), byte for byte, and gives its path.
    std::string write(const std::filesystem::path& name, const std::string& text) const {
        writeFile(path_ / name, text);
        return (path_ / name).string();
    }
    // Leaves the folder in place at the end, for a person to look into.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace test_support
