// An export to a folder that holds an earlier one replaces it only when it has passed: a failed, cancelled or refused
// export leaves the earlier files, the textures beside them included, as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/platform/FileOperationHook.h"
#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/meshio/UsdPayloadExport.h"
#include "exchange/meshio/UsdStageExport.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Package.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {
namespace {

constexpr FileFormat kFormats[] = {FileFormat::usda, FileFormat::usdc, FileFormat::usd,
                                   FileFormat::usdz, FileFormat::gltf, FileFormat::glb,
                                   FileFormat::obj,  FileFormat::fbx,  FileFormat::stl};

std::vector<std::byte> bytesOf(std::string_view text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return {begin, begin + text.size()};
}

/// A model package with a triangle of `size` and a material whose texture is the member "tex/wood.png" holding
/// `texture`. On a stand, the default prim is an empty Xform and the mesh stands beside it at the root: what the
/// export references of it shows no face, so the export fails its check after writing.
void writeModel(const std::filesystem::path& path, std::string_view texture, int size, bool onAStand = false) {
    // The material is named after its texture, so that the material files of other exports differ too.
    const std::string_view look = texture.substr(0, texture.find('-'));
    std::ostringstream layer;
    layer << "#usda 1.0\n(\n    defaultPrim = \"" << (onAStand ? "Stand" : "Model") << "\"\n)\n\n";
    if (onAStand) layer << "def Xform \"Stand\"\n{\n}\n\n";
    layer << "def Xform \"Model\"\n{\n    def Mesh \"Body\"\n    {\n"
          << "        int[] faceVertexCounts = [3]\n        int[] faceVertexIndices = [0, 1, 2]\n"
          << "        point3f[] points = [(0, 0, 0), (" << size << ", 0, 0), (0, " << size << ", 0)]\n"
          << "        rel material:binding = </Model/Look_" << look << ">\n    }\n\n"
          << "    def Material \"Look_" << look << "\"\n    {\n        token outputs:surface.connect = </Model/Look_"
          << look << "/Surface.outputs:surface>\n\n"
          << "        def Shader \"Surface\"\n        {\n            uniform token info:id = \"UsdPreviewSurface\"\n"
          << "            color3f inputs:diffuseColor.connect = </Model/Look_" << look << "/Texture.outputs:rgb>\n"
          << "            token outputs:surface\n        }\n\n"
          << "        def Shader \"Texture\"\n        {\n            uniform token info:id = \"UsdUVTexture\"\n"
          << "            asset inputs:file = @tex/wood.png@\n            float3 outputs:rgb\n        }\n    }\n}\n";
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("model.usda", bytesOf(layer.str())).ok());
    ASSERT_TRUE(writer.addBytes("tex/wood.png", bytesOf(texture)).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

/// Each regular file below `folder` by its path under it, with what it holds.
std::map<std::string, std::string> contentsOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            contents[entry.path().lexically_relative(folder).generic_string()] =
                formats::testing::readText(entry.path());
    return contents;
}

/// The files that are not in both, or not the same in both, by name.
std::vector<std::string> changesBetween(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before)
        if (const auto found = after.find(name); found == after.end() || found->second != bytes)
            changed.push_back(name);
    for (const auto& [name, bytes] : after)
        if (!before.contains(name)) changed.push_back(name);
    return changed;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : contents)
        names.push_back(name);
    return names;
}

/// Cancels the export when the log says that a line holding `text` went out, on the export's own thread.
class CancelOnLine final : public morvane::LogSink {
public:
    CancelOnLine(std::string text, morvane::Cancellable cancellable)
        : m_text(std::move(text)), m_cancellable(std::move(cancellable)) {
        morvane::Logger::attachSink(*this);
    }
    ~CancelOnLine() override { detachSink(); }

    void write(morvane::LogLevel, char* text, int length, int) override {
        if (std::string_view(text, length).find(m_text) != std::string_view::npos) m_cancellable.cancelIfSet();
    }

private:
    std::string m_text;
    morvane::Cancellable m_cancellable;
};

/// Checks that the export at `target` shows the model's texture as `texture`: the bytes that the file carries, or
/// the copy beside it that it names.
void expectTexture(FileFormat format, const std::filesystem::path& target, std::string_view texture) {
    const std::string written = formats::testing::readText(target);
    const std::string copy = formats::testing::readText(target.parent_path() / "dependencies/tex/wood.png");
    switch (format) {
        case FileFormat::usda:
        case FileFormat::usdc:
        case FileFormat::usd: {
            const auto stage = usd::Stage::open(target.string());
            ASSERT_TRUE(stage.ok()) << stage.error();
            std::vector<std::string> shown;
            for (const TextureAttribute& named : collectTextureAttributes(**stage)) {
                const usd::Bytes bytes = readUsdAsset(named.resolvedPath);
                shown.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
            EXPECT_EQ(shown, std::vector<std::string>{std::string(texture)});
            break;
        }
        case FileFormat::usdz:
        case FileFormat::glb:
            EXPECT_NE(written.find(texture), std::string::npos) << "carried in the file";
            EXPECT_EQ(written.find(texture == "oak-grain" ? "pine-grain" : "oak-grain"), std::string::npos);
            break;
        case FileFormat::gltf: EXPECT_NE(written.find("\"image/png\""), std::string::npos) << "an image"; break;
        case FileFormat::obj:
            EXPECT_NE(
                formats::testing::readText(target.parent_path() / "scene.mtl").find("map_Kd dependencies/tex/wood.png"),
                std::string::npos);
            EXPECT_EQ(copy, texture);
            break;
        case FileFormat::fbx:
            EXPECT_NE(written.find("dependencies/tex/wood.png"), std::string::npos);
            EXPECT_EQ(copy, texture);
            break;
        default: break;
    }
}

class EarlierExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        formats::registerMeshWriters(usd::formatRegistry());
        formats::useDurableReplace(usd::formatRegistry());
    }
    void SetUp() override {
        writeModel(m_folder / "oak.usdz", "oak-grain", 1);
        writeModel(m_folder / "pine.usdz", "pine-grain", 2);
        writeModel(m_folder / "pine-on-a-stand.usdz", "pine-grain", 2, true);
    }

    /// The model exported to `target`, placed `placements` times, which share one prototype when more than one.
    morvane::Result exportModel(const std::string& model, const std::filesystem::path& target, FileFormat format,
                                int placements = 1, std::shared_ptr<ExportProgressTracker> tracker = nullptr) {
        Payload payload;
        auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(
            model, morvane::Path::external((m_folder / (model + ".usdz")).string())));
        for (int i = 0; i < placements; ++i)
            payload.root().entries.push_back(InstanceEntry{.name = model, .leaf = &leaf});
        ExportOptions options;
        options.fileFormat = format;
        options.colorFormat = ColorFormat::VertexOrMesh;
        return usdStageFromPayload(std::move(payload), morvane::Path::external(target.string()), "", options,
                                   std::move(tracker));
    }

    /// Where the format's exports go, a folder of its own for each.
    std::filesystem::path targetFor(FileFormat format) const {
        const std::string extension = extensionForFormat(format);
        return m_folder / ("exports-" + extension.substr(1)) / ("scene" + extension);
    }

    morvane::test::ScratchHome m_home;
    formats::testing::TestFolder m_folder;
};

TEST_F(EarlierExport, AFailedOrCancelledExportLeavesTheEarlierExportAndItsTexturesWholeAndAPassingOneReplacesThem) {
    for (const FileFormat format : kFormats) {
        const std::filesystem::path target = targetFor(format), exports = target.parent_path();
        SCOPED_TRACE(target.filename());
        ASSERT_TRUE(exportModel("oak", target, format).ok());
        const auto earlier = contentsOf(exports);
        ASSERT_EQ(earlier.count("dependencies/tex/wood.png"), 1u) << ::testing::PrintToString(namesOf(earlier));
        ASSERT_EQ(earlier.at("dependencies/tex/wood.png"), "oak-grain");
        expectTexture(format, target, "oak-grain");

        const morvane::Result unchecked = exportModel("pine-on-a-stand", target, format);
        ASSERT_FALSE(unchecked.ok());
        EXPECT_TRUE(unchecked.error().is("Error.ExportNoMeshWritten_s")) << unchecked.error().text();
        EXPECT_EQ(changesBetween(earlier, contentsOf(exports)), std::vector<std::string>{})
            << "a check that fails: " << unchecked.error().text();

        auto tracker = std::make_shared<ExportProgressTracker>();
        const morvane::Cancellable cancellable;
        tracker->setCancellable(cancellable);
        morvane::Result cancelled;
        {
            const CancelOnLine cancel("Writing texture to", cancellable);
            cancelled = exportModel("pine", target, format, 2, tracker);
        }
        EXPECT_TRUE(cancelled.isAborted()) << (cancelled.ok() ? "passed" : cancelled.error().text());
        EXPECT_EQ(changesBetween(earlier, contentsOf(exports)), std::vector<std::string>{})
            << "cancelled after the texture was taken from the model";

        ASSERT_TRUE(exportModel("pine", target, format).ok());
        const auto later = contentsOf(exports);
        EXPECT_EQ(namesOf(later), namesOf(earlier)) << "the same files, and nothing left waiting beside them";
        EXPECT_EQ(later.at("dependencies/tex/wood.png"), "pine-grain");
        const std::string file = target.filename().string();
        EXPECT_NE(later.at(file), earlier.at(file));
        expectTexture(format, target, "pine-grain");
    }
}

// The files of an export take their places one after the other. When one is refused, those already in place give
// their places back: the folder then holds the earlier export as it was, or nothing of a first one.
TEST_F(EarlierExport, AFileThatCannotTakeItsPlacePutsBackTheFilesPlacedBeforeIt) {
    for (const FileFormat format : kFormats) {
        const std::filesystem::path target = targetFor(format), exports = target.parent_path();
        SCOPED_TRACE(target.filename());
        const std::filesystem::path first = exports / "first" / target.filename();
        ASSERT_TRUE(exportModel("oak", target, format).ok());
        std::filesystem::create_directories(first.parent_path());
        const auto earlier = contentsOf(exports);

        const std::string refused = "/" + target.filename().string();
        const morvane::platform::FileOperationHook refuse(
            [&](morvane::platform::FileOperation operation, std::string_view path) {
                return operation != morvane::platform::FileOperation::Rename || !path.ends_with(refused);
            });
        for (const std::filesystem::path& into : {target, first}) {
            const morvane::Result moved = exportModel("pine", into, format);
            ASSERT_FALSE(moved.ok()) << into;
            EXPECT_TRUE(moved.error().is("Error.Export")) << moved.error().text();
            EXPECT_EQ(changesBetween(earlier, contentsOf(exports)), std::vector<std::string>{}) << into;
        }
    }
}

} // namespace
} // namespace meshio
