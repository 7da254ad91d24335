#pragma once

#include "engine/app/App.h"
#include "engine/core/Namespaces.h"

namespace zq {

/// Turns a composition of systems into the running modeller. Which systems those are is a subclass's choice.
class VexaApp : public App {
public:
    using App::App;

protected:
    virtual void _addSystems(SystemComposition& composition) = 0;

    void _onStart(SystemComposition& composition) override;
};

} // namespace zq
