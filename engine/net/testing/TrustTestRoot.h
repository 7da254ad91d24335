#pragma once

#include <string>

namespace morvane::net::testing {

/// Trusts the CA certificate in the PEM file at `path` beside the carried roots, for the rest of the test's process.
/// False when the file holds no certificate.
bool trustTestRoot(const std::string& path);

} // namespace morvane::net::testing
