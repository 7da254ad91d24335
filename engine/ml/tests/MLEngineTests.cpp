/*
 * Exercises the engine's shared context and blob store: a racing first request, log routing,
 * loading a model, shutdown and recovery from a failed construction. Each test works on the one
 * process-wide state and ends up shutting it down. Because the shutdown flag is never cleared, a
 * second test in the same process would have its context request refused, so each test needs a
 * process of its own.
 */
#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "engine/ml/MLEngine.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/Diagnostics.h"
#include "libs/ml/models/MLEngineContext.h"
#include "libs/ml/models/wrappers/Zazir2IzudoModel.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"
#include "libs/ml/support/fs.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

// Counts its destructions in an integer owned by the test, which must outlive the blob.
class CountedBlob final : public MLEngineDataBlob {
public:
    explicit CountedBlob(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedBlob() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// A second blob type, there so that a typed lookup can find the name and still fail the cast.
class OtherBlob final : public MLEngineDataBlob {};

TEST(MLEngine, FirstRequestsShareOneContextWhoseLinesReachTheEngineLog) {
    const test::LogCapture log(LogLevel::Verbose);
    std::shared_ptr<ml_engine::MLEngineContext> first;
    std::shared_ptr<ml_engine::MLEngineContext> second;
    // Releases both threads together, so that their requests compete to construct the context.
    std::barrier start(2);
    std::thread other([&] {
        start.arrive_and_wait();
        first = _mlEngineInitContext();
    });
    start.arrive_and_wait();
    second = _mlEngineInitContext();
    // The join also makes the other thread's write to its pointer visible before the pointer is
    // read below.
    other.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    ML_LOG_INFO << "info line";
    ML_LOG_ERROR << "error line";
    ML_LOG_WARNING << "warning line";
    ML_LOG_VERBOSE << "verbose line";
    EXPECT_TRUE(log.contains("[I]: ML Engine (Info): info line"));
    // The library's error arrives with the engine's Fatal letter, as the sink maps it.
    EXPECT_TRUE(log.contains("[F]: ML Engine (Error): error line"));
    EXPECT_TRUE(log.contains("[W]: ML Engine (Warning): warning line"));
    EXPECT_TRUE(log.contains("[V]: ML Engine (Verbose): verbose line"));

    // A later request installs no sinks again.
    std::vector<std::string> kept;
    // Replaces the engine's info sink on the shared context. Had the next request installed the
    // sinks again, the line would go to the engine log and this list would stay empty.
    first->set_log_sink_info([&](const std::string& text) { kept.push_back(text); });
    EXPECT_EQ(_mlEngineInitContext(), first);
    ML_LOG_INFO << "kept";
    EXPECT_EQ(kept, std::vector<std::string>{"kept"});
    _mlEngineShutDown();
}

TEST(MLEngine, TheProgramsRequestLoadsTheEncoderOnTheCpuDevice) {
    const test::LogCapture log(LogLevel::Verbose);
    const auto context = _mlEngineInitContext();
    const std::string bytes =
        OrvelQuorra::test::readFile(nerisupport::get_executable_directory() / "ml_packages" / "encoder16.onnx");
    {
        // Uses the same data type and device list as the shape encoder's own loading, so the
        // device found here is the one the program gets on the same machine. The block destroys
        // the model before the engine is shut down.
        const ml_engine::Zazir2IzudoModel encoder(ml_engine::QuorraModelSpec(
            ml_engine::Zazir2IzudoModel::make_metadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                       OrvelQuorra::DataType::Float16),
            {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}, {}));
        EXPECT_EQ(encoder.quorra_core().model_info().device_type_name, "CPU");
        EXPECT_NE(ml_engine::list_detected_ml_devices().find("`" + encoder.quorra_core().model_info().device_name +
                                                             "`, device type: CPU"),
                  std::string::npos);
    }
    // This line arrives at the verbose level, which is why the capture is opened at Verbose.
    EXPECT_TRUE(log.contains("ML Engine (Verbose): Model Loaded OK"));
    _mlEngineShutDown();
}

TEST(MLEngine, ShutdownDropsBlobsAndContextAndRefusesLaterRequests) {
    int destroyed = 0;
    // This reference outlives the shutdown, which the last check depends on.
    const auto held = _mlEngineInitContext();
    keepMlEngineDataBlob("vuviziv", std::make_shared<CountedBlob>(destroyed));
    EXPECT_NE(findMlEngineDataBlob<CountedBlob>("vuviziv"), nullptr);
    EXPECT_EQ(findMlEngineDataBlob<OtherBlob>("vuviziv"), nullptr);
    EXPECT_EQ(findMlEngineDataBlob("absent"), nullptr);

    _mlEngineShutDown();
    // The typed lookup above returned a temporary that is already gone, so the store held the last
    // reference and the shutdown destroyed the blob.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(findMlEngineDataBlob("vuviziv"), nullptr);
    // Null although the test still holds the context: shutdown gives up only the state's own
    // reference.
    EXPECT_EQ(mlEngineState().context, nullptr);
    try {
        _mlEngineInitContext();
        ADD_FAILURE() << "a request after the shutdown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "MLEngineContext is shut down, this should never be called after _mlEngineShutDown()");
    }
    // The caller's own reference keeps the context, and its log, alive.
    EXPECT_NO_THROW(ML_LOG_INFO << "still here");
}

TEST(MLEngine, AFailedFirstRequestStoresNothingAndALaterOneTriesAgain) {
    {
        // While this object lives, constructing the engine's context fails its precondition. It is
        // destroyed at the end of the block, and the request after it succeeds.
        const nerisupport::MLLogContextInit foreign;
        EXPECT_THROW(_mlEngineInitContext(), nerisupport::PreconditionViolated);
        EXPECT_EQ(mlEngineState().context, nullptr);
    }
    EXPECT_NE(_mlEngineInitContext(), nullptr);
    _mlEngineShutDown();
}

} // namespace
} // namespace morvane
