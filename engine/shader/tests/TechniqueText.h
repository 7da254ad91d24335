#pragma once

#include <gmock/gmock.h>

#include "engine/core/PendingFile.h"
#include "engine/shader/ProgramFile.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {

/// Gives each test a folder to write technique files in, and the log.
class TechniqueTextTest : public testing::Test {
protected:
    Path write(std::string_view name, std::string_view text) const {
        EXPECT_TRUE(replaceFile(folder / name, text));
        return folder / name;
    }

    std::shared_ptr<const ProgramFile> load(std::string_view text) const {
        return loadProgramFile(write("Test.glfx", text), {});
    }

    std::string logText() const { return testing::PrintToString(log.lines()); }

    const Path folder = *Path::createTempDirectory("techniques");
    LogCapture log;
};

/// Sets a setting until the end of the scope.
template <class Property>
class SwitchedOn {
public:
    explicit SwitchedOn(Property& setting) : m_setting(setting) { m_setting.set(true); }
    ~SwitchedOn() { m_setting.set(false); }

private:
    Property& m_setting;
};

} // namespace morvane::test
