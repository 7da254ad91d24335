#pragma once

#include "engine/shader/language/Processor.h"
#include "engine/shader/language/Scanner.h"

namespace morvane::slpp {

// Each parses what follows its directive, and stores the state under its name.
void parseRasterState(Scanner& scanner, Processor& processor);
void parseDepthState(Scanner& scanner, Processor& processor);
void parseBlendState(Scanner& scanner, Processor& processor);
void parseSamplerState(Scanner& scanner, Processor& processor);

} // namespace morvane::slpp
