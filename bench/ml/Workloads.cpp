/*
 * Supplies the shared inputs of the machine-learning benchmarks: an encrypted component, a tar
 * archive, a manifest and scratch folders. The large inputs are built on first use from fixed
 * seeds and kept until exit, so a workload should fetch them before its timed loop. Some build on
 * others: the encrypted component on the plain one, the archive on its file contents, and the
 * manifest file on its text.
 */
#include "bench/ml/Workloads.h"

#include <cstring>
#include <fstream>
#include <random>

#include <openssl/evp.h>

#include "libs/ml/core/testing/TarBuilder.h"
#include "libs/ml/models/MLEngineContext.h"

namespace OrvelQuorra::bench {

// Passes an empty sink to each of the four log levels, right after the context is made.
QuietEngine::QuietEngine() : m_context(std::make_unique<ml_engine::MLEngineContext>()) {
    for (const auto setter :
         {&ml_engine::MLEngineContext::set_log_sink_error, &ml_engine::MLEngineContext::set_log_sink_warning,
          &ml_engine::MLEngineContext::set_log_sink_info, &ml_engine::MLEngineContext::set_log_sink_verbose})
        ((*m_context).*setter)({});
}

// Defined here because the header only forward-declares the context, and unique_ptr needs the
// complete type to delete it.
QuietEngine::~QuietEngine() = default;
namespace {

// Fills whole 8-byte words only. A size of 20 gives 16 random bytes and 4 zeros, so sizes should
// be multiples of 8.
std::string randomText(size_t size, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

} // namespace

const std::vector<unsigned char>& plainComponent() {
    static const std::vector<unsigned char> plain = [] {
        const std::string bytes = randomText(kComponentBytes, 46106);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }();
    return plain;
}

const std::vector<unsigned char>& securedComponent() {
    static const std::vector<unsigned char> secured = [] {
        const std::vector<unsigned char>& plain = plainComponent();
        // Room for the 16-byte vector, the ciphertext and up to one block of padding.
        std::vector<unsigned char> out(16 + plain.size() + 16);
        for (int i = 0; i < 16; ++i)
            out[i] = static_cast<unsigned char>(i * 11);
        // The plain size, 67108864, is a multiple of 16, so the padding is a full extra block and
        // the result has 16 + 67108864 + 16 bytes.
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0, last = 0;
        EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, out.data());
        EVP_EncryptUpdate(context, out.data() + 16, &written, plain.data(), int(plain.size()));
        // The last block goes directly after what the update wrote, hence the offset by written.
        EVP_EncryptFinal_ex(context, out.data() + 16 + written, &last);
        EVP_CIPHER_CTX_free(context);
        out.resize(16 + size_t(written + last));
        return out;
    }();
    return secured;
}

const std::vector<std::string>& archiveFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> contents;
        for (int i = 0; i < kArchiveFiles; ++i)
            contents.push_back(randomText(kArchiveFileBytes, uint32_t(i)));
        return contents;
    }();
    return files;
}

const std::vector<uint8_t>& archive() {
    static const std::vector<uint8_t> bytes = [] {
        test::TarBuilder builder;
        builder.folder("model/");
        // Entries run from model/w0.bin to model/w63.bin, the same paths that the peer writes.
        for (int i = 0; i < kArchiveFiles; ++i)
            builder.file("model/w" + std::to_string(i) + ".bin", archiveFiles()[i]);
        return builder.end().bytes();
    }();
    return bytes;
}

const std::string& manifestText() {
    static const std::string text = [] {
        std::string features;
        for (int i = 0; i < kManifestFeatures; ++i) {
            if (i) features += ",\n";
            // The index is also the last dimension, so no two features are alike: feature_7 has
            // the shape [1, 3, 224, 7].
            features += R"(    {"name": "feature_)" + std::to_string(i) +
                        R"(", "required": true, "featureType": "tensor",)"
                        R"( "tensor": {"shape": [1, 3, 224, )" +
                        std::to_string(i) + R"(], "dataType": "float"}})";
        }
        return R"({"id": "bench", "name": "wide model", "version": 1, "targets": {"WinML": {)"
               R"("components": [{"name": "file", "path": "model.onnx"}], "inputs": [)" +
               features +
               R"(], "outputs": [{"name": "out", "featureType": "tensor", "tensor": {"shape": [1, 1024]}}]}}})";
    }();
    return text;
}

const std::filesystem::path& manifestPath() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench-ml-manifest.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(file, std::ios::binary) << manifestText();
        return file;
    }();
    return path;
}

// Deletes whatever an earlier call with the same name left, so a path from that call loses its
// contents.
std::filesystem::path emptyFolder(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Wall-clock time is needed because the default counts the main thread's CPU time and would miss
// work done on other threads.
void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace OrvelQuorra::bench
