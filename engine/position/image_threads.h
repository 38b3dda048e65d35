#pragma once
// The threads OpenCV's parallel loops (SIFT's pyramid, extrema and descriptors, the colour
// conversion of a capture, the descriptor search) run on. OpenCV's own pool keeps every idle
// thread spinning in sched_yield between and after loops, so a radar frame costs several cores'
// worth of CPU for a little wall time. Here the loops run on a small pool of our own whose
// threads poll for the next loop only briefly and then sleep.
#include <chrono>

namespace engine {

// Four threads keep a frame's wall time below what OpenCV's pool of one thread per core gave:
// a good part of SIFT runs on one thread whatever the count, and every further thread adds
// CPU time (its wake-ups, its share of the caches) for less and less wall time.
inline constexpr int kImageThreads = 4;

// How long an idle thread polls for the next loop before it sleeps. SIFT runs some eighty
// short loops per frame with short gaps between them: a thread woken from sleep for each would
// cost a wake-up's latency every time; one that spins without end costs a core.
inline constexpr std::chrono::microseconds kImageThreadPoll{50};

// Hands OpenCV's parallel loops to the pool with `threads` threads (the caller's included), at
// most as many as the processor has; once per process, later calls change nothing.
// OpenCV does not guard the switch: call it before other threads run OpenCV work.
void UseSleepingImageThreads(int threads = kImageThreads);

}  // namespace engine
