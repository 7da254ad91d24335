#include "libs/parvo/tests/ClientRecorder.h"

#include "libs/parvo/tests/ResourceBytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace parvo::test {

namespace {

ClientRecorder& recorder(void* context) {
    return *static_cast<ClientRecorder*>(context);
}

std::mutex g_assertionMutex;
std::vector<std::string> g_failedAssertions;

void copyField(char* field, size_t size, const std::string& text) {
    std::strncpy(field, text.c_str(), size - 1);
    field[size - 1] = '\0';
}

} // namespace

void registerRecorderCallbacks(parvo_handle engine) {
    parvoRegisterCompletionCallback(engine, [](parvo_handle, void* context) {
        ClientRecorder& client = recorder(context);
        if (!client.snapshotOnCompletion.empty()) {
            std::lock_guard lock(client.mutex);
            client.snapshot = contentOf(client.snapshotOnCompletion);
        }
        if (client.onCompletion) client.onCompletion();
        if (client.destroyOnCompletion) client.destroyResult = parvoDestroy(client.engineToDestroy);
        client.finish(ClientRecorder::Outcome::completed);
        if (client.throwOnCompletion) throw std::runtime_error("a client's completion callback throws");
    });
    parvoRegisterErrorCallback(engine, [](parvo_handle, parvo_error error, const char* message, void* context) {
        ClientRecorder& client = recorder(context);
        {
            std::lock_guard lock(client.mutex);
            client.error = error;
            client.errorMessage = message;
        }
        client.finish(ClientRecorder::Outcome::failed);
    });
    parvoRegisterProgressCallback(engine, [](parvo_handle, uint64_t transferred, uint64_t total, void* context) {
        ClientRecorder& client = recorder(context);
        {
            std::lock_guard lock(client.mutex);
            client.lastProgress = {transferred, total};
        }
        if (client.onProgress) client.onProgress(transferred);
    });
    parvoRegisterCancellationCallback(
        engine, [](parvo_handle, void* context) { recorder(context).finish(ClientRecorder::Outcome::cancelled); });
    parvoRegisterStatusLineCallback(
        engine, [](parvo_handle, const char*, parvo_http_status status, const char*, void* context) {
            ClientRecorder& client = recorder(context);
            {
                std::lock_guard lock(client.mutex);
                client.status = status;
                ++client.statusLines;
                client.changed.notify_all();
            }
            if (client.onStatusLine) client.onStatusLine(status);
        });
    parvoRegisterResponseBodyCallback(
        engine, [](parvo_handle, uint64_t position, const void* data, uint64_t length, void* context) {
            ClientRecorder& client = recorder(context);
            uint64_t received = 0;
            {
                std::lock_guard lock(client.mutex);
                if (client.body.size() < position + length) client.body.resize(position + length);
                std::memcpy(client.body.data() + position, data, length);
                client.bodyBytes += length;
                received = client.bodyBytes;
            }
            if (client.onBody) client.onBody(received);
        });
    parvoRegisterResponseHeaderCallback(
        engine, [](parvo_handle, const parvo_const_char_pair* headers, unsigned count, void* context) {
            ClientRecorder& client = recorder(context);
            std::lock_guard lock(client.mutex);
            for (unsigned i = 0; i < count; ++i)
                client.responseHeaders.emplace_back(headers[i].name, headers[i].value);
        });
    parvoRegisterRequestBodyCallback(
        engine,
        [](parvo_handle, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size, void* context) {
            const ClientRecorder& client = recorder(context);
            const std::string& body = client.requestBody;
            *supplied = std::min<uint64_t>(size, body.size() - std::min<uint64_t>(position, body.size()));
            std::memcpy(buffer, body.data() + position, *supplied);
            if (client.overstatedBodyCount) *supplied = client.overstatedBodyCount;
        },
        [](parvo_handle, uint64_t* length, void* context) {
            const ClientRecorder& client = recorder(context);
            *length = client.announcedBodyLength.value_or(client.requestBody.size());
        });
    parvoRegisterAddHeaderCallback(
        engine, [](parvo_handle, parvo_pair* entries, unsigned capacity, unsigned* count, void* context) {
            ClientRecorder& client = recorder(context);
            const size_t filled = std::min<size_t>(capacity, client.requestHeaders.size());
            for (size_t i = 0; i < filled; ++i) {
                copyField(entries[i].name, sizeof entries[i].name, client.requestHeaders[i].first);
                copyField(entries[i].value, sizeof entries[i].value, client.requestHeaders[i].second);
            }
            *count = client.requestHeaderCount ? client.requestHeaderCount : static_cast<unsigned>(filled);
        });
    parvoRegisterAddParametersCallback(
        engine, [](parvo_handle, parvo_pair* entries, unsigned capacity, unsigned* count, void* context) {
            const ClientRecorder& client = recorder(context);
            const size_t filled = std::min<size_t>(capacity, client.requestParameters.size());
            for (size_t i = 0; i < filled; ++i) {
                copyField(entries[i].name, sizeof entries[i].name, client.requestParameters[i].first);
                copyField(entries[i].value, sizeof entries[i].value, client.requestParameters[i].second);
            }
            *count = static_cast<unsigned>(filled);
        });
    parvoRegisterSetTimeoutCallback(
        engine, [](parvo_handle, unsigned* seconds, void* context) { *seconds = recorder(context).timeoutSeconds; });
    parvoRegisterSetTimeoutResourceCallback(engine, [](parvo_handle, unsigned* seconds, void* context) {
        *seconds = recorder(context).resourceTimeoutSeconds;
    });
    parvoRegisterSSLCertificatePolicyCallback(engine, [](parvo_handle, const char*, int* validate, void* context) {
        *validate = recorder(context).validateCertificates ? 1 : 0;
    });
}

FailedAssertions::FailedAssertions() {
    {
        std::lock_guard lock(g_assertionMutex);
        g_failedAssertions.clear();
    }
    parvoRegisterAssertCallback([](bool holds, const char* assertion) {
        if (holds) return;
        std::lock_guard lock(g_assertionMutex);
        g_failedAssertions.emplace_back(assertion);
    });
}

FailedAssertions::~FailedAssertions() {
    parvoRegisterAssertCallback(nullptr);
}

std::vector<std::string> FailedAssertions::list() const {
    std::lock_guard lock(g_assertionMutex);
    return g_failedAssertions;
}

} // namespace parvo::test
