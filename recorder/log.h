// The recorder's own file, and its log: one line a problem, with the time,
// beside the recorder (its own name with ".log"), or where that folder cannot
// be written, in the user's folder for temporary files (%TEMP%).
#pragma once

#include <windows.h>

#include <string>

namespace ats::recorder {

// This module's file, its folder and its name without ".dll".
struct Self {
    HMODULE module = nullptr;
    std::wstring path;
    std::wstring folder;  // with a trailing backslash
    std::wstring stem;
};
extern Self self;

// Fills in `self` for the module, as it loads.
void findSelf(HMODULE module);

// A line in the log: "2024-05-01 08:00:00 ats_recorder: WHAT". Opened for
// appending and shared for each line, so that recorders starting at once all
// write theirs.
void problem(const std::string& what);

}  // namespace ats::recorder
