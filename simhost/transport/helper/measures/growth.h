// Leaks: what grows as the measured Elapse calls go on (manners.h), which a
// simulator's user suffers after an hour or two of driving. Sampled as the
// measuring starts and after every growthEvery measured Elapse calls: the
// bytes of the blocks the plug-in holds (manners.h's heapBytesHeld), the
// process's committed memory (any allocation, whatever made it), its kernel
// handles (growth.cpp says how Wine's are counted), and its GDI and USER
// objects. Judged once the drive is over,
// from the samples after the first quarter (the plug-in's warm-up, a cache
// filling), cut in three equal parts: a measure grows when it grew in each
// of them, steadily; memory by more than its threshold a frame, the
// objects by any number. Each growth is a note (notes.h) of kind NoteLeak
// with its rate: a frame's and an hour's of driving at 60 frames a second.
#pragma once

namespace helper {

// The measured calls between two samples.
inline constexpr int growthEvery = 100;
// The least steady growth a frame that is a leak: of the plug-in's blocks,
// and of the process's committed memory (pages, which Wine's and
// Windows' own allocations move by a few at a time).
inline constexpr double heapLeakBytes = 16.0;
inline constexpr double committedLeakBytes = 256.0;

// As the measuring starts (OpMeasure): the first sample.
void startGrowth();
// After each measured Elapse: a sample every growthEvery of them.
void sampleGrowth();
// Once the drive is over: notes each growth, if the drive was measured.
void noteGrowth();

}  // namespace helper
