#pragma once

#include <string>

namespace morvane::bench {

/// The body written once by the volume export, colours and all: the file that both importers read.
const std::string& bodyVdbFile();

} // namespace morvane::bench
