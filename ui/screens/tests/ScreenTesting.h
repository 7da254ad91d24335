#pragma once

#include <gtest/gtest.h>

#include "ui/screens/JsonScreen.h"
#include "ui/screens/testing/EveryKindInCode.h"
#include "ui/widgets/zone/DrawList.h"

namespace zq::test {

/// Item for item: the kind, the box, the colours and the text.
inline void expectSameDrawLists(const zgui::DrawList& a, const zgui::DrawList& b) {
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t index = 0; index < a.items.size(); ++index) {
        const auto& x = a.items[index];
        const auto& y = b.items[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(x.look.kind, y.look.kind);
        EXPECT_EQ(x.borderBox.min, y.borderBox.min);
        EXPECT_EQ(x.borderBox.max, y.borderBox.max);
        EXPECT_EQ(x.background, y.background);
        EXPECT_EQ(x.content, y.content);
        EXPECT_STREQ(x.text.text.text(), y.text.text.text());
    }
}

/// What the application lends the screens, as tests can have it without a document or a device: every texture is
/// the stand-in, and material buttons carry their index.
class LentScreenServices : public ::testing::Test {
protected:
    void SetUp() override {
        auto& services = screenServices();
        services.texture = [](std::string_view) { return textureStandIn(); };
        services.materialButton = [](int32_t index) {
            return std::optional(
                zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = uint64_t(index)});
        };
    }
    void TearDown() override {
        auto& services = screenServices();
        services.texture = nullptr;
        services.materialButton = nullptr;
    }
};

} // namespace zq::test
