#pragma once

/// The engine and the sculpt library.
namespace morvane {}

/// The widget toolkit.
namespace zgui {
using namespace morvane;
}

/// The editor and the application.
namespace zq {
using namespace morvane;
}
