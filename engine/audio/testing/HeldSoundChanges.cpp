#include "engine/audio/testing/HeldSoundChanges.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

namespace morvane::test {

// Starting and stopping a source are not deferred; changes to a playing source and to the listener are.
HeldSoundChanges::HeldSoundChanges() {
    alDeferUpdatesSOFT();
}

HeldSoundChanges::~HeldSoundChanges() {
    alProcessUpdatesSOFT();
}

} // namespace morvane::test
