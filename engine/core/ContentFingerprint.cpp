/*
 * Keeps a streaming XXH3 state that takes bytes in pieces; reading the digest does not end the
 * stream.
 */
#include "engine/core/ContentFingerprint.h"

#include <xxhash.h>

namespace morvane {
namespace {

// XXH3_freeState returns an error code, while the deleter's type demands void.
void freeState(XXH3_state_t* state) {
    XXH3_freeState(state);
}

} // namespace

ContentFingerprint::ContentFingerprint() : m_state(XXH3_createState(), freeState) {
    XXH3_64bits_reset(m_state.get());
}

ContentFingerprint::~ContentFingerprint() = default;

void ContentFingerprint::addBytes(const void* data, size_t size) {
    XXH3_64bits_update(m_state.get(), data, size);
}

uint64_t ContentFingerprint::digest() const {
    return XXH3_64bits_digest(m_state.get());
}

} // namespace morvane
