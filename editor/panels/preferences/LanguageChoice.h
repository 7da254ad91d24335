#pragma once

#include <optional>
#include <vector>

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Translations.h"

namespace zq {

/// A row of the interface-language picker.
struct LanguageRow {
    /// A `Language`, or kSystemLanguage.
    int32_t language;
    LocString label;
};

/// Follows the operating system's language.
inline constexpr int32_t kSystemLanguage = kLanguageCount;

/// The choices of the interface-language picker: the operating system's language first, then each shipped language
/// under its own name. The choice is kept in `ui.language`, empty for the operating system's. Main thread.
class LanguageChoiceList {
public:
    /// The row that `ui.language` names; 0 when it names none, which is logged once until the next `applyRow`.
    int32_t selectedRow();
    /// Switches every text to the row's language at once and stores the choice.
    void applyRow(int32_t row);

    std::vector<LanguageRow> rows;
    /// The labels of `rows`, in their order, as the picker shows them.
    std::vector<LocString> labels;
    /// The row that `selectedRow` found for `ui.language`; none when it names no row.
    std::optional<int32_t> cachedRow;
    /// Whether `cachedRow` has been worked out since the last `applyRow`.
    bool cacheValid = false;

private:
    std::optional<int32_t> matchStoredLanguage() const;
};

LanguageChoiceList makeLanguageChoiceList();

} // namespace zq
