#pragma once

namespace zq {

class MaterialStrategy_AskUser;

/// Puts the strategy's next question in the scene's modal layer, with a button for each answer. It stands for as long
/// as this is called each frame, while the strategy is undecided. Main thread.
void askMaterialQuestion(MaterialStrategy_AskUser& strategy);

} // namespace zq
