/*
 * Routes the outcome of an operation to toasts, analytics and progress panels. `toastResult`
 * handles success itself and passes an error to `toastResultError`, which separates a cancellation
 * from a failure; a failure goes through `reportShownError` before its toast.
 */
#include "ui/widgets/notices/Feedback.h"

#include "ui/widgets/notices/GuiToaster.h"

#include "engine/analytics/AnalyticsSystem.h"

#include <string_view>

namespace zq {

void showToast(ToastVariant variant, LocString text, ToastLength length) {
    GuiToaster::instance().toast(variant, std::move(text), length);
}

void toastResult(const Result& result, LocString successMessage, LocString abortMessage) {
    if (!result) {
        toastResultError(result.error(), std::move(abortMessage));
        return;
    }
    if (!successMessage.empty()) showToast(ToastVariant::Informative, std::move(successMessage));
}

void toastResultError(const LocString& error, LocString abortMessage) {
    // The user cancelled: nothing went wrong.
    if (error.is("Error.Aborted")) {
        if (!abortMessage.empty()) showToast(ToastVariant::Neutral, std::move(abortMessage));
        return;
    }
    // Reached by real failures alone: a cancellation has returned above, so it sends no event.
    reportShownError(error);
    showToast(ToastVariant::Negative, error);
}

void reportShownError(const LocString& error) {
    // An internal error carries its message untranslated, as the reports should read it.
    const std::string_view message = error.rawFormat().empty() ? error.text() : error.rawFormat();
    // An error with neither raw format nor text sends nothing.
    if (message.empty()) return;
    morvane::analytics::Event event("STABILITY", "Internal", "error", "internal-error");
    event.add("x4r.message", std::optional<std::string_view>(message), morvane::analytics::kDimensionsScope);
    morvane::analytics::sendAnalyticsEvent(event);
}

// Keep the id: `expire` leaves such an entry standing, and `GuiProgress::complete` needs the id to
// remove it.
GuiProgress::Id beginProgress(LocString text) {
    return GuiProgress::instance().start(std::move(text));
}

} // namespace zq
