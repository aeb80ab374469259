#include "Korvel/failure.hpp"

#include <cerrno>
#include <system_error>

std::string Failure::describe() const {
    std::string text = call;
    if (!path.empty()) text += " " + path;
    if (error != 0) text += ": " + std::generic_category().message(error);
    if (vkResult != 0) text += ": VkResult " + std::to_string(vkResult);
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

Failure systemFailure(std::string call, std::string path) {
    const int error = errno;
    return Failure{.call = std::move(call), .error = error, .path = std::move(path), .detail = {}};
}
