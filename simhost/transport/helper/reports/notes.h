// The helper's notes: what the plug-in did that ends no call but is a
// finding all the same (a state it left changed, a window it showed), each a
// kind (channel::NoteKind) and a sentence that names the call. The helper
// keeps going; the host asks for them (OpNotes) once a drive is over. Any
// thread may note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simhost/transport/channel/channel.h"

namespace helper {

// The notes kept, at most; a fault that repeats is noted once.
inline constexpr std::size_t notesKept = 64;

// Keeps a note of this kind, unless one of the same kind and key was kept
// (the key says which fault it is, "Elapse/MXCSR", so that a fault made on
// every frame is noted at its first), or notesKept are.
void note(simhost::channel::NoteKind kind, const std::string& key, const std::string& text);
// Every note kept, in the order noted (channel::NotesReply).
std::vector<std::uint32_t> notesReply();

// The thread that makes the plug-in's calls (set as the helper starts).
inline unsigned long callsThreadId = 0;
// A call as the notes name it: "Load on frame 0", "Elapse on frame 12", or
// "DllMain while loading" for OpHello.
std::string callText(std::uint32_t op, std::uint32_t frame);
// The call in progress (faults.h), for a wrapper that notes: callText's on
// the calls' thread; on any other, "a thread of its own, during Elapse on
// frame 12" (or "after ..." between calls).
std::string callInProgress();
// A size as the notes write it: "812 bytes", "1.0 KB", "211 MB" (of 1024).
std::string bytesText(double bytes);

}  // namespace helper
