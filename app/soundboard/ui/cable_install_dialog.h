#pragma once
// The virtual cable's installation from the user's side: the install action, taking over a
// finished run (the audio restarts on the new devices) and the "DriverInstallModal".

#include "app/soundboard/cable_install.h"
#include "app/soundboard/ui/page_context.h"

namespace zuvio {

// The setup tool gets this long; past it, it is killed and the run counts as failed.
inline constexpr int kSetupToolTimeLimitMs = 60'000;

// UI thread: starts one installation through `run` (nothing while one runs or its result is
// still shown). Stops the audio devices first; they start again when the result is taken.
void installVirtualCable(PageContext& ctx, CableInstaller& installer,
                         const CableInstaller::RunTool& run);

// UI thread, start of a frame: when a run has finished, restart the audio on freshly scanned
// devices and set the result dialog. True when a result was taken.
bool TakeFinishedInstallation(PageContext& ctx, CableInstaller& installer);

// UI thread, inside a frame: the modal, while a run is going or its result waits.
void drawDriverInstallModal(PageContext& ctx, CableInstaller& installer);

} // namespace zuvio
