#pragma once
// Start the program when the user logs in.
//
// Linux: an XDG autostart entry "Zuvio.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart). An entry of the program's old name "Pellor.desktop" counts as on
// when read and is removed whenever the switch is written.

#include <filesystem>

namespace zuvio {

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart; empty when neither is known.
std::filesystem::path DefaultAutostartDir();

bool ReadStartWithLogin(const std::filesystem::path& autostartDir);

// Returns the state actually in effect afterwards, so a failed switch shows the truth.
bool SetStartWithLogin(const std::filesystem::path& autostartDir,
                       const std::filesystem::path& executable, bool enable);

} // namespace zuvio
