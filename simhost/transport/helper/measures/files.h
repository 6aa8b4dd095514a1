// The files a plug-in makes or writes in the simulator's current folder,
// which is no plug-in's (a simulator's own folder, or wherever its user
// started it): a plug-in's files belong beside its DLL. The folder is
// listed as the helper starts and again once a drive is over (when the host
// asks for the notes): each file there that is new, or whose size or time of
// writing changed, is a note (notes.h) of kind NoteFile, with its size by
// then. The plug-in's own imports that open a file for writing (imports.h)
// name the call that did first, when the file is in that folder: "Elapse on
// frame 100 made the file ...". Nothing in the folder is removed: the notes
// name only what changed since the helper started, so that what a drive
// left is not found again in the next one's process.
#pragma once

namespace helper {

// Once, before the DLL loads: the current folder and what it holds.
void watchFolder();
// Once a drive is over: notes each file made or written in the folder since
// watchFolder.
void noteFolder();

}  // namespace helper
