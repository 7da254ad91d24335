#pragma once

#include "engine/shader/language/Processor.h"
#include "engine/shader/language/Scanner.h"

namespace morvane::slpp {

/// Parses what follows `%buffer`, `%buffer_reference` or `%uniform`.
void parseBlockDeclaration(const Token& directive, Scanner& scanner, Processor& processor);

/// Parses what follows `%texture`.
void parseTextureDeclaration(const Token& directive, Scanner& scanner, Processor& processor);

} // namespace morvane::slpp
