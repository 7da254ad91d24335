#pragma once

#include <optional>
#include <string>

// Sealing with AES-256-GCM through OpenSSL 3: what the engine keeps on the disk that must not be read there.

namespace parvo {

/// The bytes of a sealing key.
constexpr size_t kSealKeyBytes = 32;

/// A fresh random key of `kSealKeyBytes`; empty when the system's random source fails.
std::string makeSealKey();

/// `plain` sealed under `key`, and bound to `context`, which opening must name again: a random nonce, the cipher text
/// and the tag. Empty when the key has the wrong size or the cipher fails.
std::string sealText(const std::string& key, const std::string& context, const std::string& plain);

/// What `sealText` sealed under the same key and context; none when the key, the context or a byte differs.
std::optional<std::string> openSealedText(const std::string& key, const std::string& context,
                                          const std::string& sealed);

} // namespace parvo
