#pragma once

#include <optional>
#include <string>

namespace morvane::platform {

/// The secret that the user's login keeps under `name`: held by the system in memory, readable by this user's
/// processes alone, never written to a disk, and gone when the user's last session ends or the machine restarts.
/// When the login keeps none under that name yet, `made` becomes it. Empty when the system keeps no secrets for the
/// user (no keyring, or its quota is spent). Any thread.
std::optional<std::string> userSecret(const std::string& name, const std::string& made);

} // namespace morvane::platform
