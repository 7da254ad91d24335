#include "apps/formwell/VexaApp.h"

#include "engine/core/Log.h"
#include "engine/core/async/MainThread.h"
#include "engine/resource/ResMan.h"
#include "engine/version/BuildInfo.h"

namespace zq {

void VexaApp::_onStart(SystemComposition& composition) {
    const BuildInfo& build = BuildInfo::current();
    logInfo("{} {} {}", build.productName, build.semanticVersion, build.buildId);

    _addSystems(composition);
    if (!_composeSystems()) {
        requestExit("Composition failed", ExitCode::CompositionFailed);
        return;
    }
    App::_onStart(composition);
    pumpMainThreadUntil([] { return ResMan::instance()->pendingLoads() == 0; });
}

} // namespace zq
