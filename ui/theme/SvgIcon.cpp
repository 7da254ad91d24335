/*
 * Maps icons to glyph slots by the position of their names in a JSON list, which is read once for
 * the shared table and then just looked up.
 */
#include "ui/theme/SvgIcon.h"

#include <nlohmann/json.hpp>

#include "engine/core/Assert.h"
#include "engine/core/Path.h"

namespace zq {

SvgIconTable::SvgIconTable(std::string_view json) {
    try {
        int32_t slot = 0;
        for (const nlohmann::json& entry : nlohmann::json::parse(json)) {
            const std::string name = entry.at("name");
            const std::optional<SvgIcon> icon = enumFromName<SvgIcon>(name);
            if (MORVANE_VERIFY(icon.has_value(), "SvgIcon is missing an entry for icon {}", name))
                m_slots[static_cast<size_t>(*icon)] = slot;
            // Unknown names use up a slot too, so the icons after them keep their positions.
            ++slot;
        }
    } catch (const nlohmann::json::exception& error) {
        // Malformed JSON leaves the table empty, while a bad entry ends the loop and keeps the
        // slots set before it.
        MORVANE_FAIL("Can't load icons: {}", error.what());
    }
}

SvgIconTable SvgIconTable::load() {
    const std::optional<std::string> json = Path{PathRoot::DataDirectory, "icons/p2_icons.json"}.readAll();
    MORVANE_ASSERT(json.has_value(), "Can't read icons");
    return SvgIconTable{json.value_or("[]")};
}

const SvgIconTable& SvgIconTable::instance() {
    static const SvgIconTable table = load();
    return table;
}

std::optional<int32_t> SvgIconTable::find(SvgIcon icon) const {
    const auto index = static_cast<size_t>(icon);
    return MORVANE_VERIFY(index < kSvgIconCount, "bad icon") ? m_slots[index] : std::nullopt;
}

} // namespace zq
