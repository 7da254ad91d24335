/*
 * Reads the first certificate of a PEM file with OpenSSL and adds it to the process's trusted
 * roots; when there is none, it returns false before changing them.
 */
#include "engine/net/testing/TrustTestRoot.h"

#include <cstdio>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "engine/net/CurlHandle.h"

namespace morvane::net::testing {

bool trustTestRoot(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate) return false;
    detail::trustAdditionalRoot(certificate);
    X509_free(certificate);
    return true;
}

} // namespace morvane::net::testing
