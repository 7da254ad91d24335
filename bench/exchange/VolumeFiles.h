#pragma once

#include <string>

namespace morvane::bench {

/// The body written once by the volume export, colours and all: the file that both importers read.
const std::string& bodyVdbFile();

/// The body as OpenVDB builds a level set sphere, with no colour: its inside is held in tiles of up to 128 voxels.
const std::string& peerBodyVdbFile();

} // namespace morvane::bench
