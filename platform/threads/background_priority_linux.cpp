/*
 * Lowers only the calling thread, addressed by its kernel thread id, and leaves threads already
 * niced further alone.
 */
#include "platform/threads/background_priority_linux.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace zuvio {

void LowerThisThreadForBackgroundWork() {
    const auto self = static_cast<id_t>(gettid());
    // getpriority can return -1 as a real nice value, so only errno shows failure.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno != 0 || now >= kBackgroundNice) return;
    (void)setpriority(PRIO_PROCESS, self, kBackgroundNice);
}

} // namespace zuvio
