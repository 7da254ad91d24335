/*
 * Turns a failed check into text, lets the registered handlers see it in slot order, and logs it
 * unless one of them takes it. The formatted and the fatal variants all end up in reportAssert,
 * which also keeps the text for its thread. endProcess prints that text, so it has to run on the
 * thread that made the report, and after it.
 */
#include "engine/core/Assert.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/TypeName.h"

namespace morvane {

namespace {

constexpr size_t kHandlerSlots = 10;
constexpr size_t kMessageBytes = 4096;

// Constant initialization makes the slots usable even for an assertion inside another global's
// constructor.
constinit std::array<std::atomic<Assert::Handler*>, kHandlerSlots> handlers{};

/// What a fatal assertion leaves on the standard error stream, since there may be no log.
thread_local std::array<char, 512> latestReport;

/// Cuts the text where the buffer ends.
void formatInto(std::span<char> buffer, fmt::string_view format, fmt::format_args args) {
    *fmt::vformat_to_n(buffer.data(), buffer.size() - 1, format, args).out = '\0';
}

bool offerToHandlers(const char* condition, const char* file, int line, const char* message) {
    for (const auto& slot : handlers) {
        // The slot is read once, so the null check and the call see the same pointer even if
        // another thread clears the slot in between.
        Assert::Handler* handler = slot;
        if (!handler) continue;
        const Assert::Answer answer = handler->handle(condition, file, line, message);
        if (answer == Assert::Answer::Handled || answer == Assert::Answer::StopAsking)
            return answer == Assert::Answer::Handled;
    }
    return false;
}

} // namespace

Assert::Handler::~Handler() {
    unregisterAssertHandler(*this);
}

bool registerAssertHandler(Assert::Handler& handler) {
    for (auto& slot : handlers) {
        // A failed exchange writes the slot's occupant into its first argument, so each slot needs
        // a fresh null to compare with.
        if (Assert::Handler* empty = nullptr; slot.compare_exchange_strong(empty, &handler)) return true;
    }
    MORVANE_FAIL("Too many assertion handlers");
    return false;
}

void unregisterAssertHandler(Assert::Handler& handler) {
    for (auto& slot : handlers) {
        Assert::Handler* expected = &handler;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

void reportAssert(const char* condition, const char* file, int line, const char* message) {
    static constexpr const char* kReportFormat = "{} {} at {}:{}";
    if (!message) message = "assertion failed";
    if (!offerToHandlers(condition, file, line, message)) logSevere(kReportFormat, condition, message, file, line);
    // This is kept even when a handler took the report, since a fatal one still has to print it.
    formatInto(latestReport, kReportFormat, fmt::make_format_args(condition, message, file, line));
}

void detail::reportFormatted(const char* condition, const char* file, int line, fmt::string_view format,
                             fmt::format_args args) {
    std::array<char, kMessageBytes> message;
    // A formatting error becomes the message itself, so that a failed check does not throw into
    // the code that made it.
    try {
        formatInto(message, format, args);
    } catch (const fmt::format_error& error) {
        formatInto(message, "OOPS: {}", fmt::make_format_args(error.what()));
    }
    reportAssert(condition, file, line, message.data());
}

void detail::endProcess() {
    std::fprintf(stderr, "Fatal: %s\n", latestReport.data());
    std::abort();
}

void failBadNodeRef() {
    // There is no source position to give; the process ends with "bad NodeRef assertion failed at
    // :-1".
    reportAssert("bad NodeRef", "", -1);
    detail::endProcess();
}

void reportInvalidEnumValue(const std::type_info& type, uint64_t value) {
    MORVANE_FAIL("Invalid {} {}", typeName(type), value);
}

} // namespace morvane
