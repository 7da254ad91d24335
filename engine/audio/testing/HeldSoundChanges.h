#pragma once

namespace morvane::test {

/// While it lives, the mixer of the current audio device hears nothing of what its sounds are told after they start:
/// it plays them as a mixer that takes its first samples at the moment they start would. What it holds back reaches
/// the mixer when it ends.
class HeldSoundChanges {
public:
    HeldSoundChanges();
    HeldSoundChanges(const HeldSoundChanges&) = delete;
    HeldSoundChanges& operator=(const HeldSoundChanges&) = delete;
    ~HeldSoundChanges();
};

} // namespace morvane::test
