#include <gmock/gmock.h>

#include <random>
#include <string>

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/platform/UserSecret.h"

namespace morvane::test {
namespace {

/// A name of this test's own, so that runs beside it and their keys do not meet.
std::string uniqueName() {
    std::random_device random;
    return "formwell-test-secret-" + std::to_string(random()) + "-" + std::to_string(::getpid());
}

/// Takes the key out of the keyring by the kernel's own calls, apart from the code under test.
void forget(const std::string& name) {
    const long serial = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", name.c_str(), 0);
    if (serial >= 0) syscall(SYS_keyctl, KEYCTL_INVALIDATE, serial);
}

TEST(UserSecret, TheFirstSecretMadeUnderANameIsTheOneFoundAfterwardsByteForByte) {
    const std::string name = uniqueName();
    const std::string first("k\0y\xff bytes", 11);
    const auto made = platform::userSecret(name, first);
    ASSERT_TRUE(made) << "the kernel keeps no keys for this user";
    EXPECT_EQ(*made, first);
    EXPECT_EQ(platform::userSecret(name, "another"), first) << "a second offer replaces nothing";

    forget(name);
    EXPECT_EQ(platform::userSecret(name, "another"), "another") << "once the key is gone, the next offer is kept";
    forget(name);
}

} // namespace
} // namespace morvane::test
