#pragma once

namespace zq {

/// How many of the files that the asset export is about to write exist already; the prompt shows it.
void setExistingExportFileCount(int count);

/// The body of the prompt that asks whether existing files are replaced or versioned up.
void exportOverwritePromptGui();

} // namespace zq
