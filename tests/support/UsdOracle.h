#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::test {

/// Independent USD readers for tests, run by tests/usd-oracle/usd-oracle: the reference USD library built for the web
/// (in headless Chromium, served on loopback), tinyusdz and three's USDLoader (both in node). They check `libs/usd`
/// from outside and are never part of the product. Each call starts its reader anew, so batch the steps of a test.
namespace usd_oracle {

/// One file that the reference library opens, and what it then does with the open stage.
struct Step {
    std::string open;        ///< Path relative to the input folder.
    bool print = false;      ///< Keeps the stage's `ExportToString`, which flattens it.
    bool printLayer = false; ///< Keeps the root layer's `ExportToString`, the layer as it stands.
    std::string exportAs;    ///< If set, the stage's `Export` to this path relative to the output folder.
};

struct StepResult {
    bool opened = false;
    std::string status;                   ///< "opened", "not opened" or "exception: ...".
    std::vector<std::string> diagnostics; ///< The library's lines during the step, but the build's own.
    std::string printout;                 ///< The stage's `ExportToString`, when asked.
    std::string layerPrintout;            ///< The root layer's `ExportToString`, when asked.
};

/// Runs the steps in one reference-library session over a copy of every file below `input`. Exports land below
/// `output`. Fails the calling test (and returns no results) when the reader itself cannot run.
std::vector<StepResult> runReference(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const std::vector<Step>& steps);

/// The lines of a step that say "Runtime Error", "Coding Error" or "Warning": every diagnostic of the library.
std::vector<std::string> complaints(const StepResult& result);

struct Mesh {
    std::string name;
    std::size_t points = 0;
    std::array<double, 3> min{};
    std::array<double, 3> max{};
};

/// `ThreeMeshFiles` reads glTF, GLB, FBX, OBJ and STL files with three's loaders for them.
enum class NodeReader { Tinyusdz, Three, ThreeMeshFiles };

struct NodeReading {
    std::vector<Mesh> meshes;
    std::string error; ///< The reader's refusal, empty when it read the file.
};

/// The meshes that tinyusdz or three's USDLoader finds in `file`, with world boxes (three's in metres). Point counts
/// are the mesh's points for tinyusdz and the triangle corners for three, which unshares them; three's mesh-file
/// loaders give triangles instead, and boxes in the file's own axes and units.
NodeReading readMeshes(NodeReader reader, const std::filesystem::path& file);

} // namespace usd_oracle
} // namespace morvane::test
