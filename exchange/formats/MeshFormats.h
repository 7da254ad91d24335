#pragma once

namespace usd {
class FormatRegistry;
}

namespace formats {

/// Gives the registry the readers and writers of the mesh formats, and makes its writers replace files durably: the
/// formats that the program starts with. Called once, before the first file is read or written.
void registerMeshFormats(usd::FormatRegistry& registry);

} // namespace formats
