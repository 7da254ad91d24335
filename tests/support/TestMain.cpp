#include <gmock/gmock.h>

#include "tests/support/ScratchHome.h"

int main(int argc, char** argv) {
    const morvane::test::ScratchHome home;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
