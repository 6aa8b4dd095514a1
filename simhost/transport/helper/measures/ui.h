// Windows that would stop a drive: a message box, a dialog, a window shown,
// a file, colour, font, printer or folder chooser, called through the
// plug-in's own imports (imports.h) in any call, on any thread, in DllMain
// too. A simulator runs the plug-in on its own thread: a modal box there
// stops the drive until its user answers, and any window of the plug-in's
// takes the focus from a simulator's full screen. Under Wine without a
// display such a call returns at once, so the bench would never see it:
// each wrapper notes it instead (NoteWindow, naming the call in progress and
// the function, and a box's caption and text) and returns at once without
// showing anything, with the answer that lets the plug-in go on (ui.cpp
// says which for each). A window that never shows is let through: a hidden
// or message-only one, or a child.
#pragma once

#include <span>

#include "simhost/transport/helper/measures/imports.h"
