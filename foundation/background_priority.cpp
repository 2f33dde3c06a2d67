/*
 * Holds one installable priority-lowering function; EnterBackgroundPriority calls it when set and
 * does nothing until SetBackgroundPriorityLowering installs one.
 */
#include "foundation/background_priority.h"

#include <atomic>

namespace zuvio {
namespace {

std::atomic<PriorityLowering> installed{nullptr};

} // namespace

void SetBackgroundPriorityLowering(PriorityLowering lowering) {
    installed.store(lowering, std::memory_order_release);
}

void EnterBackgroundPriority() {
    if (const PriorityLowering lower = installed.load(std::memory_order_acquire)) lower();
}

} // namespace zuvio
