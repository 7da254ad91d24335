/*
 * Builds statuses, and sorts a caught exception into one by throwing it again under typed
 * handlers.
 */
#include "libs/ml/core/Status.h"

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {

QuorraStatus::QuorraStatus(STATUS_CODE code, const std::string& description)
    : m_code(code), m_description(description) {}

std::string QuorraStatus::getProperty(const std::string& key) const {
    return m_properties.at(key);
}

void QuorraStatus::addProperty(const std::string& key, const std::string& value) {
    m_properties.try_emplace(key, value);
}

QuorraStatus getStatusFromCurrentException() {
    // SDK exceptions are a kind of std::exception, so they are tested first.
    try {
        // Needs an exception in flight: a bare throw without one calls std::terminate, which none
        // of these handlers can stop.
        throw;
    } catch (const Exception& e) {
        return {e.getStatusCode(), e.what()};
    } catch (const std::exception& e) {
        return {UNKNOWN_ERROR, e.what()};
    } catch (...) {
        return {UNKNOWN_ERROR, "unknown error occured"};
    }
}

} // namespace OrvelQuorra
