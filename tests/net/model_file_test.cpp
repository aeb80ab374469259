// Model files: the stored layout, every check of a load, and a save that
// leaves the previous file whole whatever fails.
#include "Korvel/files/model_file.hpp"
#include "Korvel/vulkan/kernel_math.h"
#include "support/network_fixtures.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends; a load on
// the next line reads all of the bytes. Truncation lets a test reuse one path for contents of
// different lengths.
void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Parameters that differ from the initial ones and from each other's `seed`.
void setDistinctParameters(NeuralNetwork& net, float seed) {
    // The lengths come from the network itself, because setParameters throws on any other length.
    std::vector<float> weights(net.hostWeights().size());
    std::vector<float> biases(net.hostBiases().size());
    // Weights climb from the seed and biases fall from its negative, so a swapped or shifted value
    // shows up: with seed 0.5, weight 7 is 0.507 and bias 2 is -0.52.
    for (size_t k = 0; k < weights.size(); ++k) weights[k] = seed + 0.001f * static_cast<float>(k);
    for (size_t k = 0; k < biases.size(); ++k) biases[k] = -seed - 0.01f * static_cast<float>(k);
    net.setParameters(weights, biases);
}

// The file's bytes with the checksum made right again.
std::string withRightChecksum(std::string bytes) {
    // The checksum is the file's last four bytes and covers everything before them. The bytes must
    // therefore number at least four, or the length passed to zlib would wrap around.
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    // Stored low byte first whatever the host's byte order: a checksum of 0x12345678 ends the file
    // as 78 56 34 12.
    for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = static_cast<char>(crc >> (8 * k));
    return bytes;
}

// The file's bytes with the four bytes at `at` set to value's and the checksum made right again.
template <typename Value>
std::string withField(std::string bytes, size_t at, Value value) {
    // The fields changed here are four bytes wide; a double or a size_t would spill into the next
    // field, so it does not compile.
    static_assert(sizeof value == 4);
    // Copies the bits as they are, so a NaN or an infinity reaches the file unchanged.
    std::memcpy(&bytes[at], &value, sizeof value);
    return withRightChecksum(bytes);
}
// Fixes the type to float, so a number of another type is converted before withField stores its
// bits.
std::string withParameter(const std::string& bytes, size_t at, float value) { return withField(bytes, at, value); }

// GoogleTest builds a new fixture object for each test, so files written by one test are not in
// the way of the next.
class ModelFile : public ::testing::Test {
protected:
    const TestFolder folder{"model_file"};
    // Bound while the fixture is constructed, and members are initialized in the order they are
    // declared: `folder` has to stay above this line.
    const fs::path& dir = folder.path();
    // 4 * 3 + 3 * 5 = 27 weights and 3 + 5 = 8 biases. The offsets and sizes below are worked out
    // for these widths and change with them.
    const std::vector<int32_t> widths = {4, 3, 5};

    // Every entry of the folder: a save leaves no temporary file behind.
    std::vector<std::string> entries(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order; sorting lets the tests compare
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The header fields' offsets, for damaging them on purpose.
constexpr size_t VERSION_AT = 8;
// Absent in version 2, where every later field stands four bytes earlier.
constexpr size_t RULE_AT = 12;
// The widths follow the layer count from byte 20 on, four bytes each.
constexpr size_t COUNT_AT = 16;
// 20 bytes up to the widths, three widths of four bytes, then the parameter count in eight: 40,
// the offset of the first weight.
constexpr size_t HEADER_BYTES_3_LAYERS = 20 + 3 * 4 + 8;
// 27 weights and then 8 biases, 35 floats in all. The last bias is number 34 and begins at byte 40
// + 4 * 34 = 176.
constexpr size_t PARAMETERS_4_3_5 = 4 * 3 + 3 * 5 + 3 + 5;

// A version 3 file's bytes as version 2 wrote them: without the rule.
std::string asVersion2(std::string bytes) {
    // The checksum covers both the removed field and the version, so it is made right only after
    // both edits. Removing bytes from 12 on leaves the version at its place.
    bytes.erase(RULE_AT, 4);
    // Only the low byte is set; the other three are already zero in a version as small as 3.
    bytes[VERSION_AT] = 2;
    return withRightChecksum(bytes);
}

// The stored examples, one of each version the reader takes: a 2-3-2 network
// whose parameters follow the formulas below, with a calibration from version
// 2 on; all trained by the first learning rule.
const struct StoredExample {
    const char* file;
    std::optional<ReplyCalibration> calibration;
} STORED_EXAMPLES[] = {
    {MODEL_EXAMPLES "/model_v1.bin", std::nullopt},
    {MODEL_EXAMPLES "/model_v2.bin", ReplyCalibration{0.5f, 0.625f, 0.125f, 3, 2}},
    {MODEL_EXAMPLES "/model_v3.bin", ReplyCalibration{0.5f, 0.625f, 0.125f, 3, 2}},
};
// A fixed number, not the build's own rule: the examples stay as they are when the build's rule
// changes, and the test below then takes its other branch.
constexpr uint32_t EXAMPLES_RULE = 1;

// Every version the reader takes reads: the parameters and the calibration
// it holds, and the rule it was trained by. Under that rule it loads as it is,
// and is written again as the current version, byte for byte the stored
// example of that version; under another rule it is refused unless taken
// knowingly, and then comes without its calibration.
TEST_F(ModelFile, AStoredExampleOfEveryVersionReadsAndTheCurrentOneIsWrittenAsStored) {
    // The build's rule decides which outcome is expected, so one run of the test covers either the
    // plain load or the refusal with the knowing load after it.
    const bool sameRule = kernel::LEARNING_RULE == EXAMPLES_RULE;
    for (const StoredExample& example : STORED_EXAMPLES) {
        SCOPED_TRACE(example.file);
        // A new network for each example, so the parameters of the one before cannot pass for a
        // successful load.
        NeuralNetwork net = hostNetwork({2, 3, 2});
        ModelRecord netModel(net);
        const std::vector<float> initial = net.hostWeights();
        const ModelFileResult first = loadModelFile(netModel, example.file);
        EXPECT_EQ(first.status, sameRule ? ModelFileStatus::Ok : ModelFileStatus::OtherLearningRule)
            << first.failure.describe();
        // The result carries the file's rule on a refusal too, so a caller can say which rule the
        // file needs.
        EXPECT_EQ(first.learningRule, EXAMPLES_RULE);
        // After a refusal the file is loaded a second time with the rule check relaxed; from here
        // on both branches hold the example's parameters and share the checks below.
        if (!sameRule) {
            EXPECT_EQ(net.hostWeights(), initial) << "a refused file changed the network";
            ASSERT_TRUE(loadModelFile(netModel, example.file, RuleCheck::AnyRule).ok());
        }
        // 2 * 3 + 3 * 2 = 12 weights and 3 + 2 = 5 biases. These are assertions because the loops
        // below index up to those counts.
        ASSERT_EQ(net.hostWeights().size(), 12u);
        ASSERT_EQ(net.hostBiases().size(), 5u);
        // Weight k is k + 1 eighths with alternating sign: 0.125, -0.25, 0.375 and so on to -1.5.
        // Eighths are exact in a float, so plain equality holds without a tolerance.
        for (size_t k = 0; k < 12; ++k)
            EXPECT_EQ(net.hostWeights()[k], (k % 2 ? -0.125f : 0.125f) * static_cast<float>(k + 1)) << "weight " << k;
        for (size_t k = 0; k < 5; ++k) EXPECT_EQ(net.hostBiases()[k], 0.5f + static_cast<float>(k)) << "bias " << k;
        EXPECT_EQ(netModel.calibration(), sameRule ? example.calibration : std::nullopt);
    }

    // The parameters are still the example's rule's, so the file says so.
    NeuralNetwork net = hostNetwork({2, 3, 2});
    ModelRecord netModel(net);
    ASSERT_TRUE(loadModelFile(netModel, STORED_EXAMPLES[2].file, RuleCheck::AnyRule).ok());
    // A load under another rule comes without the calibration, so it is set again here; otherwise
    // the bytes could not match. It is tied to the parameter version read after the load, since
    // the load itself changes the parameters.
    netModel.setCalibration(STORED_EXAMPLES[2].calibration, net.parameterVersion());
    const fs::path again = dir / "again.bin";
    ASSERT_TRUE(saveModelFile(netModel, again.string()).ok());
    // Comparing whole files covers the header, the rule, the calibration and the checksum at once.
    EXPECT_EQ(fileBytes(again), fileBytes(STORED_EXAMPLES[2].file));
}

// A file of another rule is whole and sound, but its parameters mean
// something else: refused with its own status unless the caller takes it
// knowingly, and then without the calibration of that other network.
TEST_F(ModelFile, AFileOfAnotherLearningRuleLoadsOnlyWhenTakenKnowingly) {
    NeuralNetwork saved = hostNetwork(widths);
    ModelRecord savedModel(saved);
    setDistinctParameters(saved, 0.5f);
    savedModel.setCalibration(ReplyCalibration{0.25f, 0.3f, 0.125f, 40, 39}, saved.parameterVersion());
    const fs::path file = dir / "other-rule.bin";
    ASSERT_TRUE(saveModelFile(savedModel, file.string()).ok());
    const std::string sameRule = fileBytes(file);
    // One more than the build's rule differs from it whatever that rule is, so the test needs no
    // change when the rule moves on.
    const uint32_t otherRule = kernel::LEARNING_RULE + 1;
    // With the checksum made right, the rule is the only thing left to refuse; a stale checksum
    // could end the load for another reason.
    writeBytes(file, withField(sameRule, RULE_AT, otherRule));

    NeuralNetwork net = hostNetwork(widths);

    ModelRecord netModel(net);
    // A copy taken before the load, so the later comparison is with the old values and not with
    // the network's current ones.
    const std::vector<float> before = net.hostWeights();
    const ModelFileResult refused = loadModelFile(netModel, file.string());
    EXPECT_EQ(refused.status, ModelFileStatus::OtherLearningRule);
    EXPECT_EQ(refused.learningRule, otherRule);
    EXPECT_EQ(refused.failure.path, file.string());
    EXPECT_EQ(net.hostWeights(), before);

    const ModelFileResult taken = loadModelFile(netModel, file.string(), RuleCheck::AnyRule);
    ASSERT_TRUE(taken.ok()) << taken.failure.describe();
    EXPECT_EQ(taken.learningRule, otherRule);
    EXPECT_EQ(net.hostWeights(), saved.hostWeights());
    EXPECT_FALSE(netModel.calibration().has_value());

    // Saved again untrained, they are still the other rule's; changed, they are this build's.
    const fs::path copy = dir / "copy.bin";
    ASSERT_TRUE(saveModelFile(netModel, copy.string()).ok());
    // The field is compared as raw bytes, without going through the reader, so a reader and a
    // writer that agreed on a wrong place would not pass.
    EXPECT_EQ(fileBytes(copy).substr(RULE_AT, 4), std::string(reinterpret_cast<const char*>(&otherRule), 4));
    // New parameters set by this build no longer belong to the rule the file named, so the next
    // save has to name the build's own.
    setDistinctParameters(net, 0.75f);
    const ModelFileResult changed = saveModelFile(netModel, copy.string());
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed.learningRule, kernel::LEARNING_RULE);
    EXPECT_EQ(fileBytes(copy).substr(RULE_AT, 4),
              std::string(reinterpret_cast<const char*>(&kernel::LEARNING_RULE), 4));

    // Every file before version 3 was trained by the first rule.
    writeBytes(file, asVersion2(sameRule));
    // asVersion2 cut the rule out of the file, so the reader has to supply it. AnyRule lets the
    // load succeed whether or not the build still uses that rule.
    const ModelFileResult version2 = loadModelFile(netModel, file.string(), RuleCheck::AnyRule);
    ASSERT_TRUE(version2.ok()) << version2.failure.describe();
    EXPECT_EQ(version2.learningRule, MODEL_FILE_RULE_BEFORE_VERSION_3);
}

// A calibration record under a right checksum is still checked: one no
// writer makes loads the parameters without it, and the result says so.
TEST_F(ModelFile, ACalibrationRecordThatDoesNotHoldUpIsDropped) {
    NeuralNetwork saved = hostNetwork(widths);
    ModelRecord savedModel(saved);
    setDistinctParameters(saved, 0.5f);
    const ReplyCalibration sound{0.25f, 0.3f, 0.125f, 40, 39};
    savedModel.setCalibration(sound, saved.parameterVersion());
    const fs::path file = dir / "calibrated.bin";
    ASSERT_TRUE(saveModelFile(savedModel, file.string()).ok());
    const std::string bytes = fileBytes(file);
    // The calibration record lies between the last bias and the checksum, so it is found from the
    // end of the file. It begins with a four-byte flag, which the last case sets to 2.
    const size_t at = bytes.size() - 4 - MODEL_FILE_CALIBRATION_BYTES;
    const size_t threshold = at + 4, learnedLowest = at + 8, unknownHighest = at + 12, dialogues = at + 16,
                 learned = at + 20;
    // Each row changes one field of a sound record of 39 learned out of 40 dialogues. The upper
    // limits are inclusive: a threshold of 1 and 40 learned of 40 are kept, 1.5 and 41 of 40 are
    // dropped.
    const struct {
        const char* name;
        size_t field;
        // The type held here picks the bits that are stored: confidences go in as floats, counts
        // as integers. A count given as a float would be written as a huge number.
        std::variant<float, uint32_t> value;
        bool kept;
    } cases[] = {
        {"a threshold of 0", threshold, 0.0f, false},
        {"a threshold of -1", threshold, -1.0f, false},
        {"a threshold of -1e30", threshold, -1e30f, false},
        {"a NaN threshold", threshold, std::nanf(""), false},
        {"a threshold of -inf", threshold, -INFINITY, false},
        {"a threshold above 1", threshold, 1.5f, false},
        {"a threshold of 1", threshold, 1.0f, true},
        {"a NaN lowest learned confidence", learnedLowest, std::nanf(""), false},
        {"a negative lowest learned confidence", learnedLowest, -0.5f, false},
        {"an infinite highest unknown confidence", unknownHighest, INFINITY, false},
        {"4e9 learned of 40", learned, uint32_t{4000000000u}, false},
        {"41 learned of 40", learned, uint32_t{41}, false},
        {"all 40 learned", learned, uint32_t{40}, true},
        {"no dialogues", dialogues, uint32_t{0}, false},
        {"a flag of 2", at, uint32_t{2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the intact bytes, so its one changed field is the only
        // difference. The visit hands withField the value in its own type.
        writeBytes(file, std::visit([&](auto value) { return withField(bytes, c.field, value); }, c.value));
        NeuralNetwork net = hostNetwork(widths);
        ModelRecord netModel(net);
        const ModelFileResult loaded = loadModelFile(netModel, file.string());
        // A dropped record does not fail the load: ok() stays true and calibrationDropped is what
        // tells the caller.
        ASSERT_TRUE(loaded.ok()) << loaded.failure.describe();
        EXPECT_EQ(net.hostWeights(), saved.hostWeights());
        EXPECT_EQ(loaded.calibrationDropped, !c.kept);
        EXPECT_EQ(netModel.calibration().has_value(), c.kept);
    }
}

// The calibration goes with the parameters: kept by a save and a load, on
// either path, and dropped by whatever changes the parameters.
TEST_F(ModelFile, TheCalibrationIsKeptInTheFileAndDroppedWithTheParameters) {
    const ReplyCalibration measured{0.25f, 0.3f, 0.125f, 40, 39};
    NeuralNetwork saved = hostNetwork(widths);
    ModelRecord savedModel(saved);
    setDistinctParameters(saved, 0.5f);
    savedModel.setCalibration(measured, saved.parameterVersion());
    const fs::path file = dir / "calibrated.bin";
    ASSERT_TRUE(saveModelFile(savedModel, file.string()).ok());
    for (const bool vulkan : {false, true}) {
        SCOPED_TRACE(vulkan ? "Vulkan" : "host");
        // Without a listed Vulkan device the host is the first choice and the pass is left out;
        // `continue` keeps the host's results and the rest of the test, which a GoogleTest skip
        // would end.
        if (vulkan && firstListedDevice() == HOST_PATH) continue;
        const std::unique_ptr<NeuralNetwork> net = freshNetwork(widths, vulkan);
        ModelRecord model(*net);
        ASSERT_TRUE(loadModelFile(model, file.string()).ok());
        EXPECT_EQ(model.calibration(), measured);
        EXPECT_EQ(parametersOf(*net), parametersOf(saved));
    }

    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
    const std::function<void(NeuralNetwork&)> changes[] = {
        [](NeuralNetwork& n) { n.resetParameters(); },
        [](NeuralNetwork& n) { setDistinctParameters(n, 1.0f); },
        [](NeuralNetwork& n) {
            // A single training step is enough: 0.5 on every input, the first output as the target
            // and a learning rate of 0.1.
            n.train(std::vector<double>(n.layerSizes().front(), 0.5), oneHot(n.layerSizes().back(), 0), 0.1);
        },
    };
    for (const auto& change : changes) {
        // Loaded again before each change, because the change before it has already cost the
        // record its calibration.
        ASSERT_TRUE(loadModelFile(netModel, file.string()).ok());
        // The change goes to the network alone and never touches the record, which has to notice
        // by itself that its calibration no longer fits.
        change(net);
        EXPECT_FALSE(netModel.calibration().has_value());
    }
    // Saved without one, it loads without one over a network that had one.
    ASSERT_TRUE(saveModelFile(netModel, file.string()).ok());
    // netModel lost its calibration in the last pass, so the file was saved without one. This
    // network gets one again, so that the load has something to clear.
    savedModel.setCalibration(measured, saved.parameterVersion());
    ASSERT_TRUE(loadModelFile(savedModel, file.string()).ok());
    EXPECT_FALSE(savedModel.calibration().has_value());
}

// Most rows break a file in one place, and the expected status also fixes the order of the checks:
// a header byte changed without mending the checksum must be reported as a header fault, not as
// BadChecksum.
TEST_F(ModelFile, ALoadThatFailsAnyCheckLeavesTheNetworkAndSaysWhichCheck) {
    NeuralNetwork saved = hostNetwork(widths);
    ModelRecord savedModel(saved);
    setDistinctParameters(saved, 0.5f);
    const fs::path good = dir / "good.bin";
    ASSERT_TRUE(saveModelFile(savedModel, good.string()).ok());
    const std::string bytes = fileBytes(good);
    // 40 + 4 * 35 bytes, the calibration record and the checksum. The rows below cut and damage by
    // offset, so a changed layout has to stop the test here.
    ASSERT_EQ(bytes.size(), HEADER_BYTES_3_LAYERS + 4 * (4 * 3 + 3 * 5 + 3 + 5) + MODEL_FILE_CALIBRATION_BYTES + 4);

    // The checksum is left stale on purpose, unlike in withField.
    auto damaged = [&](size_t at, char value) {
        std::string copy = bytes;
        copy[at] = value;
        return copy;
    };
    // A complete file with a right checksum, so only its layer table differs. Every call reuses
    // the same path, which is fine because the bytes are returned as a copy. EXPECT is used since
    // GoogleTest's ASSERT cannot stand in a function that returns a value.
    auto otherNetworksFile = [&](const std::vector<int32_t>& otherWidths) {
        NeuralNetwork other = hostNetwork(otherWidths);
        ModelRecord otherModel(other);
        const fs::path file = dir / "other.bin";
        EXPECT_TRUE(saveModelFile(otherModel, file.string()).ok());
        return fileBytes(file);
    };
    const fs::path target = dir / "model.bin";
    using Make = std::function<void()>;
    // The content is captured by copy: the argument is often a temporary that is gone by the time
    // the loop runs the closure. The target path outlives the table and is captured by reference.
    const auto write = [&](const std::string& content) { return [&, content] { writeBytes(target, content); }; };
    // Some rows read old bytes through another layout: version 2 has no rule, so the rule's four
    // bytes are taken for the layer count. The parameter count is damaged at both ends: a low byte
    // of 0x11 makes 35 into 17, a top byte of 1 makes it 2^56 + 35, and both must be refused.
    const struct {
        const char* name;
        // Run inside the loop, once the target of the row before is gone; an empty function leaves
        // the file missing.
        Make make;
        ModelFileStatus status;
    } cases[] = {
        {"a missing file", [] {}, ModelFileStatus::NotFound},
        {"an empty file", write(""), ModelFileStatus::Empty},
        {"a folder", [&] { fs::create_directory(target); }, ModelFileStatus::NotRegularFile},
        {"a FIFO, without waiting for a writer", [&] { ::mkfifo(target.c_str(), 0644); },
         ModelFileStatus::NotRegularFile},
        {"a text file", write("[USER]Привет![AI]Приветик![EOS]\n"), ModelFileStatus::BadMagic},
        {"a flipped magic byte", write(damaged(0, 'k')), ModelFileStatus::BadMagic},
        {"a later format version", write(damaged(VERSION_AT, 4)), ModelFileStatus::BadVersion},
        {"format version 0", write(damaged(VERSION_AT, 0)), ModelFileStatus::BadVersion},
        {"version 2 over a rule", write(damaged(VERSION_AT, 2)), ModelFileStatus::OtherLayerTable},
        {"version 1 over a calibration record", write([&] {
             // Version 1 ends without a calibration record, so these bytes are too long for it.
             // The checksum is stale once the version is set to 1, yet the size is what must be
             // reported.
             std::string v1 = asVersion2(bytes);
             v1[VERSION_AT] = 1;
             return v1;
         }()),
         ModelFileStatus::WrongSize},
        {"another layer count", write(otherNetworksFile({4, 3, 3, 5})), ModelFileStatus::OtherLayerTable},
        {"another width", write(otherNetworksFile({4, 6, 5})), ModelFileStatus::OtherLayerTable},
        {"a damaged layer count", write(damaged(COUNT_AT, 0x7F)), ModelFileStatus::OtherLayerTable},
        {"a smaller layer count", write(damaged(COUNT_AT, 2)), ModelFileStatus::OtherLayerTable},
        {"a narrower layer", write(otherNetworksFile({4, 2, 5})), ModelFileStatus::OtherLayerTable},
        {"a smaller parameter count", write(damaged(HEADER_BYTES_3_LAYERS - 8, 0x11)),
         ModelFileStatus::OtherParameterCount},
        {"a larger parameter count", write(damaged(HEADER_BYTES_3_LAYERS - 1, 0x01)),
         ModelFileStatus::OtherParameterCount},
        {"cut inside the magic", write(bytes.substr(0, 5)), ModelFileStatus::WrongSize},
        {"cut inside the rule", write(bytes.substr(0, 14)), ModelFileStatus::WrongSize},
        {"cut inside the header", write(bytes.substr(0, 24)), ModelFileStatus::WrongSize},
        {"one byte short", write(bytes.substr(0, bytes.size() - 1)), ModelFileStatus::WrongSize},
        {"one byte more", write(bytes + '\0'), ModelFileStatus::WrongSize},
        {"a flipped bit in a weight", write(damaged(HEADER_BYTES_3_LAYERS + 9, bytes[HEADER_BYTES_3_LAYERS + 9] ^ 4)),
         ModelFileStatus::BadChecksum},
        {"a flipped bit in the last bias",
         write(damaged(bytes.size() - 5 - MODEL_FILE_CALIBRATION_BYTES,
                       bytes[bytes.size() - 5 - MODEL_FILE_CALIBRATION_BYTES] ^ 1)),
         ModelFileStatus::BadChecksum},
        {"a flipped bit in the calibration", write(damaged(bytes.size() - 5, bytes[bytes.size() - 5] ^ 1)),
         ModelFileStatus::BadChecksum},
        {"a damaged checksum", write(damaged(bytes.size() - 1, bytes[bytes.size() - 1] ^ 0x40)),
         ModelFileStatus::BadChecksum},
        // The checksum is right for these: the file says exactly what it holds.
        {"a NaN weight", write(withParameter(bytes, HEADER_BYTES_3_LAYERS + 4 * 7, std::nanf(""))),
         ModelFileStatus::NonFinite},
        {"an infinite last bias",
         write(withParameter(bytes, HEADER_BYTES_3_LAYERS + 4 * (PARAMETERS_4_3_5 - 1), INFINITY)),
         ModelFileStatus::NonFinite},
        {"a negative infinite weight", write(withParameter(bytes, HEADER_BYTES_3_LAYERS, -INFINITY)),
         ModelFileStatus::NonFinite},
    };

    NeuralNetwork net = hostNetwork(widths);

    ModelRecord netModel(net);
    // Seed 2 shares no values with the good file's seed of 0.5, so even a partly applied load
    // would show.
    setDistinctParameters(net, 2.0f);
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left a file, a folder or a FIFO. Creating a folder or a FIFO
        // fails where something already exists, and the missing-file row needs the path free.
        fs::remove_all(target);
        c.make();
        const ModelFileResult result = loadModelFile(netModel, target.string());
        EXPECT_EQ(result.status, c.status) << result.failure.describe();
        EXPECT_EQ(result.failure.path, target.string()) << result.failure.describe();
        EXPECT_EQ(net.hostWeights(), weights);
        EXPECT_EQ(net.hostBiases(), biases);
    }

    // The same network then takes the good file, which shows that the refusals came from the files
    // and left it able to load.
    const ModelFileResult loaded = loadModelFile(netModel, good.string());
    ASSERT_TRUE(loaded.ok()) << loaded.failure.describe();
    EXPECT_EQ(net.hostWeights(), saved.hostWeights());
    EXPECT_EQ(net.hostBiases(), saved.hostBiases());
}

TEST_F(ModelFile, ASaveThatCannotWriteSaysSoAndLeavesNothingBehind) {
    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
    // This file and the folder below are all that the listing may contain after each failed save.
    writeBytes(dir / "plain.txt", "text");
    fs::create_directory(dir / "folder");
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"a folder that does not exist", dir / "missing" / "model.bin"},
        {"a regular file as the folder", dir / "plain.txt" / "model.bin"},
        {"a folder as the target", dir / "folder"},
        // Nobody may create files there, whatever the user's rights elsewhere.
        {"an unwritable folder", fs::path("/proc") / "model.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelFileResult result = saveModelFile(netModel, c.target.string());
        EXPECT_EQ(result.status, ModelFileStatus::WriteFailed);
        EXPECT_NE(result.failure.describe(), "");
        // A search for the prefix at position 0 only, so it means "begins with". The path in the
        // failure may be the folder, the target or a name beside it; each begins with the target's
        // folder.
        EXPECT_EQ(result.failure.path.rfind(c.target.parent_path().string(), 0), 0u) << result.failure.describe();
        // The list also shows that a save does not create the missing folder.
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder", "plain.txt"}));
        EXPECT_TRUE(entries(dir / "folder").empty());
    }
}

// The temporary file is complete and synced before the rename; a failure at
// that last moment must still leave the previous file as it was.
TEST_F(ModelFile, AFailureBeforeTheRenameKeepsThePreviousFileAndRemovesTheTemporaryOne) {
    const fs::path target = dir / "model.bin";
    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
    setDistinctParameters(net, 0.25f);
    ASSERT_TRUE(saveModelFile(netModel, target.string()).ok());
    ::chmod(target.c_str(), 0600);
    const std::string previous = fileBytes(target);

    // Other parameters than the ones on disk; with equal ones the bytes would match even if the
    // file had been replaced.
    setDistinctParameters(net, 0.75f);
    // Filled by the hook below and read after the save returns.
    std::string temporary;
    const auto failAtTheRename = [&](AtomicWriteStep step, const std::string& file) {
        // Returning without a throw lets the save go on, so the steps before the rename really
        // take place.
        if (step != AtomicWriteStep::Rename) return;
        temporary = file;
        NeuralNetwork reader = hostNetwork(widths);
        ModelRecord readerModel(reader);
        // Loading the temporary file from inside the hook runs every check of a load on it at the
        // last moment before it would take the target's place.
        const ModelFileResult whole = loadModelFile(readerModel, file);
        EXPECT_TRUE(whole.ok()) << "the temporary file is not complete: " << whole.failure.describe();
        // The exception does not leave saveModelFile: it comes back as WriteFailed, with the
        // step's call and this text in the failure.
        throw std::runtime_error("injected failure");
    };
    const ModelFileResult failed = saveModelFile(netModel, target.string(), failAtTheRename);
    EXPECT_EQ(failed.status, ModelFileStatus::WriteFailed);
    EXPECT_EQ(failed.failure.call, "rename");
    EXPECT_EQ(failed.failure.detail, "injected failure");
    EXPECT_EQ(fs::path(temporary).parent_path(), dir) << "the temporary file is not beside the target";
    EXPECT_EQ(fileBytes(target), previous);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"model.bin"});

    // The same save without the hook succeeds, so the failed one left nothing that blocks a later
    // try.
    ASSERT_TRUE(saveModelFile(netModel, target.string()).ok());
    EXPECT_NE(fileBytes(target), previous);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"model.bin"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The rename puts a new file in place of the old one, so the mode set above survives only if
    // the save carries it over. The mask leaves out the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    NeuralNetwork reader = hostNetwork(widths);
    ModelRecord readerModel(reader);
    ASSERT_TRUE(loadModelFile(readerModel, target.string()).ok());
    EXPECT_EQ(reader.hostWeights(), net.hostWeights());
}

// A network whose training ran away is not written over a good file.
TEST_F(ModelFile, ParametersThatAreNotAllFiniteAreNotSaved) {
    const fs::path target = dir / "model.bin";
    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
    ASSERT_TRUE(saveModelFile(netModel, target.string()).ok());
    const std::string previous = fileBytes(target);
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        for (const bool inBiases : {false, true}) {
            // Copies of finite parameters with one value spoiled, so each of the six passes has a
            // single bad number, either in a weight or in the last bias.
            std::vector<float> weights = net.hostWeights();
            std::vector<float> biases = net.hostBiases();
            (inBiases ? biases.back() : weights[3]) = bad;
            NeuralNetwork broken = hostNetwork(widths);
            ModelRecord brokenModel(broken);
            // setParameters checks lengths and takes these values; it is the save that has to
            // refuse them.
            broken.setParameters(weights, biases);
            const ModelFileResult result = saveModelFile(brokenModel, target.string());
            // NonFinite and not WriteFailed: the caller can tell a bad network from a bad disk.
            EXPECT_EQ(result.status, ModelFileStatus::NonFinite) << bad << (inBiases ? " in a bias" : " in a weight");
            EXPECT_EQ(fileBytes(target), previous);
            EXPECT_EQ(entries(dir), std::vector<std::string>{"model.bin"});
        }
    }
}

// The rename is done, the folder's sync is not: saved, with the risk named.
TEST_F(ModelFile, ASaveWhoseFolderSyncFailedIsSavedButNotDurable) {
    const fs::path target = dir / "model.bin";
    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
    setDistinctParameters(net, 0.25f);
    const ModelFileResult result = saveModelFile(netModel, target.string(), [](AtomicWriteStep step, const std::string&) {
        // The throw comes after the rename, so the new file is already under its final name.
        if (step == AtomicWriteStep::SyncFolder) throw std::runtime_error("injected failure");
    });
    // ok() alone does not tell this save from a durable one; a caller who cares has to look at
    // `write` too.
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.write, AtomicWriteStatus::NotDurable);
    EXPECT_EQ(result.failure.call, "fsync");
    // The added words set this apart from a failure before the rename, where the detail is the
    // exception's text alone.
    EXPECT_EQ(result.failure.detail, "injected failure, after the rename");
    NeuralNetwork reader = hostNetwork(widths);
    ModelRecord readerModel(reader);
    ASSERT_TRUE(loadModelFile(readerModel, target.string()).ok());
    EXPECT_EQ(reader.hostWeights(), net.hostWeights());
}

TEST(SetParameters, LengthsOtherThanTheLayoutsAreRejectedAndChangeNothing) {
    NeuralNetwork net = hostNetwork({4, 3, 5});
    ModelRecord netModel(net);
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    // Both lengths must match exactly. One vector is too short, 26 weights for 27, and the other
    // too long, 9 biases for 8, each beside a partner of the right length.
    EXPECT_THROW(net.setParameters(std::vector<float>(weights.size() - 1), biases), std::invalid_argument);
    EXPECT_THROW(net.setParameters(weights, std::vector<float>(biases.size() + 1)), std::invalid_argument);
    EXPECT_EQ(net.hostWeights(), weights);
    EXPECT_EQ(net.hostBiases(), biases);
}

}  // namespace
