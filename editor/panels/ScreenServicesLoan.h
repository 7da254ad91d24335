#pragma once

#include "ui/screens/JsonScreen.h"

namespace zq {

struct GuiAccessibleState;

/// Lends the screens that a frame evaluates what the application holds: the material buttons of the open document
/// and the textures of images, loaded by the resource manager. What was lent before comes back when the loan ends.
class ScreenServicesLoan {
public:
    explicit ScreenServicesLoan(const GuiAccessibleState& frame);
    ~ScreenServicesLoan();
    ScreenServicesLoan(const ScreenServicesLoan&) = delete;
    ScreenServicesLoan& operator=(const ScreenServicesLoan&) = delete;

private:
    decltype(ScreenServices::materialButton) m_materialButton;
    decltype(ScreenServices::texture) m_texture;
};

} // namespace zq
