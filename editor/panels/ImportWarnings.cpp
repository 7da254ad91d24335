/*
 * Remembers the serial of the latest import warning in a function-local static, so that showing a
 * new one first withdraws its predecessor.
 */
#include "editor/panels/ImportWarnings.h"

#include <optional>

namespace zq {
namespace {

/// The serial of the last import's warning toast.
std::optional<uint64_t>& lastWarning() {
    static std::optional<uint64_t> serial;
    return serial;
}

} // namespace

void withdrawImportWarning() {
    // The slot is emptied as it is read, so calling this twice withdraws once.
    if (const std::optional<uint64_t> serial = std::exchange(lastWarning(), std::nullopt))
        GuiToaster::instance().withdraw(*serial);
}

void showImportWarning(LocString text, ToastLength length) {
    withdrawImportWarning();
    lastWarning() = GuiToaster::instance().toast(ToastVariant::Warning, std::move(text), length);
}

} // namespace zq
