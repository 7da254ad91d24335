#pragma once

#include "tests/support/ScopedVariable.h"

namespace morvane::test {

/// Points `DISPLAY` at an X server that only this process uses, for as long as it lives. For the tests of what a whole
/// display shares, such as its clipboard, which the tests that run beside them on the common display would take over
/// between an offer and a paste. The server starts with the first one and ends with the process, so that whatever
/// keeps a connection to it, like the clipboard's owner, keeps it too. Throws when the server cannot start.
/// The test's own thread only: the server ends when the thread that started it does.
class OwnDisplay {
public:
    OwnDisplay();

private:
    ScopedVariable m_display;
};

} // namespace morvane::test
