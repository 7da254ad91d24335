/*
 * Checks that readMeshFile joins the corners of STL facets just as assimp's JoinIdenticalVertices
 * step does. The test writes generated sheets as ASCII and binary STL, adds some of assimp's
 * sample models, and reads each file both ways. sameMeshes then compares the two results bit for
 * bit, order included, so a join that is only geometrically equal fails. A separate check on
 * corner counts shows whether assimp joined anything in that file.
 */
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "libs/usd/schema/Geometry.h"
#include "tests/support/home/ScratchHome.h"

namespace formats {
namespace {

using formats::testing::TestFolder;

// FindInvalidData can drop normals that are all zero, so a mesh may come back without any;
// sameMeshes accepts that as long as both sides agree.
constexpr unsigned kReadSteps = aiProcess_ValidateDataStructure | aiProcess_FindInvalidData;

struct Corner {
    float x, y, z;
};
// writeBinary copies this struct to the file as raw bytes: twelve floats, 48 bytes, the normal
// first and then the corners in order. Adding, reordering or widening a field changes what lands
// in the file.
struct Facet {
    Corner normal;
    Corner corners[3];
};

/// A sheet of `side` by `side` squares, two facets each, whose corners the neighbouring facets share, flat in its first
/// half and wavy in the other. The normals are each facet's own, so the flat facets share their corners in full and
/// the wavy ones in position only.
std::vector<Facet> sheet(int side) {
    // For a side of 40, columns 0 to 20 are flat and the wave starts at column 21, so the squares
    // between columns 20 and 21 already slope.
    auto height = [side](int i, int j) { return 2 * i <= side ? 0.0f : 0.25f * float(std::sin(i * 0.7 + j)); };
    auto at = [&](int i, int j) { return Corner{i * 0.1f, j * 0.1f, height(i, j)}; };
    // The cross product of the two edges from a, scaled to length one. The length is not zero for
    // this grid, which steps by 0.1 in x and y.
    auto normalOf = [](const Corner& a, const Corner& b, const Corner& c) {
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        return Corner{nx / length, ny / length, nz / length};
    };
    std::vector<Facet> facets;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            // Both facets start at a and share the diagonal from a to c. In a sheet of 40 the flat
            // half has 800 squares, so 1600 facets with 4800 corners, on just 21 × 41 = 861 grid
            // points.
            const Corner a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            facets.push_back({normalOf(a, b, c), {a, b, c}});
            facets.push_back({normalOf(a, c, d), {a, c, d}});
        }
    return facets;
}

void writeAscii(const std::filesystem::path& path, const std::vector<Facet>& facets, bool zeroNormals) {
    std::ofstream out(path);
    out << "solid sheet\n";
    for (const Facet& facet : facets) {
        const Corner n = zeroNormals ? Corner{0, 0, 0} : facet.normal;
        // Six digits after the point may not give back the exact float. The comparison still
        // holds, since both readers start from the same text.
        out << fmt::format("  facet normal {:e} {:e} {:e}\n    outer loop\n", n.x, n.y, n.z);
        for (const Corner& c : facet.corners)
            out << fmt::format("      vertex {:e} {:e} {:e}\n", c.x, c.y, c.z);
        out << "    endloop\n  endfacet\n";
    }
    out << "endsolid sheet\n";
}

/// A binary STL; with `colours`, a header that names a default colour and a colour in each facet's attribute.
void writeBinary(const std::filesystem::path& path, const std::vector<Facet>& facets, bool colours) {
    std::ofstream out(path, std::ios::binary);
    std::string header(80, ' ');
    if (colours) header.replace(0, 13, "COLOR=\x80\x80\x80\xff");
    out.write(header.data(), 80);
    const auto count = static_cast<uint32_t>(facets.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (size_t f = 0; f < facets.size(); ++f) {
        // A facet takes 50 bytes with nothing between its parts. The attribute is written apart,
        // as a struct that also held it would be padded to 52.
        out.write(reinterpret_cast<const char*>(&facets[f]), sizeof(Facet));
        // Five bits for each of red, green and blue, and a clear top bit: the facet's own colour.
        const uint16_t attribute = colours ? uint16_t(f % 3 == 0 ? 0x001f : f % 3 == 1 ? 0x03e0 : 0x7c00) : 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

template <typename Value>
std::vector<Value> arrayOf(const usd::Attribute& attribute) {
    auto value = attribute.get();
    // A failed read gives an empty array, as does a value of another type below, so callers see
    // both as no data.
    if (!value.ok()) return {};
    const auto array = value->getArray<Value>();
    return array ? std::vector<Value>(array->begin(), array->end()) : std::vector<Value>();
}

// Compares bytes rather than values: 0.0 and -0.0 differ here although == takes them as equal, so
// it matters which of two joined corners is kept.
bool sameBits(const usd::Vec3f& ours, const aiVector3D& theirs) {
    return std::memcmp(&ours, &theirs, sizeof(float) * 3) == 0;
}

/// Whether the package holds the meshes that assimp's post-process joins, bit for bit: corners in the same order with
/// the same positions and normals, and faces with the same indices.
::testing::AssertionResult sameMeshes(const aiScene& joined, const usd::Stage& package) {
    std::vector<usd::Prim> meshes;
    for (const usd::Prim& prim : package.traverse())
        if (auto type = prim.typeName(); type && type->view() == "Mesh") meshes.push_back(prim);
    if (joined.mNumMeshes != meshes.size())
        return ::testing::AssertionFailure() << joined.mNumMeshes << " meshes against " << meshes.size();
    for (unsigned m = 0; m < joined.mNumMeshes; ++m) {
        const aiMesh& theirs = *joined.mMeshes[m];
        const usd::Mesh ours(meshes[m]);
        const auto points = arrayOf<usd::Vec3f>(ours.points());
        const auto normals = arrayOf<usd::Vec3f>(ours.normals());
        const auto indices = arrayOf<int32_t>(ours.faceVertexIndices());
        if (points.size() != theirs.mNumVertices || indices.size() != size_t{theirs.mNumFaces} * 3)
            return ::testing::AssertionFailure()
                   << "mesh " << m << ": " << theirs.mNumVertices << " corners and " << theirs.mNumFaces
                   << " faces against " << points.size() << " and " << indices.size() / 3;
        if ((theirs.mNormals == nullptr) != normals.empty())
            return ::testing::AssertionFailure() << "mesh " << m << ": normals on one side only";
        for (unsigned v = 0; v < theirs.mNumVertices; ++v)
            if (!sameBits(points[v], theirs.mVertices[v]) ||
                (theirs.mNormals && !sameBits(normals[v], theirs.mNormals[v])))
                return ::testing::AssertionFailure() << "mesh " << m << ": corner " << v << " differs";
        for (unsigned f = 0; f < theirs.mNumFaces; ++f)
            for (unsigned k = 0; k < 3; ++k)
                if (indices[f * 3 + k] != int32_t(theirs.mFaces[f].mIndices[k]))
                    return ::testing::AssertionFailure() << "mesh " << m << ": face " << f << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(StlCornerJoin, TheReaderJoinsAnStlsCornersAsTheAssimpPostProcessDoes) {
    morvane::test::ScratchHome home;
    TestFolder folder;
    const std::vector<Facet> facets = sheet(40);
    // Both zeros in one corner, which compare equal and so are one corner.
    std::vector<Facet> signedZeros = sheet(3);
    // Facet 1 begins at the sheet's origin corner, as facet 0 does, so the same point now stands
    // there once with x as 0 and once as -0. The ASCII form keeps the sign.
    signedZeros[1].corners[0].x = -0.0f;
    writeAscii(folder / "sheet.stl", facets, false);
    writeAscii(folder / "unnormalled.stl", facets, true);
    writeAscii(folder / "zeros.stl", signedZeros, false);
    writeBinary(folder / "sheet-binary.stl", facets, false);
    writeBinary(folder / "coloured.stl", facets, true);
    const std::string models = "/usr/share/assimp/models/STL/";
    const struct {
        std::string file;
        bool joins;
    } cases[] = {
        {(folder / "sheet.stl").string(), true},    {(folder / "unnormalled.stl").string(), true},
        {(folder / "zeros.stl").string(), true},    {(folder / "sheet-binary.stl").string(), true},
        {(folder / "coloured.stl").string(), true}, {models + "Spider_ascii.stl", true},
        {models + "Spider_binary.stl", true},       {models + "Wuson.stl", true},
        {models + "sphereWithHole.stl", false},     {models + "triangle_with_two_solids.stl", false},
    };
    for (const auto& [file, joins] : cases) {
        SCOPED_TRACE(file);
        // The importer owns the scene it returns, so it has to live until the comparison is done.
        Assimp::Importer importer;
        const aiScene* joined = importer.ReadFile(file, kReadSteps | aiProcess_JoinIdenticalVertices);
        ASSERT_TRUE(joined);
        unsigned corners = 0, faces = 0;
        for (unsigned m = 0; m < joined->mNumMeshes; ++m) {
            corners += joined->mMeshes[m]->mNumVertices;
            faces += joined->mMeshes[m]->mNumFaces;
        }
        // Unjoined facets have three corners each, so a count equal to faces × 3 means that
        // nothing was joined. This keeps a file with nothing to join from passing as a test of
        // joining.
        EXPECT_EQ(corners < faces * 3, joins) << corners << " corners of " << faces << " faces";
        auto layer = readMeshFile(file);
        ASSERT_TRUE(layer.ok());
        EXPECT_TRUE(sameMeshes(*joined, *usd::Stage::openLayer(*layer)));
    }
}

} // namespace
} // namespace formats
