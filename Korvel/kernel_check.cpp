// Validation of the kernel module before the driver sees it.
#include "Korvel/kernel_check.hpp"

#include "Korvel/core.hpp"

#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t HEADER_WORDS = 5;
constexpr uint32_t OP_ENTRY_POINT = 15;
constexpr uint32_t EXECUTION_MODEL_GL_COMPUTE = 5;
// OpEntryPoint: word count and opcode, execution model, function id, then the name.
constexpr size_t ENTRY_NAME_WORD = 3;

// The first message of the validator, which names the first fault it met.
std::string validationError(const std::vector<uint32_t>& words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string first;
    tools.SetMessageConsumer([&first](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        if (first.empty()) first = message;
    });
    if (tools.Validate(words)) return {};
    return first.empty() ? "rejected by the SPIR-V validator" : first;
}

// The entry point's name is a zero-terminated string packed into the words
// after ENTRY_NAME_WORD; the instruction's own length bounds it.
bool namesMain(const uint32_t* instruction, size_t wordCount) {
    if (wordCount <= ENTRY_NAME_WORD) return false;
    const char* name = reinterpret_cast<const char*>(instruction + ENTRY_NAME_WORD);
    const size_t maxLength = (wordCount - ENTRY_NAME_WORD) * sizeof(uint32_t);
    return strnlen(name, maxLength) == 4 && std::strncmp(name, "main", 4) == 0;
}

bool hasComputeMain(const std::vector<uint32_t>& words) {
    for (size_t at = HEADER_WORDS; at < words.size();) {
        const size_t wordCount = words[at] >> 16;
        if (wordCount == 0 || at + wordCount > words.size()) return false;
        const uint32_t opcode = words[at] & 0xFFFF;
        if (opcode == OP_ENTRY_POINT && wordCount > 1 && words[at + 1] == EXECUTION_MODEL_GL_COMPUTE &&
            namesMain(&words[at], wordCount))
            return true;
        at += wordCount;
    }
    return false;
}

}  // namespace

void checkKernelModule(const std::string& file, const std::vector<uint32_t>& words) {
    if (words.empty()) throw std::runtime_error(file + ": the file is empty");
    const std::string error = validationError(words);
    if (!error.empty()) throw std::runtime_error(file + ": not a valid SPIR-V module: " + error);
    if (!hasComputeMain(words)) throw std::runtime_error(file + ": no GLCompute entry point \"main\"");
}

// TODO(kernel): a known-answer pass against the host path.
void NeuralNetwork::checkKernelKnownAnswer() {}
