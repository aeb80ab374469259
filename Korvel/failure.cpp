/*
 * Builds failure values from an errno, a failed check or a caught exception, and words one as a
 * single line. Fields that do not apply stay empty or zero, and describe() skips those.
 */
#include "Korvel/failure.hpp"

#include <cerrno>
#include <new>
#include <system_error>

std::string Failure::describe() const {
    std::string text = call;
    if (!path.empty()) text += (text.empty() ? "" : " ") + path;
    if (error != 0) text += ": " + std::generic_category().message(error);
    if (vkResult != 0) text += ": VkResult " + std::to_string(vkResult);
    // Brackets follow an error text, as in "rename b: Permission denied (from a)"; without a code
    // the detail comes after a colon, as in "b: read-only".
    if (!detail.empty()) text += text.empty() ? detail : (error != 0 || vkResult != 0 ? " (" + detail + ")" : ": " + detail);
    return text;
}

Failure systemFailure(std::string call, std::string path) {
    const int error = errno;
    return systemFailure(std::move(call), error, std::move(path));
}

Failure systemFailure(std::string call, int error, std::string path) {
    return Failure{.call = std::move(call), .error = error, .path = std::move(path), .detail = {}};
}

Failure checkFailure(std::string path, std::string detail) {
    return Failure{.call = {}, .error = 0, .path = std::move(path), .detail = std::move(detail)};
}

Failure exceptionFailure(std::string call, const std::exception& e, std::string path) {
    Failure failure{.call = std::move(call), .error = 0, .path = std::move(path), .detail = e.what()};
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        failure.error = ENOMEM;
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        // Only these categories' values are errno numbers, which describe() can word; for any
        // other, error stays 0 and what() alone tells the cause.
        const std::error_category& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category())
            failure.error = system->code().value();
    }
    return failure;
}
