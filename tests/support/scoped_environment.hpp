#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets a variable for one scope and restores what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (previous) setenv(name, previous->c_str(), 1);
        else unsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

// No Vulkan driver for one scope: the loader reads the driver list when an
// instance is created, so the variables only have to hold while one is.
class ScopedNoVulkanDriver {
    ScopedEnvironment icd{"VK_ICD_FILENAMES", "no-such-driver.json"};
    ScopedEnvironment drivers{"VK_DRIVER_FILES", "no-such-driver.json"};
};
