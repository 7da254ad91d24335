#pragma once

#include <optional>
#include <span>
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
    std::span<const LanguageRow> rows() const { return m_rows; }
    std::span<const LocString> labels() const { return m_labels; }

    /// The row that `ui.language` names; 0 when it names none, which is logged once until the next `applyRow`.
    int32_t selectedRow();
    /// Switches every text to the row's language at once and stores the choice.
    void applyRow(int32_t row);

private:
    friend LanguageChoiceList makeLanguageChoiceList();

    std::optional<int32_t> matchStoredLanguage() const;

    std::vector<LanguageRow> m_rows;
    std::vector<LocString> m_labels;
    std::optional<int32_t> m_cachedRow;
    bool m_cacheValid = false;
};

LanguageChoiceList makeLanguageChoiceList();

} // namespace zq
