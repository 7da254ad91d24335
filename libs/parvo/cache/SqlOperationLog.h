#pragma once

#include <string>

#include "libs/parvo/db/SqlStatement.h"

namespace parvo {

/// The log function that the resume cache gives to its named-parameter statements and to the verifier: their lines go
/// to the engine log under "SqliteResumeCache.sqlOperation".
void sqlOperationLog(dbUtils::LOG_LEVEL level, const std::string& message);

} // namespace parvo
