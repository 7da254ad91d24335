#pragma once

#include "engine/shader/language/ProgramDefinition.h"
#include "engine/shader/language/Scanner.h"

namespace morvane::slpp {

enum class ProgramKind { Graphics, Compute };

/// Parses what follows `%program` or `%compute_program`. The branches are left unresolved.
ProgramDefinition parseProgramBlock(Scanner& scanner, ProgramKind kind);

} // namespace morvane::slpp
