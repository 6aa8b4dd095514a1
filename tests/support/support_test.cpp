// The tests' shared helpers held to what the tests count on: a folder of a
// test's own is its alone and goes at the end, a file is read back byte for
// byte, and an environment variable is put back as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Makes real folders, files and environment variables through the shared helpers, then looks at
// the disk and the environment to see what they did. Inner scopes end a helper's life early, so
// that the effect of its destructor can be checked after it. The lookup here keeps an unset
// variable apart from one set to an empty text.
std::optional<std::string> variable(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, because a later setenv or unsetenv may invalidate the pointer getenv gave.
    return std::string(value);
}

TEST(TempFolder, TwoOfTheSameNameAreTwoFoldersNamedByTheirWords) {
    const std::string name = "support test \xC3\xBC ";
    const TempFolder one(name), other(name);
    EXPECT_NE(one.path(), other.path());
    for (const TempFolder* f : {&one, &other}) {
        EXPECT_TRUE(fs::is_directory(f->path())) << f->path();
        EXPECT_TRUE(fs::is_empty(f->path())) << f->path();
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the folder's name begins with the given words.
        EXPECT_EQ(f->path().filename().string().rfind(name, 0), 0u) << f->path();
    }
}

TEST(TempFolder, IsInTheFolderTmpdirNames) {
    const TempFolder outer("support-tmpdir-");
    // Must stand before the inner folder, which reads TMPDIR when it is made. Destruction runs the
    // other way: inner folder, variable, outer folder.
    const ScopedVariable tmpdir("TMPDIR", outer.path().string());
    const TempFolder inner("support-inner-");
    EXPECT_EQ(inner.path().parent_path(), outer.path());
}

TEST(TempFolder, GoesAtTheEndWithEverythingInIt) {
    fs::path path;
    {
        const TempFolder folder("support-removed-");
        path = folder.path();
        // write() makes no folders, so the parents have to exist first.
        fs::create_directories(folder / "deeper" / "still");
        EXPECT_EQ(folder.write("deeper/still/a file", "text"),
                  (path / "deeper" / "still" / "a file").string());
    }
    EXPECT_FALSE(fs::exists(path)) << path;
}

TEST(TempFolder, OneKeptStaysWithWhatItHolds) {
    fs::path path;
    {
        // Not const, since keep() changes it.
        TempFolder folder("support-kept-");
        path = folder.path();
        folder.write("left.txt", "for a person to read");
        folder.keep();
    }
    EXPECT_EQ(readFile(path / "left.txt"), "for a person to read");
    // The helper has given the folder up, so the test removes it itself.
    fs::remove_all(path);
}

TEST(Files, WhatIsWrittenIsReadBackByteForByte) {
    const TempFolder folder("support-files-");
    // The length is given because the text holds a zero byte; without it the string would end
    // after 11 bytes.
    const std::string bytes("line\r\nzero \0 here\n\xFF\xFE no end", 27);
    writeFile(folder / "bytes", bytes);
    EXPECT_EQ(readFile(folder / "bytes"), bytes);
    // 7 bytes over 27: leftovers of the longer text would show if the file were not truncated.
    writeFile(folder / "bytes", "shorter");
    EXPECT_EQ(readFile(folder / "bytes"), "shorter");
    writeFile(folder / "empty", "");
    EXPECT_EQ(readFile(folder / "empty"), "");
}

TEST(Files, AFileThatCannotBeReadOrWrittenIsAnErrorNamingIt) {
    const TempFolder folder("support-missing-");
    const fs::path missing = folder / "never written";
    try {
        readFile(missing);
        // Reached only if nothing was thrown; it records a failure, which the handler below does
        // not catch.
        ADD_FAILURE() << "read a file that is not there";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + missing.string());
    }
    // Opening a file for writing does not create its parent folder, so the write fails.
    const fs::path nowhere = folder / "no folder" / "file";
    try {
        writeFile(nowhere, "text");
        ADD_FAILURE() << "wrote into a folder that is not there";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + nowhere.string());
    }
}

TEST(ScopedVariable, PutsBackTheOldValueOrNone) {
    const char* name = "TEST_SUPPORT_SCOPED_VARIABLE";
    ::unsetenv(name);
    {
        const ScopedVariable set(name, "first");
        EXPECT_EQ(variable(name), "first");
        {
            const ScopedVariable again(name, "second");
            EXPECT_EQ(variable(name), "second");
        }
        // The inner object restores the outer one's value, not the unset state from before both.
        EXPECT_EQ(variable(name), "first");
    }
    EXPECT_EQ(variable(name), std::nullopt);
}

}  // namespace
}  // namespace test_support
