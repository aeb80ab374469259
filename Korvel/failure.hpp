#pragma once

#include <cstdint>
#include <string>

// A failed call as a value: which call, the error it returned and the file it
// concerned. It travels from where the call failed up to the one place that
// words it for the user, which reads these fields and never the English text.
struct Failure {
    std::string call;        // "open", "fsync", "vkCreateDevice", "std::bad_alloc", ...
    int error = 0;           // the errno the call set, 0 when it set none
    int32_t vkResult = 0;    // the VkResult of a Vulkan call, 0 (VK_SUCCESS) for any other
    std::string path;        // the file or folder it concerned, "" when none
    std::string detail;      // what else the caller knows, in English, for the terminal

    // One English line for the terminal: "open model.bin: No such file or directory".
    std::string describe() const;
};

// The failure of a call that set errno, read at once.
Failure systemFailure(std::string call, std::string path = {});
