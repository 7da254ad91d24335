/*
 * Supplies the runtime workloads with encoder models, input points and metadata. The models and
 * points are built on first use and kept for the process, so repeated workloads share identical
 * bytes. The secured and the prepared form both derive from the Float16 encoder, which makes their
 * results comparable. Metadata wraps any of these byte strings as a single in-memory component.
 */
#include "bench/ml/Models.h"

#include <malloc.h>
#include <random>

#include <openssl/evp.h>

#include "bench/ml/Workloads.h"
#include "libs/ml/runtime/PreparedGraph.h"
#include "libs/ml/runtime/testing/TestModels.h"

namespace OrvelQuorra::bench {

const std::string& halfEncoder() {
    static const std::string bytes = test::pointNetEncoder({.half = true, .batch = kClouds, .points = kPoints});
    return bytes;
}

const std::string& symbolicEncoder() {
    static const std::string bytes = test::pointNetEncoder({.symbolicBatch = true, .batch = 1, .points = kPoints});
    return bytes;
}

const std::vector<uint8_t>& securedHalfEncoder() {
    static const std::vector<uint8_t> secured = [] {
        const std::string& plain = halfEncoder();
        // Room for the initialisation vector, the plain bytes and up to one block of padding; the
        // exact length is set at the end. For 1,000 plain bytes, the update writes 992, the final
        // call 16, and the result is 16 + 1,008 = 1,024 bytes.
        std::vector<uint8_t> out(16 + plain.size() + 16);
        for (int i = 0; i < 16; ++i) {
            // A fixed vector keeps the secured bytes the same in every run. The values start 3,
            // 20, 37, and the last, 258, wraps to 2.
            out[i] = static_cast<uint8_t>(i * 17 + 3);
        }
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0;
        int finished = 0;
        EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, out.data());
        EVP_EncryptUpdate(context, out.data() + 16, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(context, out.data() + 16 + written, &finished);
        EVP_CIPHER_CTX_free(context);
        out.resize(16 + static_cast<size_t>(written + finished));
        return out;
    }();
    return secured;
}

const std::vector<uint8_t>& preparedHalfEncoder() {
    static const std::vector<uint8_t> bytes =
        prepareGraph(reinterpret_cast<const uint8_t*>(halfEncoder().data()), halfEncoder().size())->bytes;
    return bytes;
}

const std::vector<float>& cloudPoints() {
    static const std::vector<float> points = [] {
        std::mt19937 random(17);
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        // Laid out cloud by cloud with x, y, z together, so cloud n starts at float n x 6,144.
        std::vector<float> values(static_cast<size_t>(kClouds * kPoints * 3));
        for (float& value : values) {
            value = coordinate(random);
        }
        return values;
    }();
    return points;
}

std::shared_ptr<ModelMetadata> encoderMetadata(const std::vector<uint8_t>& bytes, const std::string& kind,
                                               DataType type, int64_t batch) {
    ModelTarget target;
    target.type = QuorraModelType::WinML;
    ModelComponent component;
    component.type = kind;
    component.buffer = bytes;
    // Set whatever the kind, so that plain and secured components go through the same function.
    component.setCryptoKey(kKey);
    target.components.push_back(component);
    // The names here, in the descriptors and in the name lists below have to agree with each other
    // and with the features that callers pass in.
    target.inputs = {{QuorraFeatureType::Tensor, true, "points", "",
                      TensorDescriptor("points", TensorShape(batch, kPoints, 3), false, type)}};
    target.outputs = {{QuorraFeatureType::Tensor, true, "embedding", "",
                       TensorDescriptor("embedding", TensorShape(batch, 1024), false, type)}};
    target.inputNames = {"points"};
    target.outputNames = {"embedding"};
    auto metadata = std::make_shared<ModelMetadata>();
    metadata->setName("encoder");
    metadata->setTargets({{QuorraModelType::WinML, target}});
    return metadata;
}

uint64_t heapInUse() {
    // Callers subtract two readings. Without the mapped blocks, large buffers such as a model's
    // weights could be missing from the difference.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

} // namespace OrvelQuorra::bench
