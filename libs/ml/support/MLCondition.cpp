/*
 * Builds the text of failed conditions, carries it in an exception, and reports fatal errors on
 * the standard error stream, ending the process on request.
 */
#include "libs/ml/support/MLCondition.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

namespace nerisupport {

std::string compile_error_msg(const char* kind, const char* condition, const char* file, int line,
                              const char* message) {
    // A non-empty message replaces the composed text entirely, even when the other pointers are
    // null.
    if (message && *message) return message;
    if (!kind || !condition || !file) return "compile_error_msg: internal error";

    const char* name = file;
    // Keeps what follows the last separator of either style: "a/b\c.cpp" gives "c.cpp", and "a/"
    // gives an empty name, reported as unknown.
    for (const char* c = file; *c; ++c) {
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    std::ostringstream text;
    text << kind << " \"" << condition;
    if (*name) {
        text << "\" failure, file: \"" << name << "\" line: ";
    } else {
        text << "\" failure, unknown file, line: ";
    }
    text << line;
    return text.str();
}

void terminate_with_error(const std::string& message, bool terminate) {
    // std::endl flushes the message before std::terminate can end the process.
    std::cerr << message << std::endl;
    if (terminate) std::terminate();
}

const char* GetSafeCastFailMsg() {
    static const char* const kMessage = "safe_cast failure";
    return kMessage;
}

AssertionError::AssertionError(const char* condition, const char* file, int line, const char* message,
                               const std::string& composed)
    : std::runtime_error(composed),
      m_condition(condition),
      m_file(file),
      m_line(line),
      m_message(message ? message : "") {}

} // namespace nerisupport
