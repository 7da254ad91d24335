/*
 * Times OpenSSL's own AES-128-CBC on the same secured component, whose first 16 bytes are the
 * initialisation vector and whose remainder is ciphertext. One context serves the whole run and is
 * initialised again in each iteration.
 */
#include <openssl/evp.h>

#include "bench/ml/Workloads.h"

namespace OrvelQuorra::bench {
namespace {

void ml_decrypt(benchmark::State& state) {
    const std::vector<unsigned char>& secured = securedComponent();
    std::vector<unsigned char> output(secured.size());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0;
        EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, secured.data());
        // With padding off, the update call writes every block itself and no final call is needed.
        // A component of 1,040 bytes gives 1,024 bytes of output, padding included.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_DecryptUpdate(context, output.data(), &written, secured.data() + 16, int(secured.size() - 16));
        benchmark::DoNotOptimize(written);
    }
    EVP_CIPHER_CTX_free(context);
    // The component itself: the goal for ours is a multiple of it.
    state.counters["bytes"] = static_cast<double>(secured.size());
}
BENCHMARK(ml_decrypt)->Name("ml_decrypt/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
