// A missing, damaged or wrong kernel file, or no Vulkan driver at all: the
// network comes up on the host path instead of failing, crashing inside the
// driver or computing garbage.
#include "Korvel/vulkan/kernel_math.h"
#include "support/network_fixtures.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

const char* const KERNEL_FILE = "Korvel/shader.comp.spv";
// Four layers, so that the known-answer check runs a steep layer as well as the smooth top one.
const std::vector<int32_t> WIDTHS = {16, 9, 7, 270};

Bytes readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The real kernel with its entry point "main" renamed: still a valid module.
Bytes renamedEntryPoint(Bytes module) {
    const std::string from("main\0\0\0\0", 8), to("mian\0\0\0\0", 8);
    for (auto at = std::search(module.begin(), module.end(), from.begin(), from.end()); at != module.end();
         at = std::search(at, module.end(), from.begin(), from.end()))
        at = std::copy(to.begin(), to.end(), at);
    return module;
}

// The real kernel with one constant of the shared math replaced: still a
// valid module, but another program. The constant must occur once.
Bytes withFloatConstant(Bytes module, float from, float to) {
    const auto bytesOf = [](float value) {
        const uint32_t word = std::bit_cast<uint32_t>(value);
        return std::string(reinterpret_cast<const char*>(&word), sizeof word);
    };
    const std::string old = bytesOf(from), replacement = bytesOf(to);
    size_t found = 0;
    for (auto at = std::search(module.begin(), module.end(), old.begin(), old.end()); at != module.end();
         at = std::search(at, module.end(), old.begin(), old.end()), ++found)
        at = std::copy(replacement.begin(), replacement.end(), at);
    EXPECT_EQ(found, 1u) << "occurrences of the constant " << from << " in the kernel";
    return module;
}

Bytes randomBytes(size_t count) {
    std::mt19937 gen(11);
    Bytes bytes(count);
    for (char& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

struct FaultCase {
    const char* name;
    // The file to put in place of the kernel, made from the real one; none for a missing file.
    std::function<std::optional<Bytes>(const Bytes& real)> makeFile;
    const char* problem;  // what the message must say after the file name
};

const FaultCase FAULTS[] = {
    {"missing", [](const Bytes&) { return std::optional<Bytes>(); }, "cannot open the file"},
    {"empty", [](const Bytes&) { return std::optional<Bytes>(Bytes()); }, "the file is empty"},
    {"not_whole_words", [](const Bytes& real) { return std::optional<Bytes>(Bytes(real.begin(), real.begin() + 7)); },
     "7 bytes is not a whole number of 32-bit words"},
    {"truncated",
     [](const Bytes& real) { return std::optional<Bytes>(Bytes(real.begin(), real.begin() + real.size() / 8 * 4)); },
     "not a valid SPIR-V module"},
    {"random", [](const Bytes&) { return std::optional<Bytes>(randomBytes(4096)); }, "not a valid SPIR-V module"},
    {"wrong_entry_point", [](const Bytes& real) { return std::optional<Bytes>(renamedEntryPoint(real)); },
     "no GLCompute entry point \"main\""},
    // Valid modules that compute something else, which only the known answer shows.
    {"empty_program", [](const Bytes&) { return std::optional<Bytes>(readBytes(EMPTY_KERNEL_SPV)); },
     "the forward pass of the known-answer check disagrees with the host path"},
    {"half_the_wave_gain",
     [](const Bytes& real) {
         return std::optional<Bytes>(withFloatConstant(real, kernel::WAVE_GAIN, kernel::WAVE_GAIN / 2));
     },
     "the forward pass of the known-answer check disagrees with the host path"},
    // Forward passes still agree; only the training step's updates differ.
    {"twice_the_output_step_gain",
     [](const Bytes& real) {
         return std::optional<Bytes>(withFloatConstant(real, kernel::OUTPUT_STEP_GAIN, kernel::OUTPUT_STEP_GAIN * 2));
     },
     "the training step of the known-answer check disagrees with the host path: weight"},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Each case runs in a folder of its own holding its own kernel file; the
// working directory is restored afterwards.
class DamagedKernelFile : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        if (firstListedDevice() == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
        original = fs::current_path();
        const Bytes real = readBytes(KERNEL_FILE);
        ASSERT_FALSE(real.empty()) << "the built kernel is missing from " << original;
        std::string pattern = (fs::temp_directory_path() / "korvel-kernel-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "Korvel");
        if (const std::optional<Bytes> file = GetParam().makeFile(real)) {
            std::ofstream out(folder / KERNEL_FILE, std::ios::binary);
            out.write(file->data(), static_cast<std::streamsize>(file->size()));
        }
        fs::current_path(folder);
    }

    void TearDown() override {
        if (!original.empty()) fs::current_path(original);
        if (!folder.empty()) fs::remove_all(folder);
    }

    fs::path original, folder;
};

TEST_P(DamagedKernelFile, NetworkFallsBackToTheHostPathWithOneLineNamingTheProblem) {
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<NeuralNetwork> net = freshNetwork(WIDTHS, true);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(net->usesVulkan());
    const std::string start = std::string("Korvel: ") + KERNEL_FILE + ": " + GetParam().problem;
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_TRUE(message.ends_with("; the network runs on the CPU\n")) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(net->feedForward(std::vector<double>(WIDTHS.front(), 0.5)).size(), static_cast<size_t>(WIDTHS.back()));
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedKernelFile, ::testing::ValuesIn(FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

// The default path is asked for, as the studio does.
TEST(NoVulkanDriver, NetworkRunsOnTheHostPathSilently) {
    const ScopedNoVulkanDriver noDriver;
    const std::vector<LayerStructure_t> layers = layersOf(WIDTHS);
    ::testing::internal::CaptureStderr();
    NeuralNetwork net(layers.data(), static_cast<int>(layers.size()), true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(net.usesVulkan());
    EXPECT_EQ(net.feedForward(std::vector<double>(WIDTHS.front(), 0.5)).size(), static_cast<size_t>(WIDTHS.back()));
}

}  // namespace
