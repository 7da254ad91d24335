#pragma once

#include "ui/screens/JsonScreen.h"

namespace zq {

class Coordinator;
struct GuiAccessibleState;

/// Lends the screens that a frame evaluates what the application holds: the program's nine colours, which the frame's
/// colour picker view holds, the material buttons of the open document and the textures of images, loaded by the
/// resource manager. While they are lent the first colour is the tools' current colour. What was lent before comes back
/// when the loan ends; a change that a screen made to the first colour then becomes the tools' colour.
class ScreenServicesLoan {
public:
    explicit ScreenServicesLoan(const GuiAccessibleState& frame);
    ~ScreenServicesLoan();
    ScreenServicesLoan(const ScreenServicesLoan&) = delete;
    ScreenServicesLoan& operator=(const ScreenServicesLoan&) = delete;

private:
    Coordinator* m_coordinator;
    hsvcolor* m_palette;
    decltype(ScreenServices::materialButton) m_materialButton;
    decltype(ScreenServices::texture) m_texture;
};

} // namespace zq
