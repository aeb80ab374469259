// Model files: the stored layout, every check of a load, and a save that
// leaves the previous file whole whatever fails.
#include "Korvel/files/model_file.hpp"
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
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Parameters that differ from the initial ones and from each other's `seed`.
void setDistinctParameters(NeuralNetwork& net, float seed) {
    std::vector<float> weights(net.hostWeights().size());
    std::vector<float> biases(net.hostBiases().size());
    for (size_t k = 0; k < weights.size(); ++k) weights[k] = seed + 0.001f * static_cast<float>(k);
    for (size_t k = 0; k < biases.size(); ++k) biases[k] = -seed - 0.01f * static_cast<float>(k);
    net.setParameters(weights, biases);
}

// The file's bytes with the parameter at `at` set to value and the checksum made right again.
std::string withParameter(std::string bytes, size_t at, float value) {
    std::memcpy(&bytes[at], &value, sizeof value);
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = static_cast<char>(crc >> (8 * k));
    return bytes;
}

class ModelFile : public ::testing::Test {
protected:
    const TestFolder folder{"model_file"};
    const fs::path& dir = folder.path();
    const std::vector<int32_t> widths = {4, 3, 5};

    // Every entry of the folder: a save leaves no temporary file behind.
    std::vector<std::string> entries(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The header fields' offsets, for damaging them on purpose.
constexpr size_t VERSION_AT = 8;
constexpr size_t COUNT_AT = 12;
constexpr size_t HEADER_BYTES_3_LAYERS = 16 + 3 * 4 + 8;
constexpr size_t PARAMETERS_4_3_5 = 4 * 3 + 3 * 5 + 3 + 5;

// The stored example was written by the first version of the format, for a
// 2-3-2 network whose parameters follow the formulas below. It reads as a
// network without a calibration, and the same parameters are written again as
// version 2: its bytes with the version changed, an empty calibration record
// and a new checksum.
TEST_F(ModelFile, TheStoredFirstVersionExampleReadsWithoutACalibrationAndIsWrittenAsVersion2) {
    NeuralNetwork net = hostNetwork({2, 3, 2});
    ModelRecord netModel(net);
    netModel.setCalibration(ReplyCalibration{0.5f, 0.6f, 0.1f, 3, 2}, net.parameterVersion());
    const ModelFileResult loaded = loadModelFile(netModel, MODEL_EXAMPLE);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    ASSERT_EQ(net.hostWeights().size(), 12u);
    ASSERT_EQ(net.hostBiases().size(), 5u);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(net.hostWeights()[k], (k % 2 ? -0.125f : 0.125f) * static_cast<float>(k + 1)) << "weight " << k;
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(net.hostBiases()[k], 0.5f + static_cast<float>(k)) << "bias " << k;
    EXPECT_FALSE(netModel.calibration().has_value());

    const fs::path copy = dir / "again.bin";
    ASSERT_TRUE(saveModelFile(netModel, copy.string()).ok());
    const std::string first = fileBytes(MODEL_EXAMPLE);
    const std::string again = fileBytes(copy);
    ASSERT_EQ(again.size(), first.size() + MODEL_FILE_CALIBRATION_BYTES);
    std::string expected = first.substr(0, first.size() - 4) + std::string(MODEL_FILE_CALIBRATION_BYTES, '\0');
    expected[VERSION_AT] = 2;
    EXPECT_EQ(again.substr(0, again.size() - 4), expected);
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
            n.train(std::vector<double>(n.layerSizes().front(), 0.5), oneHot(n.layerSizes().back(), 0), 0.1);
        },
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(loadModelFile(netModel, file.string()).ok());
        change(net);
        EXPECT_FALSE(netModel.calibration().has_value());
    }
    // Saved without one, it loads without one over a network that had one.
    ASSERT_TRUE(saveModelFile(netModel, file.string()).ok());
    savedModel.setCalibration(measured, saved.parameterVersion());
    ASSERT_TRUE(loadModelFile(savedModel, file.string()).ok());
    EXPECT_FALSE(savedModel.calibration().has_value());
}

TEST_F(ModelFile, ALoadThatFailsAnyCheckLeavesTheNetworkAndSaysWhichCheck) {
    NeuralNetwork saved = hostNetwork(widths);
    ModelRecord savedModel(saved);
    setDistinctParameters(saved, 0.5f);
    const fs::path good = dir / "good.bin";
    ASSERT_TRUE(saveModelFile(savedModel, good.string()).ok());
    const std::string bytes = fileBytes(good);
    ASSERT_EQ(bytes.size(), HEADER_BYTES_3_LAYERS + 4 * (4 * 3 + 3 * 5 + 3 + 5) + MODEL_FILE_CALIBRATION_BYTES + 4);

    auto damaged = [&](size_t at, char value) {
        std::string copy = bytes;
        copy[at] = value;
        return copy;
    };
    auto otherNetworksFile = [&](const std::vector<int32_t>& otherWidths) {
        NeuralNetwork other = hostNetwork(otherWidths);
        ModelRecord otherModel(other);
        const fs::path file = dir / "other.bin";
        EXPECT_TRUE(saveModelFile(otherModel, file.string()).ok());
        return fileBytes(file);
    };
    const fs::path target = dir / "model.bin";
    using Make = std::function<void()>;
    const auto write = [&](const std::string& content) { return [&, content] { writeBytes(target, content); }; };
    const struct {
        const char* name;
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
        {"a later format version", write(damaged(VERSION_AT, 3)), ModelFileStatus::BadVersion},
        {"format version 0", write(damaged(VERSION_AT, 0)), ModelFileStatus::BadVersion},
        {"version 1 over a calibration record", write(damaged(VERSION_AT, 1)), ModelFileStatus::WrongSize},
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
        {"cut inside the header", write(bytes.substr(0, 20)), ModelFileStatus::WrongSize},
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
    setDistinctParameters(net, 2.0f);
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        c.make();
        const ModelFileResult result = loadModelFile(netModel, target.string());
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_EQ(result.message.rfind(target.string() + ": ", 0), 0u) << result.message;
        EXPECT_EQ(net.hostWeights(), weights);
        EXPECT_EQ(net.hostBiases(), biases);
    }

    const ModelFileResult loaded = loadModelFile(netModel, good.string());
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(net.hostWeights(), saved.hostWeights());
    EXPECT_EQ(net.hostBiases(), saved.hostBiases());
}

TEST_F(ModelFile, ASaveThatCannotWriteSaysSoAndLeavesNothingBehind) {
    NeuralNetwork net = hostNetwork(widths);
    ModelRecord netModel(net);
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
        EXPECT_EQ(result.message.rfind(c.target.string() + ": ", 0), 0u) << result.message;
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

    setDistinctParameters(net, 0.75f);
    std::string temporary;
    const auto failAtTheRename = [&](AtomicWriteStep step, const std::string& file) {
        if (step != AtomicWriteStep::Rename) return;
        temporary = file;
        NeuralNetwork reader = hostNetwork(widths);
        ModelRecord readerModel(reader);
        const ModelFileResult whole = loadModelFile(readerModel, file);
        EXPECT_TRUE(whole.ok()) << "the temporary file is not complete: " << whole.message;
        throw std::runtime_error("injected failure");
    };
    const ModelFileResult failed = saveModelFile(netModel, target.string(), failAtTheRename);
    EXPECT_EQ(failed.status, ModelFileStatus::WriteFailed);
    EXPECT_NE(failed.message.find("injected failure"), std::string::npos) << failed.message;
    EXPECT_EQ(fs::path(temporary).parent_path(), dir) << "the temporary file is not beside the target";
    EXPECT_EQ(fileBytes(target), previous);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"model.bin"});

    ASSERT_TRUE(saveModelFile(netModel, target.string()).ok());
    EXPECT_NE(fileBytes(target), previous);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"model.bin"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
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
            std::vector<float> weights = net.hostWeights();
            std::vector<float> biases = net.hostBiases();
            (inBiases ? biases.back() : weights[3]) = bad;
            NeuralNetwork broken = hostNetwork(widths);
            ModelRecord brokenModel(broken);
            broken.setParameters(weights, biases);
            const ModelFileResult result = saveModelFile(brokenModel, target.string());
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
        if (step == AtomicWriteStep::SyncFolder) throw std::runtime_error("injected failure");
    });
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.write, AtomicWriteStatus::NotDurable);
    EXPECT_NE(result.message.find("injected failure"), std::string::npos) << result.message;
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
    EXPECT_THROW(net.setParameters(std::vector<float>(weights.size() - 1), biases), std::invalid_argument);
    EXPECT_THROW(net.setParameters(weights, std::vector<float>(biases.size() + 1)), std::invalid_argument);
    EXPECT_EQ(net.hostWeights(), weights);
    EXPECT_EQ(net.hostBiases(), biases);
}

}  // namespace
