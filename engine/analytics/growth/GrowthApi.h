#pragma once

// The five C entry points of the growth-SDK library. Texts are UTF-8 JSON; every answer arrives through a callback
// with the token it was given.

#include <cstdint>

extern "C" {

using zrp_callback = void (*)(const char* text, std::uint64_t token);

/// Answers "usable", "useBundled", "disabled" or "useOlder".
using zrp_check_version_fn = void (*)(const char* configuration, zrp_callback callback, std::uint64_t token);
/// Answers null on success, else an error name.
using zrp_startup_fn = void (*)(const char* configuration, zrp_callback callback, std::uint64_t token, void* userData);
/// A null callback and token 0 when no reply is wanted.
using zrp_dispatch_fn = void (*)(const char* event, zrp_callback callback, std::uint64_t token, std::int64_t timeout);
using zrp_register_event_listener_fn = void (*)(const char* type, const char* source, zrp_callback callback,
                                                std::uint64_t key);
using zrp_shutdown_fn = void (*)(const char* cause);
}
