#pragma once
// The Linux way to lower one thread for background work: a nice value of kBackgroundNice
// for the calling thread alone (Linux applies setpriority to a thread id, not the process).

namespace zuvio {

inline constexpr int kBackgroundNice = 10;

// The calling thread's nice value becomes at least kBackgroundNice; never raised.
void LowerThisThreadForBackgroundWork();

} // namespace zuvio
