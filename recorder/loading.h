// The recorder's settings and its plug-in: the settings file beside the
// recorder (its own name with ".ini", recorder/settings.h) read, and the
// plug-in it names loaded, unless that is this recorder itself by any path.
#pragma once

#include <windows.h>

#include <string>

#include "loading/plugin_exports.h"

namespace ats::recorder {

// What the settings name: the plug-in, loaded, with its exports, and where
// and how its recordings are written.
struct Loaded {
    loading::PluginExports exports{};
    HMODULE module = nullptr;
    std::string name;  // the plug-in's path, for the log
    // What each recording's header names (recording/format.h): the plug-in's
    // and the cab's paths as the settings give them, with '/' between names;
    // an empty cab when they name none.
    std::string given;
    std::string cab;
    std::wstring stem;          // the plug-in's file name without ".dll", for the recordings' names
    std::wstring outputFolder;  // with a trailing backslash
    int panelSlots = 0;
    int soundSlots = 0;
    int format = 0;
};

// Reads the settings and loads the plug-in into `plugin`; false when there
// is none to drive, having said why in the log.
bool loadPlugin(Loaded& plugin);

// The end of every line of the log that says the recorder drives nothing.
inline constexpr const char* noPlugin =
    "; recording nothing, and handing the driver's own handles back";

}  // namespace ats::recorder
