#pragma once

#include "engine/core/Result.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/notices/Notice.h"

// How operations tell the user how they ended. Main thread only: work on other threads hands its result over first.
namespace zq {

void showToast(ToastVariant variant, LocString text, ToastLength length = ToastLength::Brief);

/// A success shows `successMessage`, if any, and a cancellation `abortMessage`, if any. A failure always shows its
/// error.
void toastResult(const Result& result, LocString successMessage, LocString abortMessage = {});
/// The part of `toastResult` for an error.
void toastResultError(const LocString& error, LocString abortMessage = {});
/// Sends the analytics event of an error that the user is told of, as `toastResult` does for a failure; for a toast
/// that tells of it in words of its own. An internal error is reported by its untranslated message.
void reportShownError(const LocString& error);

/// A progress entry with its sounds, until `GuiProgress::complete`.
GuiProgress::Id beginProgress(LocString text);

} // namespace zq
