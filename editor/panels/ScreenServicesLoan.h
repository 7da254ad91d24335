#pragma once

#include <array>

#include "ui/screens/JsonScreen.h"

namespace zq {

class Coordinator;
struct GuiAccessibleState;

/// The program's nine colours that the colour atoms of screens edit. While a frame lends them, the first is the tools'
/// current colour.
std::array<hsvcolor, 9>& colorPalette();

/// Lends the screens that a frame evaluates what the application holds: the program's colours, the material buttons
/// of the open document and the textures of images, loaded by the resource manager. What was lent before comes back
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
