/*
 * Exports layers to volume files and judges the result from outside: by what a second library
 * reads, by the metadata read back, and by what is on the disk after a refusal, a cancel or a
 * failed write. The tests of failed writes first put an old file at the target, so that they can
 * tell a kept file from a half-written one. The last two tests need no file and check the
 * conversions underneath, Base64 for float lists and gamma bytes for colours.
 */
#include "exchange/volumes/SculptStateGrid.h"
#include "exchange/volumes/VdbMetadata.h"
#include "exchange/volumes/testing/AnotherVdbReader.h"
#include "exchange/volumes/tests/VolumeFileFixture.h"

#include "engine/core/PendingFile.h"
#include "engine/core/Product.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"

#include <sys/resource.h>

#include <cmath>
#include <csignal>

namespace zq::volumeio::test {
namespace {

using morvane::Path;
using morvane::Pose;
using morvane::test::analyticSphere;

TEST_F(VolumeFiles, AnotherLibraryReadsEachLayerAsAHalfFloatLevelSetWithItsColours) {
    const auto sphere = runtime.makeLayer(analyticSphere(20), 100);
    const auto torus = runtime.makeLayer(paintedTorus(), 100);
    // The names are chosen to collide: one occurs twice, one equals the colour grid of the layer
    // before it, and one holds characters that the file's names do not keep.
    const std::vector<PlacedVolume> volumes = {{"Sphere", sphere->publishedState(), Pose::identity()},
                                               {"Rock", torus->publishedState(), Pose::fromPosition({1, 2, 3})},
                                               {"Rock", sphere->publishedState(), Pose::identity()},
                                               {"A", sphere->publishedState(), Pose::identity()},
                                               {"A_color", sphere->publishedState(), Pose::identity()},
                                               {"my layer!", sphere->publishedState(), Pose::identity()}};
    meshio::ExportOptions options;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward;
    options.unit = meshio::Unit::Meters;
    options.customLayerData =
        meshio::CustomLayerData{{"camera", std::vector<float>{1.5f, -2, 0.25f}}, {"title", std::string("a test")}};
    const Path path = file("layers.vdb");
    ASSERT_TRUE(exportVolumes(volumes, path, options));

    const std::vector<morvane::Vec3i> voxels = surfaceBandVoxels();
    const nlohmann::json read = readWithAnotherLibrary(path, voxels);
    // The second "Rock" gets a number. "A" already takes "A_color" for its colours, so the layer
    // of that name becomes "A_color_0", and the space and "!" turn into underscores.
    const std::vector<std::string> names = {"Sphere", "Rock", "Rock_0", "A", "A_color_0", "my_layer_"};
    ASSERT_TRUE(read.is_object());
    // Each layer gives a level set and a colour grid, so six layers make twelve grids; a name used
    // twice would make the object smaller.
    ASSERT_EQ(read["grids"].size(), 2 * names.size());
    for (size_t layer = 0; layer < names.size(); ++layer)
        expectLayerGrids(read, names[layer], *volumes[layer].state, voxels, 0.01, true);
    // With Z up and metres, the third coordinate of the pose has to arrive unchanged.
    EXPECT_NEAR(read["grids"]["Rock"]["origin"][2].get<double>(), 3.0, 1e-6);
    expectExporterMetadata(read);
    EXPECT_EQ(read["metadata"]["title"], "a test");
    const std::string camera = read["metadata"]["camera"];
    // Three floats are 12 bytes, and Base64 writes 4 characters for each 3 bytes, so 16 characters
    // without padding.
    EXPECT_EQ(camera.size(), std::string_view("floatArray:").size() + 16);
    EXPECT_EQ(floatsOfFloatArrayText(camera), (std::vector<float>{1.5f, -2, 0.25f}));
    const auto listed = readVdbMetadata(path);
    ASSERT_TRUE(listed);
    EXPECT_EQ(std::get<std::vector<float>>(listed->at("camera")), (std::vector<float>{1.5f, -2, 0.25f}));
    EXPECT_EQ(std::get<std::string>(listed->at("exporter")), morvane::kProductName);
}

TEST_F(VolumeFiles, TheUnitAndTheColourChoiceShapeWhatIsWritten) {
    const auto sphere = runtime.makeLayer(analyticSphere(10), 100);
    meshio::ExportOptions options;
    options.unit = meshio::Unit::Millimeters;
    options.colorFormat = meshio::ColorFormat::None;
    const Path path = file("millimetres.vdb");
    ASSERT_TRUE(exportVolumes({{"S", sphere->publishedState(), Pose::identity()}}, path, options));
    const std::vector<morvane::Vec3i> voxels = surfaceBandVoxels();
    const nlohmann::json read = readWithAnotherLibrary(path, voxels);
    ASSERT_TRUE(read.is_object());
    ASSERT_EQ(read["grids"].size(), 1u);
    // The voxel that is 0.01 in metres is 10 in millimetres. The distances are compared as before,
    // since they stay in voxels whatever the unit.
    expectLayerGrids(read, "S", *sphere->publishedState(), voxels, 10.0, false);
}

TEST_F(VolumeFiles, ALayerTooSmallForTheFileIsLeftOutAndAFileThatWouldHoldNoLayerIsRefused) {
    const auto sphere = runtime.makeLayer(analyticSphere(10), 100);
    // The pose shrinks the layer to a millionth, and its voxels with it.
    const Pose speck{morvane::Quat(), morvane::Vec3(0), 1e-6f};
    const Path alone = file("speck.vdb");
    {
        // The capture ends with this block, so the warning of the second export below is not part
        // of the count.
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        const morvane::Result written = exportVolumes({{"Speck", sphere->publishedState(), speck}}, alone);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is("Error.ExportVolumeTooSmall_s")) << written.error().text();
        EXPECT_NE(std::string(written.error().text()).find("Speck"), std::string::npos) << written.error().text();
        EXPECT_EQ(log.count("This object: 'Speck' is too small for OpenVDB"), 1);
    }
    // A refused export must not leave an empty file behind.
    EXPECT_FALSE(alone.exists());

    // Beside a layer that the file holds, the speck is left out as the warning says.
    const Path both = file("both.vdb");
    // The speck comes first, so skipping it must not end the export before the layer after it.
    ASSERT_TRUE(exportVolumes({{"Speck", sphere->publishedState(), speck}, {"S", sphere->publishedState(), {}}}, both));
    const nlohmann::json read = readWithAnotherLibrary(both, surfaceBandVoxels());
    ASSERT_TRUE(read.is_object());
    EXPECT_EQ(read["grids"].size(), 1u);
    EXPECT_TRUE(read["grids"].contains("S")) << read.dump();
}

TEST_F(VolumeFiles, ACancelledExportStopsAfterTheLayerItWasOnAndWritesNothing) {
    const auto sphere = runtime.makeLayer(analyticSphere(10), 100);
    const Pose speck{morvane::Quat(), morvane::Vec3(0), 1e-6f};
    // A layer written, and one left out as too small: the cancel is heard after either.
    const std::vector<std::pair<std::string, Pose>> layers = {{"S", Pose::identity()}, {"Speck", speck}};
    for (const auto& [name, pose] : layers) {
        SCOPED_TRACE(name);
        auto tracker = std::make_shared<meshio::ExportProgressTracker>();
        morvane::Cancellable cancellable;
        tracker->setCancellable(cancellable);
        // The cancel is given before the export starts, so each run meets it at its first check.
        cancellable.cancel();
        const Path path = file(name + ".vdb");
        const morvane::Result written = exportVolumes({{name, sphere->publishedState(), pose}}, path, {}, tracker);
        // For the speck, the abort has to win over the error that the layer is too small, which
        // the same export gives without a cancel.
        EXPECT_TRUE(!written && written.isAborted()) << (written ? "written" : written.error().text());
        EXPECT_FALSE(path.exists());
    }
}

TEST_F(VolumeFiles, AnExportThatCannotWriteLeavesWhatWasThere) {
    const auto sphere = runtime.makeLayer(analyticSphere(10), 100);
    const std::vector<PlacedVolume> volumes = {{"S", sphere->publishedState(), Pose::identity()}};
    for (const Path& refused :
         {file("missing/s.vdb"), file("s.VDB"), file("s.usd"), Path(morvane::PathRoot::InMemory, "s.vdb")}) {
        const morvane::test::ExpectAssertion assertion("Unable to write a VDB into this path", 1);
        const morvane::Result written = exportVolumes(volumes, refused);
        EXPECT_TRUE(!written && written.error().is("Error.Export")) << refused.toString();
        EXPECT_FALSE(refused.exists()) << refused.toString();
    }

    const Path target = file("kept.vdb");
    ASSERT_TRUE(morvane::replaceFile(target, std::string_view("the old file")));
    int struck = 0;
    // Each round gives the fault a higher `passing`. The first round in which it does not strike
    // means that the export finished without meeting it, and the loop ends; 100 is only a bound.
    for (int passing = 0; passing < 100; ++passing) {
        morvane::test::FileFault fault(morvane::test::FileFault::Kind::FullDisk, passing);
        const morvane::Result written = exportVolumes(volumes, target);
        if (!fault.struck()) break;
        ++struck;
        // Either the old file stays, or the new one is complete.
        if (written)
            EXPECT_TRUE(readVdbMetadata(target)) << passing;
        else
            EXPECT_EQ(target.readAll(), "the old file") << passing;
    }
    // Without this, a fault that never struck would end the loop in its first round and the test
    // would pass having checked nothing.
    EXPECT_GT(struck, 0);
    // Only "kept.vdb" may be there, so the refused paths above must have left nothing either.
    EXPECT_EQ(folder.listFiles().size(), 1u) << "no sibling is left behind";
}

TEST_F(VolumeFiles, AFileThatTheDiskCannotHoldWholeIsReportedAndLeavesWhatWasThere) {
    const auto sphere = runtime.makeLayer(analyticSphere(20), 100);
    const std::vector<PlacedVolume> volumes = {{"S", sphere->publishedState(), Pose::identity()}};
    const Path whole = file("whole.vdb");
    ASSERT_TRUE(exportVolumes(volumes, whole));
    // The size of a complete export of the same volumes sets the limit below, so the second export
    // is sure to run into it.
    const uint64_t wholeSize = whole.fileSize();
    ASSERT_GT(wholeSize, 4096u);

    // The disk takes half of the file: the writes past it fail as on a full disk.
    const Path target = file("kept.vdb");
    ASSERT_TRUE(morvane::replaceFile(target, std::string_view("the old file")));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. While it is
    // ignored, the write fails with an error that the export can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Only the soft limit is lowered. A process without privileges could not raise the hard limit
    // again.
    limited.rlim_cur = rlim_t(wholeSize / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const morvane::Result written = exportVolumes(volumes, target);
    // The limit holds for the whole process, so it is lifted before any check can fail and print.
    // It goes before the signal handler is restored, as a write past the limit in between would
    // end the process.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(!written && written.error().is("Error.Export")) << (written ? "reported as written" : "");
    EXPECT_TRUE(target.readAll() == "the old file")
        << "replaced by " << target.fileSize() << " of " << wholeSize << " bytes";
    // The two files are "whole.vdb" and "kept.vdb".
    EXPECT_EQ(folder.listFiles().size(), 2u) << "no sibling is left behind";
}

TEST(VolumeMetadata, FloatArraysTravelAsStandardBase64) {
    const struct {
        std::string_view bytes, text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(std::as_bytes(std::span(bytes))), text);
        const std::vector<std::byte> decoded = base64Decode(text);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()), bytes) << text;
    }
    EXPECT_EQ(base64Decode("Zm9v=Zm9v").size(), 3u) << "the first padding ends the text";
    EXPECT_EQ(base64Decode("Zm9v Zm9v").size(), 3u) << "so does a character outside the alphabet";
    EXPECT_EQ(kBase64Alphabet.size(), 64u);

    const float two[] = {1.0f, -0.5f};
    EXPECT_EQ(floatsOfFloatArrayText(floatArrayText(two)), (std::vector<float>{1.0f, -0.5f}));
    const std::byte nine[9] = {};
    // Nine bytes hold two floats of 4 bytes, and the ninth is dropped.
    EXPECT_EQ(floatsOfFloatArrayText("floatArray:" + base64Encode(nine))->size(), 2u);
    // Another prefix gives no list at all, which differs from an empty list.
    EXPECT_FALSE(floatsOfFloatArrayText("floats:AAAA"));
}

TEST(VolumeColors, GammaBytesAndLinearValuesMeet) {
    // 0.5^(1 / 2.2) is about 0.7297, and 255 times that is about 186.1.
    EXPECT_EQ(gammaByteFromLinear(0.5f), 186u);
    EXPECT_EQ(gammaByteFromLinear(-1.0f), 0u);
    EXPECT_EQ(gammaByteFromLinear(2.0f), 255u);
    // NaN needs its own answer: it compares false with both ends of a range, and converting it to
    // an integer is undefined.
    EXPECT_EQ(gammaByteFromLinear(NAN), 0u);
    // Going to linear and back must return the same byte, or colours would drift with repeated
    // exports and imports.
    for (uint32_t byte = 0; byte < 256; ++byte)
        EXPECT_EQ(gammaByteFromLinear(linearFromGammaByte(byte)), byte);
}

} // namespace
} // namespace zq::volumeio::test
