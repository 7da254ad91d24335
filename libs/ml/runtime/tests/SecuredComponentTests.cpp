#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

// Every block that the test program frees passes here; while a secret is watched for, the blocks that still hold it
// when they are freed are counted.

namespace {

std::atomic<const std::string*> watched = nullptr;
std::atomic<int> freedHoldingSecret = 0;

void release(void* memory) noexcept {
    if (const std::string* secret = watched.load(); secret && memory) {
        if (memmem(memory, malloc_usable_size(memory), secret->data(), secret->size())) {
            ++freedHoldingSecret;
        }
    }
    std::free(memory);
}

} // namespace

void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}

TEST_F(RuntimeTest, DecryptedBytesThatAreNoModelAreClearedBeforeTheyAreFreed) {
    // Bytes that decrypt with a sound padding but stop the model reader at their first byte, a field key of no wire
    // type, so that the reader makes no copy of the rest.
    const std::string secret = "the decrypted bytes of a secured component, which no freed block may hold";
    const std::string plain = '\x0f' + secret;
    const ScratchFolder folder;
    const std::string key = "00112233445566778899aabbccddeeff";
    const std::string secured = securedComponent(folder, plain, key, "0f0e0d0c0b0a09080706050403020100");
    ASSERT_FALSE(secured.empty());
    writeFile(folder / "model.secured", secured);
    const std::string keyBytes = bytesOfHex(key);

    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "secured_file" : "secured_memory_stream");
        auto metadata = inFile ? metadataFor("", {}, {}, "secured_file", folder.path().string(), "model.secured")
                               : metadataFor(secured, {}, {}, "secured_memory_stream");
        Encryption encryption;
        encryption.setKey(reinterpret_cast<const uint8_t*>(keyBytes.data()));
        metadata->SetEncryption(QuorraModelType::WinML, encryption);
        freedHoldingSecret = 0;
        watched = &secret;
        const auto [status, model] = load(metadata);
        watched = nullptr;
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(status.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE);
        EXPECT_NE(status.getDescription().find("not a valid model"), std::string::npos) << status.getDescription();
        EXPECT_EQ(freedHoldingSecret, 0);
    }
}
