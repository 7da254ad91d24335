#include "editor/panels/IGuiSupport.h"
#include "ui/widgets/basic/Text.h"

// The docked panel of image generation, which this build leaves out: the panel says so where its tools would be.

namespace zq {
namespace {

class GuiSupportPastrune final : public IGuiSupport {
public:
    void gui(const GuiAccessibleState&) override { zgui::gui().add(zgui::Body{.label = "@Pastrune is disabled"}); }
};

const SupportPanelRegistration registration{
    SupportMenu::Pastrune, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiSupportPastrune>(); }};

} // namespace
} // namespace zq
