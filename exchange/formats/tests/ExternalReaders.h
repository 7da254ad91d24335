#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace formats::testing {

/// A folder of its own for a test, removed with it.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Runs the command line, its arguments quoted by the caller, and gives what it printed on both streams.
std::string runCommand(const std::string& command, int* exitCode = nullptr);
/// The text of a file.
std::string readText(const std::filesystem::path& path);
/// The Khronos validator's report of a .glb or .gltf: {"errors", "warnings", "messages"}; null when it did not run.
nlohmann::json validateGltf(const std::filesystem::path& file);
/// What Blender's own importer makes of the file: {"objects": [{name, type, parent, mesh, vertices, faces, sides,
/// uvMaps, colorAttributes, materials, min, max}], "materials"}; null when it did not run.
nlohmann::json importInBlender(const std::filesystem::path& file);
/// Blender's output for an import that failed, or empty when it succeeded.
std::string blenderImportFailure(const std::filesystem::path& file);

/// What meshlabserver logs of the file's geometric and topological measures (volume, box, manifoldness, holes).
std::string meshlabMeasures(const std::filesystem::path& file);

/// The number after `label` in `text` (admesh's "Number of facets    :  12"); NaN when missing.
double numberAfter(const std::string& text, const std::string& label);

} // namespace formats::testing
