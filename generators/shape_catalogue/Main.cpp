// Writes the shape search's catalogue from our own generated objects and the shipped stamps: for each asset a volume
// file, a mesh and a thumbnail as the asset service stores them, and the six tables of encodings that the program
// ships. A second mode writes the point clouds that the encoder is trained on, of seeds that the catalogue never uses;
// a third checks the written catalogue: turned, moved and scaled copies of its assets must be found and placed over
// themselves, new objects of a family must find that family first, and chairs and tables of designs that neither the
// catalogue nor the training holds must find their kind first.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <openvdb/openvdb.h>

#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/NpyFile.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Path.h"
#include "engine/image/ImageFile.h"
#include "engine/ml/MLEngine.h"
#include "engine/ml/ShapeEncoder.h"
#include "generators/shape_catalogue/CatalogueAsset.h"
#include "generators/shape_catalogue/HeldOutDesigns.h"
#include "generators/shape_catalogue/Thumbnail.h"
#include "generators/shape_catalogue/TrainingDesigns.h"
#include "generators/shape_catalogue/families/ShapeFamilies.h"

namespace {

using namespace morvane;
using namespace morvane::catalogue;
namespace fs = std::filesystem;
using zq::shape_search::QueryEncoding;

constexpr float kCatalogueVoxel = 1; ///< centimetres: one voxel of a volume file is 1 cm
constexpr size_t kLargestMesh = 20000;
constexpr uint32_t kThumbnailSize = 256;
constexpr size_t kCloudPoints = zq::shape_search::kEncodedPoints;
/// The trainer's objects are sampled coarser than the catalogue's, their clouds being normalised anyway, but never so
/// coarse that a thin top or leg loses its shape: a voxel is at most this many centimetres, unless that would take
/// more than `kTrainingFinestVoxelsPerDiagonal` across a large object.
constexpr float kTrainingVoxelsPerDiagonal = 90;
constexpr float kTrainingCoarsestVoxel = 1.2f;
constexpr float kTrainingFinestVoxelsPerDiagonal = 170;
/// A rough variant of a training object is this many voxels fatter, or `kRoughThinner` voxels thinner: any thinner and
/// a thin part would vanish from it.
constexpr float kRoughFatter = 1;
constexpr float kRoughThinner = 0.3f;
constexpr int kWorkers = 4;
/// The check runs this many searches at a time.
constexpr int kEncoders = 2;
/// Objects of each held-out design in the check.
constexpr size_t kHeldOutDesignSeeds = 8;
/// The placement check compares clouds of this many points, brute force.
constexpr size_t kPlacementCloudPoints = 512;
/// A training stamp is stretched by up to this factor, or its inverse, along each axis.
constexpr float kStampStretch = 1.25f;
/// A stamp has this many times fewer training objects than a family, so that the families keep their weight.
constexpr uint32_t kStampShareOfAFamily = 3;
/// A kind of several builds gets that many times the objects of a kind of one, up to this many times.
constexpr size_t kBuildsWeighed = 4;
/// The training seeds of kind k run from `kTrainingSeedBase` + k times this.
constexpr uint32_t kTrainingSeedsAKind = 10000;

struct CatalogueEntry {
    const ShapeFamily* family;
    uint32_t seed;
    std::string name; ///< "chair_01"
    std::string relative(const char* extension) const {
        return fmt::format("{}/{}{}", family->folder, name, extension);
    }
};

std::vector<CatalogueEntry> catalogueEntries() {
    std::vector<CatalogueEntry> entries;
    for (const ShapeFamily& family : shapeFamilies())
        for (uint32_t seed = 0; seed < kCatalogueSeeds; ++seed)
            entries.push_back({&family, seed, fmt::format("{}_{:02}", family.name, seed + 1)});
    for (uint32_t index = 0; index < stampCount(); ++index)
        entries.push_back({&stampFamily(), index, stampAssetName(index)});
    return entries;
}

/// The turn of `objectFromFile`: it stands a Y-up file's object on the scene's Z up.
Pose fileStandingPose() {
    return Pose::fromRotation(quatFromAxisAngle(Vec3::unitX(), std::numbers::pi_v<float> / 2));
}

std::vector<Vec3> uprightVertices(const std::vector<Vec3>& fileVertices) {
    std::vector<Vec3> upright;
    upright.reserve(fileVertices.size());
    for (const Vec3& vertex : fileVertices)
        upright.push_back(objectFromFile(vertex));
    return upright;
}

/// Runs `work(i)` for i in [0, count) on a few threads.
void forEachInParallel(size_t count, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < count;)
                work(i);
        });
    for (std::thread& worker : workers)
        worker.join();
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void writeObj(const fs::path& path, const AssetSurface& surface) {
    std::string text = "# generated object, Y up, centimetres\n";
    for (const Vec3& v : surface.vertices)
        text += fmt::format("v {:.3f} {:.3f} {:.3f}\n", v.x, v.y, v.z);
    for (const auto& [a, b, c] : surface.triangles)
        text += fmt::format("f {} {} {}\n", a + 1, b + 1, c + 1);
    writeText(path, text);
}

void writeVdb(const fs::path& path, const AssetSurface& surface) {
    fs::create_directories(path.parent_path());
    openvdb::io::File file(path.string());
    file.write({surface.grid});
    file.close();
}

std::vector<float> encodingRows(const std::vector<QueryEncoding>& encodings) {
    std::vector<float> rows;
    for (const QueryEncoding& encoding : encodings)
        rows.insert(rows.end(), encoding.features.begin(), encoding.features.end());
    return rows;
}

/// The clouds of all entries, encoded as the program encodes a selection.
std::vector<QueryEncoding> encodeAll(const std::vector<std::vector<float>>& clouds) {
    const auto encoder = zq::shape_search::Encoder::instance();
    std::vector<QueryEncoding> encodings;
    constexpr size_t kBatch = 96;
    for (size_t start = 0; start < clouds.size(); start += kBatch) {
        const size_t end = std::min(clouds.size(), start + kBatch);
        auto batch = encoder->encodeEach(std::span(clouds).subspan(start, end - start));
        std::move(batch.begin(), batch.end(), std::back_inserter(encodings));
    }
    return encodings;
}

int writeCatalogue(const fs::path& programs) {
    const fs::path database = programs / "shape_search_database";
    const fs::path service = programs / "shape_search_service" / "v2";
    const std::vector<CatalogueEntry> entries = catalogueEntries();
    std::vector<std::vector<float>> clouds(entries.size());
    forEachInParallel(entries.size(), [&](size_t i) {
        const CatalogueEntry& entry = entries[i];
        const GeneratedShape shape = entry.family->make(entry.seed);
        const AssetSurface surface = sampleAsset(shape, kCatalogueVoxel, 0, kLargestMesh);
        writeVdb(service / "vdbs" / entry.relative(".vdb"), surface);
        writeObj(service / "meshes" / entry.relative(".obj"), surface);
        const Image thumbnail = renderThumbnail(shape, kThumbnailSize);
        fs::create_directories((service / "thumbs" / entry.relative(".png")).parent_path());
        if (!writePng(thumbnail, Path::external((service / "thumbs" / entry.relative(".png")).string())).ok())
            std::fprintf(stderr, "could not write the thumbnail of %s\n", entry.name.c_str());
        clouds[i] = surfaceCloud(uprightVertices(surface.evenVertices), kCloudPoints);
    });

    // Each asset is encoded standing, Z up, as a query from the scene is: its table's orientation is the turn that
    // stands its Y-up file upright, and its normalisation, taken in the file's frame, is the one of the standing
    // cloud turned back.
    const std::vector<QueryEncoding> encodings = encodeAll(clouds);
    const Mat4 standing = fileStandingPose().toMatrix(), lying = fileStandingPose().inverse().toMatrix();
    std::vector<float> normalisations, orientations;
    std::string images, meshes, tags;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto row = zq::shape_search::tableRowOfMatrix(lying * encodings[i].normalisation.toMatrix() * standing);
        normalisations.insert(normalisations.end(), row.begin(), row.end());
        const auto turn = zq::shape_search::tableRowOfMatrix(standing);
        orientations.insert(orientations.end(), turn.begin(), turn.end());
        images += entries[i].relative(".png") + "\n";
        meshes += entries[i].relative(".obj") + "\n";
        std::string line = entries[i].family->folder;
        for (const char* tag : entries[i].family->tags)
            line += std::string(", ") + tag;
        tags += line + "\n";
    }
    const uint64_t count = entries.size();
    const uint64_t featureShape[] = {count, zq::shape_search::kEncodingLength};
    const uint64_t transformShape[] = {count, 16};
    fs::create_directories(database);
    writeText(database / "database_features.npy", zq::shape_search::npyBytes(encodingRows(encodings), featureShape));
    writeText(database / "norms.aggregated.npy", zq::shape_search::npyBytes(normalisations, transformShape));
    writeText(database / "orientation.aggregated.npy", zq::shape_search::npyBytes(orientations, transformShape));
    writeText(database / "images_relative.csv", images);
    writeText(database / "meshes_relative.csv", meshes);
    writeText(database / "tags.csv", tags);
    std::printf("shape catalogue: %zu assets of %zu families\n", entries.size(), shapeFamilies().size());
    return 0;
}

int writeTrainingClouds(const fs::path& folder, uint32_t perKind) {
    struct Job {
        GeneratedShape (*make)(uint32_t seed);
        uint32_t seed;
        float offset;
        uint32_t label;
        Vec3 stretch{1, 1, 1};
    };
    std::vector<Job> jobs;
    std::string labels;
    const std::vector<TrainingKind>& kinds = trainingKinds();
    for (uint32_t k = 0; k < kinds.size(); ++k) {
        const TrainingKind& kind = kinds[k];
        // Chairs and tables come in many more builds than the other kinds, and get as many more objects.
        const uint32_t count = perKind * uint32_t(std::min<size_t>(kind.designs.size(), kBuildsWeighed));
        for (uint32_t i = 0; i < count; ++i) {
            const auto make = kind.designs[i % kind.designs.size()];
            const uint32_t seed = kTrainingSeedBase + k * kTrainingSeedsAKind + i;
            jobs.push_back({make, seed, 0, k});
            // A rough variant: the same object a little fatter or thinner.
            jobs.push_back({make, seed, i % 2 ? kRoughFatter : -kRoughThinner, k});
        }
        labels += std::string(kind.name) + "\n";
    }
    // Each shipped stamp is a class of its own, its objects the stamp stretched along each axis.
    std::mt19937 random(kTrainingSeedBase);
    std::uniform_real_distribution<float> stretch(1 / kStampStretch, kStampStretch);
    const uint32_t perStamp = std::max(1u, perKind / kStampShareOfAFamily);
    for (uint32_t s = 0; s < stampCount(); ++s) {
        const auto label = uint32_t(kinds.size() + s);
        for (uint32_t i = 0; i < perStamp; ++i) {
            const Vec3 axes(stretch(random), stretch(random), stretch(random));
            jobs.push_back({stampFamily().make, s, 0, label, axes});
            jobs.push_back({stampFamily().make, s, i % 2 ? kRoughFatter : -kRoughThinner, label, axes});
        }
        labels += stampAssetName(s) + "\n";
    }
    std::vector<float> clouds(jobs.size() * kCloudPoints * 3);
    forEachInParallel(jobs.size(), [&](size_t j) {
        const Job& job = jobs[j];
        const GeneratedShape shape = job.make(job.seed);
        const Aabb3f box = shape.bounds();
        const float diagonal = length(box.max - box.min);
        const float voxel =
            std::max(0.3f, std::min(diagonal / kTrainingVoxelsPerDiagonal,
                                    std::max(kTrainingCoarsestVoxel, diagonal / kTrainingFinestVoxelsPerDiagonal)));
        const AssetSurface surface = sampleAsset(shape, voxel, job.offset * voxel, 1u << 30);
        // In the object frame, Z up, as the catalogue's encodings are.
        std::vector<Vec3> upright = uprightVertices(surface.evenVertices);
        for (Vec3& vertex : upright)
            vertex *= job.stretch;
        std::vector<float> cloud = surfaceCloud(upright, kCloudPoints);
        cloud.resize(kCloudPoints * 3, 0);
        std::copy(cloud.begin(), cloud.end(), clouds.begin() + std::ptrdiff_t(j * kCloudPoints * 3));
    });
    std::vector<float> families, instances;
    for (size_t j = 0; j < jobs.size(); ++j) {
        families.push_back(float(jobs[j].label));
        instances.push_back(float(j / 2));
    }
    fs::create_directories(folder);
    const uint64_t cloudShape[] = {jobs.size(), kCloudPoints, 3};
    const uint64_t labelShape[] = {jobs.size()};
    writeText(folder / "clouds.npy", zq::shape_search::npyBytes(clouds, cloudShape));
    writeText(folder / "families.npy", zq::shape_search::npyBytes(families, labelShape));
    writeText(folder / "instances.npy", zq::shape_search::npyBytes(instances, labelShape));
    writeText(folder / "families.txt", labels);
    std::printf("training clouds: %zu of %zu kinds and %zu stamps\n", jobs.size(), kinds.size(), stampCount());
    return 0;
}

/// The vertices of an OBJ file's "v" lines, in their order; empty when the file cannot be read.
std::vector<Vec3> readObjVertices(const fs::path& path) {
    std::vector<Vec3> vertices;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        Vec3 v;
        if (line.rfind("v ", 0) == 0 && std::sscanf(line.c_str() + 2, "%f %f %f", &v.x, &v.y, &v.z) == 3)
            vertices.push_back(v);
    }
    return vertices;
}

/// Mean of the distances from each point of either cloud to the nearest of the other.
double symmetricDistance(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    const auto oneWay = [](const std::vector<Vec3>& from, const std::vector<Vec3>& to) {
        double total = 0;
        for (const Vec3& p : from) {
            float nearest = kInfinity;
            for (const Vec3& q : to)
                nearest = std::min(nearest, lengthSquared(p - q));
            total += std::sqrt(nearest);
        }
        return total / double(from.size());
    };
    return (oneWay(a, b) + oneWay(b, a)) / 2;
}

std::vector<Vec3> pointsOf(const std::vector<float>& cloud, const Pose& pose) {
    std::vector<Vec3> points;
    for (size_t i = 0; i + 2 < cloud.size(); i += 3)
        points.push_back(pose.transformPoint(Vec3(cloud[i], cloud[i + 1], cloud[i + 2])));
    return points;
}

int checkCatalogue(const fs::path& programs) {
    zq::shape_search::DatabaseImpl database;
    database.initializeRemote(Path::external((programs / "shape_search_database").string()));
    if (database.remote().rows() == 0) {
        std::fprintf(stderr, "the catalogue in %s could not be read\n", programs.string().c_str());
        return 1;
    }
    // No local library takes part; scanning an empty one here keeps the searches below from rescanning it.
    database.initializeLocal(Path::external((programs / "shape_search_check_no_library").string()));
    const std::vector<CatalogueEntry> entries = catalogueEntries();
    // The placed results are clouds of the meshes as the service ships them.
    const fs::path meshes = programs / "shape_search_service" / "v2" / "meshes";
    std::vector<std::vector<float>> assetClouds(entries.size());
    std::atomic<size_t> unreadable = 0;
    forEachInParallel(entries.size(), [&](size_t i) {
        const std::vector<Vec3> vertices = readObjVertices(meshes / entries[i].relative(".obj"));
        unreadable += vertices.empty();
        assetClouds[i] = surfaceCloud(vertices, kPlacementCloudPoints);
    });
    if (unreadable > 0) {
        std::fprintf(stderr, "%zu meshes of the catalogue in %s could not be read\n", unreadable.load(),
                     meshes.string().c_str());
        return 1;
    }
    const std::vector<Pose> orientations = zq::shape_search::queryOrientations();
    const std::vector<float> weights = zq::shape_search::uprightWeights(orientations);
    const zq::shape_search::SearchSettings settings{.choice = zq::shape_search::DatabaseChoice::RemoteOnly,
                                                    .preferUpright = 0.08f};
    const auto entryOf = [&](const std::string& meshPath) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const CatalogueEntry& e) { return e.relative(".obj") == meshPath; }) -
               entries.begin();
    };
    const auto boxOf = [](const std::vector<Vec3>& points) {
        Aabb3f box = Aabb3f::empty();
        for (const Vec3& p : points)
            box.extend(p);
        return box;
    };

    // Placement: catalogue assets turned by one of the 24 orientations, moved and scaled. Each must come back standing
    // as the catalogue stands it, over the query's box at the query's size: over itself when it was not turned.
    constexpr int kPlacementQueries = 100;
    struct PlacementQuery {
        std::vector<Vec3> points;
        std::vector<float> cloud;
        std::vector<Vec3> standing; ///< the asset as it should land
    };
    std::vector<PlacementQuery> placementQueries(kPlacementQueries);
    const auto queriedAsset = [&](int q) { return size_t(q * 37) % entries.size(); };
    // A query is sampled from the asset's surface as the program samples a layer's, not from the shipped mesh.
    std::vector<std::vector<float>> queryClouds(kPlacementQueries);
    forEachInParallel(kPlacementQueries, [&](size_t q) {
        const CatalogueEntry& entry = entries[queriedAsset(int(q))];
        queryClouds[q] = surfaceCloud(
            uprightVertices(sampleAsset(entry.family->make(entry.seed), kCatalogueVoxel, 0, kLargestMesh).evenVertices),
            kPlacementCloudPoints);
    });
    std::mt19937 random(7);
    for (int q = 0; q < kPlacementQueries; ++q) {
        const Pose moved{orientations[size_t(q) % orientations.size()].rotation,
                         Vec3(std::uniform_real_distribution<float>(-200, 200)(random),
                              std::uniform_real_distribution<float>(-200, 200)(random),
                              std::uniform_real_distribution<float>(-50, 50)(random)),
                         std::uniform_real_distribution<float>(0.005f, 0.05f)(random)};
        PlacementQuery& query = placementQueries[size_t(q)];
        query.points = pointsOf(queryClouds[size_t(q)], moved);
        for (const Vec3& p : query.points)
            query.cloud.insert(query.cloud.end(), {p.x, p.y, p.z});
        // A turn of a cube keeps the box's diagonal: the standing asset is as large, and centred where the query is.
        query.standing = pointsOf(queryClouds[size_t(q)], Pose::fromScale(moved.scale));
        const Vec3 shift = boxOf(query.points).center() - boxOf(query.standing).center();
        for (Vec3& p : query.standing)
            p += shift;
    }

    // Families: new objects of each family, from seeds that the catalogue never uses, standing.
    struct KindQuery {
        const char* folder;
        std::vector<float> cloud;
        size_t design = 0;
    };
    std::vector<KindQuery> familyQueries;
    for (const ShapeFamily& family : shapeFamilies())
        for (uint32_t i = 0; i < kHeldOutSeeds; ++i)
            familyQueries.push_back({family.folder, {}});
    forEachInParallel(familyQueries.size(), [&](size_t j) {
        const uint32_t seed = kHeldOutSeedBase + uint32_t(j) % kHeldOutSeeds;
        const ShapeFamily& family = shapeFamilies()[j / kHeldOutSeeds];
        familyQueries[j].cloud =
            surfaceCloud(uprightVertices(sampleAsset(family.make(seed), kCatalogueVoxel, 0, kLargestMesh).evenVertices),
                         kCloudPoints);
    });

    // Designs: chairs and tables of designs that neither the catalogue nor the encoder's training holds, turned at
    // random, first about the up axis alone (as they stand in a scene), then in every direction.
    const std::vector<HeldOutDesign>& designs = heldOutDesigns();
    std::vector<KindQuery> standingDesigns, turnedDesigns;
    std::vector<std::vector<Vec3>> designClouds(designs.size() * kHeldOutDesignSeeds);
    forEachInParallel(designClouds.size(), [&](size_t j) {
        const uint32_t seed = kHeldOutSeedBase + uint32_t(j % kHeldOutDesignSeeds);
        const GeneratedShape shape = designs[j / kHeldOutDesignSeeds].make(seed);
        const std::vector<Vec3> upright =
            uprightVertices(sampleAsset(shape, kCatalogueVoxel, 0, kLargestMesh).evenVertices);
        const std::vector<float> cloud = surfaceCloud(upright, kCloudPoints);
        designClouds[j] = pointsOf(cloud, Pose::identity());
    });
    std::mt19937 turns(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (size_t j = 0; j < designClouds.size(); ++j) {
        const size_t design = j / kHeldOutDesignSeeds;
        const Quat spin = quatFromAxisAngle(Vec3::unitZ(), 2 * std::numbers::pi_v<float> * unit(turns));
        // A uniform turn in every direction, from three uniform numbers (Shoemake).
        const float u1 = unit(turns), u2 = 2 * std::numbers::pi_v<float> * unit(turns),
                    u3 = 2 * std::numbers::pi_v<float> * unit(turns);
        const Quat any = normalize(Quat(std::sqrt(u1) * std::cos(u3), std::sqrt(1 - u1) * std::sin(u2),
                                        std::sqrt(1 - u1) * std::cos(u2), std::sqrt(u1) * std::sin(u3)));
        for (const auto& [turn, list] : {std::pair(spin, &standingDesigns), std::pair(any, &turnedDesigns)}) {
            KindQuery query{designs[design].folder, {}, design};
            for (const Vec3& p : designClouds[j]) {
                const Vec3 turned = turn.rotate(p);
                query.cloud.insert(query.cloud.end(), {turned.x, turned.y, turned.z});
            }
            list->push_back(std::move(query));
        }
    }

    // Every query is searched as the program searches a selection. Each worker has an encoder of its own, since one
    // encoder runs one prediction at a time.
    constexpr size_t kLeadingResults = 3;
    std::atomic<int> placed = 0, ownFamily = 0, ownLeading = 0;
    std::vector<std::atomic<int>> standingFound(designs.size()), turnedFound(designs.size());
    // What a held-out design standing finds first when it misses its own kind, by folder.
    std::vector<std::map<std::string, int>> standingMisses(designs.size());
    std::mutex missesLock;
    const size_t queries =
        placementQueries.size() + familyQueries.size() + standingDesigns.size() + turnedDesigns.size();
    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kEncoders; ++w)
        workers.emplace_back([&] {
            zq::shape_search::Encoder encoder(zq::shape_search::carriedShapeEncoderModel());
            const auto search = [&](const std::vector<float>& cloud) {
                const QueryEncoding encoding = encoder.encode(cloud, orientations);
                std::vector<zq::shape_search::FoundAsset> results;
                database.evaluate(encoding.features, encoding.normalisation, weights, settings, results);
                return results;
            };
            const auto inFolder = [](const zq::shape_search::FoundAsset& found, const char* folder) {
                return found.meshPath.rfind(std::string(folder) + "/", 0) == 0;
            };
            for (size_t i; (i = next++) < queries;) {
                size_t k = i;
                if (k < placementQueries.size()) {
                    const PlacementQuery& query = placementQueries[k];
                    const auto found = search(query.cloud).front();
                    const std::vector<Vec3> result = pointsOf(assetClouds[size_t(entryOf(found.meshPath))], found.pose);
                    const Aabb3f box = boxOf(query.points);
                    placed += symmetricDistance(query.standing, result) / length(box.max - box.min) <= 0.03;
                    continue;
                }
                k -= placementQueries.size();
                if (k < familyQueries.size()) {
                    const KindQuery& query = familyQueries[k];
                    const auto results = search(query.cloud);
                    ownFamily += inFolder(results.front(), query.folder);
                    ownLeading += std::all_of(results.begin(), results.begin() + kLeadingResults,
                                              [&](const auto& found) { return inFolder(found, query.folder); });
                    continue;
                }
                k -= familyQueries.size();
                const bool standing = k < standingDesigns.size();
                const KindQuery& query = standing ? standingDesigns[k] : turnedDesigns[k - standingDesigns.size()];
                const zq::shape_search::FoundAsset first = search(query.cloud).front();
                const bool own = inFolder(first, query.folder);
                (standing ? standingFound : turnedFound)[query.design] += own;
                if (standing && !own) {
                    const std::lock_guard lock(missesLock);
                    ++standingMisses[query.design][first.meshPath.substr(0, first.meshPath.find('/'))];
                }
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    const int familyTotal = int(familyQueries.size());
    std::printf("placement: %d of %d queries land standing within 3%% of their diagonal (bar 90%%)\n", placed.load(),
                kPlacementQueries);
    std::printf(
        "families: %d of %d held-out objects find their own family first (bar 80%%), %d in all of the first "
        "three\n",
        ownFamily.load(), familyTotal, ownLeading.load());
    // Chairs and tables alike are held to 8 in 10 turned about the up axis; turned every way they are measured.
    bool designsHold = true;
    for (const char* folder : {"chairs", "tables"}) {
        int standing = 0, turned = 0, total = 0;
        for (size_t d = 0; d < designs.size(); ++d) {
            if (std::string_view(designs[d].folder) != folder) continue;
            std::string misses;
            for (const auto& [found, count] : standingMisses[d])
                misses += fmt::format("{}{} {}", misses.empty() ? "; the others standing find " : ", ", found, count);
            std::printf("  %s: %d of %d standing, %d of %d turned every way find %s first%s\n", designs[d].name,
                        standingFound[d].load(), int(kHeldOutDesignSeeds), turnedFound[d].load(),
                        int(kHeldOutDesignSeeds), folder, misses.c_str());
            standing += standingFound[d].load();
            turned += turnedFound[d].load();
            total += int(kHeldOutDesignSeeds);
        }
        std::printf(
            "held-out designs of %s: %d of %d turned about the up axis and %d of %d turned every way find %s "
            "first (bar 80%% turned about the up axis)\n",
            folder, standing, total, turned, total, folder);
        designsHold = designsHold && standing * 5 >= total * 4;
    }
    return placed.load() * 10 >= kPlacementQueries * 9 && ownFamily.load() * 5 >= familyTotal * 4 && designsHold ? 0
                                                                                                                 : 1;
}

} // namespace

int main(int argc, char** argv) {
    openvdb::initialize();
    const std::string mode = argc > 1 ? argv[1] : "";
    int status = 2;
    if (mode == "--training" && argc > 2)
        status = writeTrainingClouds(argv[2], argc > 3 ? uint32_t(std::stoul(argv[3])) : 300);
    else if (mode == "--check" && argc > 2)
        status = checkCatalogue(argv[2]);
    else if (argc == 2 && mode.rfind("--", 0) != 0)
        status = writeCatalogue(argv[1]);
    else
        std::fprintf(stderr,
                     "usage: %s <folder of the programs> | --training <folder> [objects a family] | --check <folder "
                     "of the programs>\n",
                     argv[0]);
    _mlEngineShutDown();
    return status;
}
