#include "ui/widgets/notices/Feedback.h"

#include "ui/widgets/notices/GuiToaster.h"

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
    showToast(ToastVariant::Negative, error);
}

GuiProgress::Id beginProgress(LocString text) {
    return GuiProgress::instance().start(std::move(text));
}

} // namespace zq
