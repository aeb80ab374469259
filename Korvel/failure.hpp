#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A failed call as a value: which call, the error it returned and the file it
// concerned. It travels from where the call failed up to the one place that
// words it for the user, which reads these fields and never the English text.
struct Failure {
    std::string call;        // "open", "fsync", "vkCreateDevice", "std::bad_alloc", ...; "" for a failed check
    int error = 0;           // the errno the call set, 0 when it set none
    int32_t vkResult = 0;    // the VkResult of a Vulkan call, 0 (VK_SUCCESS) for any other
    std::string path;        // the file or folder it concerned, "" when none
    std::string detail;      // what else the caller knows, in English, for the terminal

    // One English line for the terminal: "open model.bin: No such file or directory".
    std::string describe() const;
};

// The failure of a call that set errno, read at once.
Failure systemFailure(std::string call, std::string path = {});
// A call that failed with this errno.
Failure systemFailure(std::string call, int error, std::string path);
// A check of a file that failed: no call, only the file and what was wrong.
Failure checkFailure(std::string path, std::string detail);
// A caught exception as a failure of `call`: the errno of a std::system_error
// of the system's categories, ENOMEM for std::bad_alloc, its text as the detail.
Failure exceptionFailure(std::string call, const std::exception& e, std::string path = {});
