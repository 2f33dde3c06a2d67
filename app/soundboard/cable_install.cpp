/*
 * Turns a setup tool run into an install status and a result dialog, and runs the tool on one
 * worker thread at a time. Start sets running_ and launches the worker. The worker stores status_,
 * then sets finished_ with release so that TakeFinished's exchange sees the status. Stop raises
 * cancel_ for the run function and joins the worker.
 */
#include "app/soundboard/cable_install.h"

namespace zuvio {

InstallStatus MapSetupExitCode(const SetupToolRun& run) {
    // A run that never started or was ended from outside counts as a failure, whatever exitCode
    // holds.
    if (!run.started || !run.finished) return InstallStatus::NotInstalled;
    switch (run.exitCode) {
    case 0:
    case 3010:
    case 3010 % 256: // an exit status keeps only its low byte on POSIX: 3010 arrives as 194
        return InstallStatus::Installed;
    case 4:
        return InstallStatus::InstalledDefaultsMoved;
    default:
        return InstallStatus::NotInstalled;
    }
}

InstallDialog DialogForStatus(InstallStatus status, bool cableSeen) {
    switch (status) {
    case InstallStatus::Installed:
        return cableSeen ? InstallDialog::Ready : InstallDialog::NotSeenYet;
    case InstallStatus::InstalledDefaultsMoved:
        return InstallDialog::DefaultsMoved;
    case InstallStatus::NotInstalled:
        return InstallDialog::Failed;
    case InstallStatus::None:
        break;
    }
    return InstallDialog::None;
}

CableInstaller::~CableInstaller() {
    Stop();
}

void CableInstaller::Stop() {
    cancel_.store(true, std::memory_order_release);
    if (worker_.joinable()) worker_.join();
    // Cleared after the join so that the next run does not start out cancelled.
    cancel_.store(false, std::memory_order_release);
}

bool CableInstaller::Start(RunTool run) {
    if (Busy()) return false;
    if (running_.exchange(true, std::memory_order_acq_rel)) return false;
    // Assigning a new thread over a joinable one would call std::terminate.
    if (worker_.joinable()) worker_.join(); // the last run's worker has published already
    ++launches_;
    worker_ = std::thread([this, run = std::move(run)] {
        SetupToolRun result;
        if (run) result = run(cancel_);
        status_.store(static_cast<int32_t>(MapSetupExitCode(result)), std::memory_order_relaxed);
        finished_.store(true, std::memory_order_release);
        running_.store(false, std::memory_order_release);
        if (wake_) wake_();
    });
    return true;
}

bool CableInstaller::TakeFinished(InstallStatus* status) {
    // Clearing the flag in the same exchange reports each run only once.
    if (!finished_.exchange(false, std::memory_order_acq_rel)) return false;
    if (status) *status = static_cast<InstallStatus>(status_.load(std::memory_order_relaxed));
    return true;
}

} // namespace zuvio
