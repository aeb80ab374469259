#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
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

// An empty working directory for one scope, so that the kernel file
// "Korvel/shader.comp.spv" is missing from where the network reads it.
class WithoutKernelFile {
public:
    WithoutKernelFile() : original(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-nokernel-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp(" + pattern + ") failed");
        folder = pattern;
        std::filesystem::current_path(folder);
    }
    ~WithoutKernelFile() {
        std::filesystem::current_path(original);
        std::filesystem::remove_all(folder);
    }
    WithoutKernelFile(const WithoutKernelFile&) = delete;
    WithoutKernelFile& operator=(const WithoutKernelFile&) = delete;

private:
    std::filesystem::path original, folder;
};
