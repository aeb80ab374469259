#pragma once

// What the file-loading fuzz targets share: a failed check that stops the
// fuzzer with the input, and the file each input is written to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

[[noreturn]] inline void failCheck(const char* what, size_t value) {
    std::fprintf(stderr, "fuzz check failed: %s (%zu)\n", what, value);
    std::abort();
}

// One regular file in the temporary folder, named after `stem`, rewritten for
// every input and removed when the fuzzer exits.
class ScratchFile {
public:
    explicit ScratchFile(const char* stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::perror(("mkstemp(" + pattern + ")").c_str());
            std::abort();
        }
        close(fd);
        path = pattern;
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& write(const uint8_t* data, size_t size) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) failCheck("writing the scratch file failed, bytes", size);
        return path;
    }

private:
    std::string path;
};
