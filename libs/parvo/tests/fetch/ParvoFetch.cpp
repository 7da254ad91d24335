// Downloads one URL into one file through the engine's C API and reports how the transfer ended:
//
//   parvo_fetch URL OUTPUT STATE_FOLDER [--chunk BYTES] [--workers N] [--ca FILE] [--log LEVEL]
//               [--serial 1] [--rate KIB_PER_SECOND] [--seconds N] [--defaults 1] [--snapshot FILE]
//
// STATE_FOLDER holds the engine's resume cache and log. With --defaults the engine runs with the configuration that
// the header gives as the default, the folder and a silent log aside; --chunk, --workers and --serial then do nothing.
// With --seconds the download is cancelled after N seconds and the bytes that arrived are printed. With --snapshot the
// completion copies what OUTPUT holds at that moment to FILE, which shows what the completion reported. Exit status 0:
// complete; 1: an error callback; 2: cancelled; 3: the download could not be submitted; 64: wrong arguments.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/parvo.h"

namespace {

enum class Outcome { Running, Complete, Failed, Cancelled };

struct Result {
    std::mutex mutex;
    std::condition_variable ended;
    Outcome outcome = Outcome::Running;
    parvo_error error = 0;
    std::string message;
    int status = 0;
};

Result g_result;
const char* g_output = nullptr;
const char* g_snapshot = nullptr;

void finish(Outcome outcome, parvo_error error = 0, const char* message = "") {
    std::lock_guard lock(g_result.mutex);
    g_result.outcome = outcome;
    g_result.error = error;
    g_result.message = message ? message : "";
    g_result.ended.notify_all();
}

void onComplete(parvo_handle, void*) {
    if (g_snapshot) {
        std::error_code error;
        std::filesystem::copy_file(g_output, g_snapshot, std::filesystem::copy_options::overwrite_existing, error);
    }
    finish(Outcome::Complete);
}
void onError(parvo_handle, parvo_error error, const char* message, void*) {
    finish(Outcome::Failed, error, message);
}
void onCancel(parvo_handle, void*) {
    finish(Outcome::Cancelled);
}
std::atomic<uint64_t> g_transferred{0};

void onProgress(parvo_handle, uint64_t transferred, uint64_t, void*) {
    g_transferred = transferred;
}

void onStatusLine(parvo_handle, const char*, parvo_http_status status, const char*, void*) {
    std::lock_guard lock(g_result.mutex);
    g_result.status = status;
}

void printLog(parvo_log_level level, const char* message, const char* tag, const char*, int, void*) {
    std::fprintf(stderr, "[%d] %s: %s\n", level, tag, message);
}

int usage() {
    std::fprintf(
        stderr, "usage: parvo_fetch URL OUTPUT STATE_FOLDER [--chunk BYTES] [--workers N] [--ca FILE] [--log LEVEL]\n");
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const char* url = argv[1];
    const char* output = argv[2];
    g_output = output;
    const std::string folder = argv[3];
    uint64_t chunk = uint64_t{8} << 20;
    unsigned workers = 4;
    const char* ca = nullptr;
    parvo_transfer_type type = PARVO_TRANSFER_TYPE_CHUNKED;
    uint64_t rate = 0;
    int seconds = 0;
    bool defaults = false;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--chunk")) {
            chunk = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--workers")) {
            workers = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--log")) {
            parvoRegisterLoggingCallback(printLog, nullptr);
            parvoSetLogLevel(static_cast<parvo_log_level>(std::atoi(argv[i + 1])));
        } else if (!std::strcmp(argv[i], "--serial")) {
            if (std::atoi(argv[i + 1]) == 1) type = PARVO_TRANSFER_TYPE_SERIAL;
        } else if (!std::strcmp(argv[i], "--rate")) {
            rate = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--defaults")) {
            defaults = std::atoi(argv[i + 1]) == 1;
        } else if (!std::strcmp(argv[i], "--seconds")) {
            seconds = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--snapshot")) {
            g_snapshot = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--ca")) {
            ca = argv[i + 1];
        } else {
            return usage();
        }
    }
    // The tests' own authority, beside the system's: the only way in which this program differs from a client.
    if (ca) parvo::SharedConnection::setTrustedCertificateFile(ca);

    parvo_configuration configuration{};
    if (defaults) {
        // The values that the header names as the defaults.
        configuration.activeQueueLimit = 2;
        configuration.workerPoolLowerLimit = 1;
        configuration.workerPoolUpperLimit = 2;
        configuration.chunkSize = uint64_t{2} << 20;
        configuration.strategyIntervalMs = 2000;
        configuration.defaultTimeoutSeconds = 30;
        configuration.resourceTimeoutSeconds = 86400;
        type = PARVO_TRANSFER_TYPE_DEFAULT;
    } else {
        configuration.chunkSize = chunk;
        // Progress reaches the client this often, which is how --seconds learns what arrived.
        configuration.strategyIntervalMs = 100;
        configuration.workerPoolLowerLimit = workers;
        configuration.workerPoolUpperLimit = workers;
        configuration.activeQueueLimit = workers;
    }
    configuration.chunkedDownloads = 1;
    configuration.resumableTransfers = 1;
    configuration.logOutputOff = 1;
    configuration.folder = folder.c_str();
    configuration.appName = "parvo_fetch";
    parvo_handle engine = parvoCreate(&configuration);
    if (!engine) return 3;
    parvoRegisterCompletionCallback(engine, onComplete);
    parvoRegisterErrorCallback(engine, onError);
    parvoRegisterCancellationCallback(engine, onCancel);
    parvoRegisterStatusLineCallback(engine, onStatusLine);
    parvoRegisterProgressCallback(engine, onProgress);
    if (rate != 0) parvoSetTargetDataRates(engine, 0, rate);

    parvo_async_token token = 0;
    const parvo_error submitted = parvoDownload(engine, url, output, type, PARVO_PRIORITY_NORMAL, nullptr, &token);
    if (submitted != 0) {
        std::fprintf(stderr, "submit failed: %d %s\n", submitted, parvoErrorString(submitted));
        parvoDestroy(&engine);
        return 3;
    }
    Outcome outcome;
    {
        std::unique_lock lock(g_result.mutex);
        const auto running = [] { return g_result.outcome == Outcome::Running; };
        if (seconds > 0 && !g_result.ended.wait_for(lock, std::chrono::seconds(seconds), [&] { return !running(); })) {
            lock.unlock();
            const uint64_t bytes = g_transferred;
            parvoCancel(engine, token);
            std::printf("transferred %llu\n", static_cast<unsigned long long>(bytes));
            lock.lock();
        }
        g_result.ended.wait(lock, [&] { return !running(); });
        outcome = g_result.outcome;
        if (outcome == Outcome::Failed) {
            std::printf("error %d %s\n", g_result.error, g_result.message.c_str());
        } else {
            std::printf("%s %d\n", outcome == Outcome::Complete ? "complete" : "cancelled", g_result.status);
        }
    }
    std::fflush(stdout);
    parvoDestroy(&engine);
    return outcome == Outcome::Complete ? 0 : outcome == Outcome::Failed ? 1 : 2;
}
