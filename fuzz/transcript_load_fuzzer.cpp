// Any bytes as a transcript file: the reader either refuses them with a reason
// and no entries, or takes entries that write back to exactly these bytes; it
// never reads past the bytes nor reserves more than they can hold.
#include "app/transcript_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TranscriptLoad load = decodeTranscript(bytes);
    if (load.result == TranscriptRead::Ignored) {
        if (load.problem.empty() || !load.entries.empty()) std::abort();
        return 0;
    }
    if (load.result != TranscriptRead::Read || encodeTranscript(load.entries) != bytes) std::abort();
    return 0;
}
