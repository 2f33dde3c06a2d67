#pragma once
// The virtual cable's installation as the settings page and the first-run setup start it: one
// run of the setup tool at a time on a worker, its exit code turned into a status, and the
// result dialog's state. The tool itself is started through a function the program passes in
// (the platform's process runner), so this stays free of system headers.
//
// Threads: Start, TakeFinished, FinishOnUiThread, Dismiss and the dialog fields run on the UI
// thread; the worker only writes status_ and then the two flags (release), which the UI
// thread reads (acquire).

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zuvio {

// What the setup tool's run gave, as the process runner reports it.
struct SetupToolRun {
    bool started = false;
    bool finished = false; // ended by itself with exitCode
    int exitCode = -1;
};

enum class InstallStatus : int32_t {
    None = 0,
    Installed = 1,
    NotInstalled = 3,
    InstalledDefaultsMoved = 4,
};

// 0 and 3010 (installed; a restart may be needed; 194 is 3010 as a POSIX exit status keeps
// only its low byte) → Installed; 4 → InstalledDefaultsMoved;
// any other code, a failed start, a kill at the time limit or a signal → NotInstalled.
InstallStatus MapSetupExitCode(const SetupToolRun& run);

// The result dialog: 0 none, 1 ready, 2 installed but not seen yet, 3 failed, 4 defaults moved.
enum class InstallDialog : int {
    None = 0,
    Ready = 1,
    NotSeenYet = 2,
    Failed = 3,
    DefaultsMoved = 4
};

// cableSeen: the rescan after the run found this program's own cable.
InstallDialog DialogForStatus(InstallStatus status, bool cableSeen);

class CableInstaller {
  public:
    // Runs the tool; blocks on the worker. cancel becomes true when the program shuts down.
    using RunTool = std::function<SetupToolRun(const std::atomic<bool>& cancel)>;
    // Any thread: called once the worker has published its result (wakes the frame loop).
    using Wake = std::function<void()>;

    CableInstaller() = default;
    ~CableInstaller(); // Stop()
    CableInstaller(const CableInstaller&) = delete;
    CableInstaller& operator=(const CableInstaller&) = delete;

    // UI thread, before any Start.
    void SetWake(Wake wake) { wake_ = std::move(wake); }
    // UI thread: kills a run under way (its result counts as failed) and joins the worker.
    void Stop();

    // UI thread. Starts one run; false (and nothing happens) while one runs or its result
    // still waits to be taken, so a double click starts one installation.
    bool Start(RunTool run);

    // UI thread, start of a frame: true once per finished run; the status is then available.
    bool TakeFinished(InstallStatus* status);

    bool Running() const { return running_.load(std::memory_order_acquire); }
    // Running, or a result not yet dismissed: the window must not close, the device retries wait.
    bool Busy() const { return Running() || dialog != InstallDialog::None || finished_.load(); }

    // UI thread: the result dialog's state after TakeFinished.
    InstallDialog dialog = InstallDialog::None;
    void Dismiss() { dialog = InstallDialog::None; }

    uint64_t launches() const { return launches_; } // runs started, for the tests

  private:
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> status_{0};
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    Wake wake_;
    uint64_t launches_ = 0;
};

} // namespace zuvio
