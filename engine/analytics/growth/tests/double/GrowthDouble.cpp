// Stands in for the growth-SDK library. The script is a JSON object read at every call:
//   "check":    the version reply ("usable", "useOlder", ...), "never" for none; default "usable"
//   "startup":  the start-up reply, null for success, "never" for none until the test lets it answer
//               (`growth_double_answer_held_startup`), "twice" for two successes; default null
//   "reply":    the reply text to dispatches that want one, "never" for none, "twice" to answer twice
//   "delayMs":  how long the worker waits before each answer
//   "fire":     [{"type", "source", "text"}] sent to a listener as soon as one of that type and source registers
// Each answer is recorded as {"answer": call} before its callback runs and as {"answered": call} once it returned.

#include <nlohmann/json.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

extern "C" {
using zrp_callback = void (*)(const char* text, std::uint64_t token);
}

namespace {

nlohmann::json script() {
    const char* text = std::getenv("GROWTH_DOUBLE_SCRIPT");
    auto parsed = nlohmann::json::parse(text ? text : "{}", nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

long threadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

std::mutex g_recordMutex;

void record(nlohmann::json entry) {
    const char* path = std::getenv("GROWTH_DOUBLE_RECORD");
    if (!path) return;
    entry["thread"] = threadId();
    std::lock_guard lock(g_recordMutex);
    std::ofstream(path, std::ios::app) << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

/// Answers run here, one at a time, in order.
class Worker {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        m_tasks.push_back(std::move(task));
        m_wake.notify_one();
    }
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }
    ~Worker() { stop(); }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopped || !m_tasks.empty(); });
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            const int delay = script().value("delayMs", 0);
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopped = false;
    std::thread m_thread;
};

Worker g_worker;

void answer(zrp_callback callback, std::uint64_t token, std::optional<std::string> text, const char* call) {
    g_worker.post([=] {
        record({{"answer", call}, {"token", token}});
        callback(text ? text->c_str() : nullptr, token);
        record({{"answered", call}, {"token", token}});
    });
}

/// The start-up that the script told the library not to answer.
std::mutex g_heldMutex;
std::optional<std::pair<zrp_callback, std::uint64_t>> g_heldStartup;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void zrp_check_version(const char* configuration, zrp_callback callback,
                                                              std::uint64_t token) {
    record({{"call", "check"}, {"text", configuration ? configuration : ""}, {"token", token}});
    const std::string reply = script().value("check", "usable");
    if (reply != "never") answer(callback, token, reply, "check");
}

__attribute__((visibility("default"))) void zrp_startup(const char* configuration, zrp_callback callback,
                                                        std::uint64_t token, void*) {
    record({{"call", "startup"}, {"text", configuration ? configuration : ""}, {"token", token}});
    const auto entry = script().value("startup", nlohmann::json());
    if (entry.is_null()) return answer(callback, token, std::nullopt, "startup");
    const std::string reply = entry.get<std::string>();
    if (reply == "never") {
        std::lock_guard lock(g_heldMutex);
        g_heldStartup = {callback, token};
        return;
    }
    if (reply == "twice") {
        answer(callback, token, std::nullopt, "startup");
        return answer(callback, token, std::nullopt, "startup");
    }
    answer(callback, token, reply, "startup");
}

__attribute__((visibility("default"))) void zrp_dispatch(const char* event, zrp_callback callback, std::uint64_t token,
                                                         std::int64_t timeout) {
    record({{"call", "dispatch"},
            {"text", event ? event : ""},
            {"token", token},
            {"timeout", timeout},
            {"callback", callback != nullptr}});
    if (!callback) return;
    const auto current = script();
    const std::string reply = current.value("reply", "never");
    if (reply == "never") return;
    if (reply == "twice") {
        answer(callback, token, "{}", "dispatch");
        return answer(callback, token, "{}", "dispatch");
    }
    answer(callback, token, reply, "dispatch");
}

__attribute__((visibility("default"))) void zrp_register_event_listener(const char* type, const char* source,
                                                                        zrp_callback callback, std::uint64_t key) {
    record({{"call", "listener"}, {"type", type}, {"source", source}, {"token", key}});
    const auto fire = script().value("fire", nlohmann::json::array());
    for (const auto& event : fire)
        if (event.value("type", "") == type && event.value("source", "") == source)
            answer(callback, key, event.value("text", ""), "listener");
}

/// Answers the held start-up as a success; false when none is held.
__attribute__((visibility("default"))) bool growth_double_answer_held_startup() {
    std::optional<std::pair<zrp_callback, std::uint64_t>> held;
    {
        std::lock_guard lock(g_heldMutex);
        held = std::exchange(g_heldStartup, std::nullopt);
    }
    if (!held) return false;
    answer(held->first, held->second, std::nullopt, "startup");
    return true;
}

__attribute__((visibility("default"))) void zrp_shutdown(const char* cause) {
    record({{"call", "shutdown"}, {"text", cause ? cause : ""}});
    g_worker.stop();
}
}
