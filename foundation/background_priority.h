#pragma once
// Work that can take a core for seconds (decoding clips, loading a SoundFont bank or a song)
// runs below the UI thread and the sound server where the system allows it, so a big load
// never makes the window stutter. The program installs the system's way once at start-up;
// such a worker calls EnterBackgroundPriority() first thing. Without one installed (tests,
// tools) the call does nothing.

namespace zuvio {

// Lowers the calling thread's priority; failures are ignored (the work runs all the same).
using PriorityLowering = void (*)();

// Start-up, before the first worker starts; nullptr uninstalls.
void SetBackgroundPriorityLowering(PriorityLowering lowering);

// Any thread: on the worker itself, before its long work.
void EnterBackgroundPriority();

} // namespace zuvio
