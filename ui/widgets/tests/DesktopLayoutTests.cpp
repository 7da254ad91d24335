#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/testing/WidgetGallery.h"

namespace zgui {
namespace {

using test::GuiDriver;

/// Folds the exact bits of every box, depth and clip of the list, so that a change in the last bit of one shows.
class LayoutDigest {
public:
    void add(float value) {
        for (int shift = 0; shift < 32; shift += 8) {
            m_value ^= (std::bit_cast<uint32_t>(value) >> shift) & 0xff;
            m_value *= 0x100000001b3;
        }
    }
    void add(const Rect2f& box) {
        for (const float value : {box.min.x, box.min.y, box.max.x, box.max.y})
            add(value);
    }
    void add(const DrawList& list) {
        for (const DrawItem& item : list.items) {
            for (const Rect2f& box :
                 {item.borderBox, item.paddingBox, item.contentBox, item.thumbs[0].box, item.thumbs[1].box})
                add(box);
            add(item.depth);
        }
        for (const Rect2f& box : list.clipBoxes)
            add(box);
    }
    uint64_t value() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325;
};

// Recorded from the layout of the flat window before zones had a depth, with the colourless box of each of the three
// tabs added since, and the picker's chevron as large as the picker's own icons; a desktop layout must not move a bit.
TEST(DesktopLayout, TheGalleryLiesWhereItLayBeforeZonesHadDepth) {
    const struct {
        Vec2 size;
        bool mirrored;
        size_t items;
        uint64_t digest;
    } cases[] = {
        {{1600, 1000}, false, 118, 0x64cfaabe757b6596},
        {{1600, 1000}, true, 118, 0xfd960fd8bace394a},
        {{700, 480}, false, 118, 0xa0a4875d33ea019f},
    };
    for (const auto& [size, mirrored, items, digest] : cases) {
        test::WidgetGallery gallery;
        GuiDriver driver([&] { gallery.add(size); }, size);
        driver.input.mirrored = mirrored;
        driver.frame();
        driver.frame();
        LayoutDigest folded;
        folded.add(driver.drawList());
        EXPECT_EQ(driver.drawList().items.size(), items) << size.x << " mirrored " << mirrored;
        EXPECT_EQ(folded.value(), digest) << fmt::format("{:#x}", folded.value());
    }
}

} // namespace
} // namespace zgui
