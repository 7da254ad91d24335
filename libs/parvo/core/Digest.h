#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Digests through OpenSSL 3: MD5 for content checks, SHA-256 and HMAC-SHA-256 for request signing.

namespace parvo {

/// A view of bytes over text or a buffer.
struct ByteView {
    ByteView(std::string_view text) : data(reinterpret_cast<const uint8_t*>(text.data())), size(text.size()) {}
    ByteView(const std::string& text) : ByteView(std::string_view(text)) {}
    ByteView(const char* text) : ByteView(std::string_view(text)) {}
    ByteView(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    ByteView(const void* bytes, size_t size) : data(static_cast<const uint8_t*>(bytes)), size(size) {}

    const uint8_t* data;
    size_t size;
};

/// SHA-256 of `data`, or its HMAC under `key` when `useHmac`; 32 bytes, empty on failure.
std::vector<uint8_t> sha256Digest(ByteView key, ByteView data, bool useHmac);

namespace PARVOUtils {

/// The digest that request signing uses: `sha256Digest`.
std::vector<uint8_t> keyedDigest(ByteView key, ByteView data, bool useHmac);

} // namespace PARVOUtils

/// MD5 as 32 lower-case hexadecimal digits, or Base64 (24 characters); empty on failure.
std::string getMD5ChecksumOfBuffer(const void* data, size_t length, bool asBase64);
namespace WindowsPARVOUtils {

/// The whole file, read in blocks of 1 MiB; empty when it cannot be read to its end.
std::string getMD5Checksum(const std::string& path, bool asBase64);

} // namespace WindowsPARVOUtils

} // namespace parvo
