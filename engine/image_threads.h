#pragma once
// The threads OpenCV's parallel loops (SIFT's pyramid, extrema and descriptors, the colour
// conversion of a capture) run on. OpenCV's own pool keeps idle threads spinning in sched_yield
// between and after loops, so a radar frame costs several cores' worth of CPU for a little wall
// time. Here the loops run on a small pool of our own whose threads sleep as soon as a loop has
// no work left for them.

namespace engine {

// Enough to keep a frame's wall time where OpenCV's full pool kept it: most of SIFT's time goes
// to work that runs on one thread anyway.
inline constexpr int kImageThreads = 4;

// Hands OpenCV's parallel loops to the sleeping pool with `threads` threads (the caller's
// included), at most as many as the processor has; once per process, later calls change nothing.
// OpenCV does not guard the switch: call it before other threads run OpenCV work.
void UseSleepingImageThreads(int threads = kImageThreads);

}  // namespace engine
