// Model files: an atomic save and a load that trusts nothing it reads.
#include "Korvel/files/model_file.hpp"

#include "Korvel/files/atomic_file.hpp"
#include "Korvel/files/unique_fd.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

// The parameters go to and from the file as the host holds them.
static_assert(std::endian::native == std::endian::little, "model files are little-endian");

namespace {

using Bytes = std::vector<unsigned char>;

// Magic, version and layer count: what is read before the layer table's length is known.
constexpr size_t FIXED_HEADER_BYTES = sizeof MODEL_FILE_MAGIC + 4 + 4;
constexpr size_t CRC_BYTES = 4;

ModelFileResult failure(ModelFileStatus status, const std::string& path, const std::string& what) {
    return {status, path + ": " + what};
}

std::string callFailed(const char* call, int error) { return std::string(call) + " failed: " + std::strerror(error); }

void appendU32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void appendU64(Bytes& out, uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

uint32_t readU32(const unsigned char* in) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | in[k];
    return v;
}

uint64_t readU64(const unsigned char* in) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | in[k];
    return v;
}

uint32_t crcOf(uint32_t crc, const void* data, size_t length) {
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), length));
}

// Everything before the weights, for this network.
Bytes headerOf(const NeuralNetwork& net, uint32_t version = MODEL_FILE_VERSION) {
    Bytes header(MODEL_FILE_MAGIC, MODEL_FILE_MAGIC + sizeof MODEL_FILE_MAGIC);
    appendU32(header, version);
    appendU32(header, static_cast<uint32_t>(net.layerSizes().size()));
    for (const int32_t width : net.layerSizes()) appendU32(header, static_cast<uint32_t>(width));
    appendU64(header, static_cast<uint64_t>(net.getTotalParameters()));
    return header;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

std::string layerTableText(const std::vector<int32_t>& widths) {
    std::string text;
    for (const int32_t width : widths) {
        if (!text.empty()) text += '-';
        text += std::to_string(width);
    }
    return text;
}

// ---- Saving ----

template <typename T>
std::string_view bytesOf(const std::vector<T>& items) {
    return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)};
}

// Index of the first NaN or infinity, or -1.
int64_t firstNonFinite(const std::vector<float>& values) {
    const auto at = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
    return at == values.end() ? -1 : at - values.begin();
}

ModelFileResult nonFinite(const std::string& path, const std::vector<float>& weights,
                          const std::vector<float>& biases) {
    if (const int64_t at = firstNonFinite(weights); at >= 0)
        return failure(ModelFileStatus::NonFinite, path, "weight " + std::to_string(at) + " is not a finite number");
    if (const int64_t at = firstNonFinite(biases); at >= 0)
        return failure(ModelFileStatus::NonFinite, path, "bias " + std::to_string(at) + " is not a finite number");
    return {};
}

// The calibration record after the biases.
Bytes calibrationBlock(const std::optional<ReplyCalibration>& calibration) {
    const ReplyCalibration c = calibration.value_or(ReplyCalibration{});
    Bytes block;
    appendU32(block, calibration ? 1 : 0);
    for (const float value : {c.threshold, c.learnedLowest, c.unknownHighest}) appendU32(block, std::bit_cast<uint32_t>(value));
    appendU32(block, c.dialogues);
    appendU32(block, c.learned);
    return block;
}

// ---- Loading ----

// A record that no writer of the format makes (a flag other than 0 and 1, a
// value that is not finite) counts as none: the network is then unsure of
// every reply rather than sure on the strength of a bad figure.
std::optional<ReplyCalibration> calibrationFrom(const unsigned char* block) {
    if (readU32(block) != 1) return std::nullopt;
    ReplyCalibration c;
    c.threshold = std::bit_cast<float>(readU32(block + 4));
    c.learnedLowest = std::bit_cast<float>(readU32(block + 8));
    c.unknownHighest = std::bit_cast<float>(readU32(block + 12));
    c.dialogues = readU32(block + 16);
    c.learned = readU32(block + 20);
    for (const float value : {c.threshold, c.learnedLowest, c.unknownHighest})
        if (!std::isfinite(value)) return std::nullopt;
    return c;
}

// Reads exactly `length` bytes; "" on success.
std::string readExactly(int fd, void* data, size_t length) {
    const ssize_t got = readUpTo(fd, data, length);
    if (got < 0) return callFailed("read", errno);
    if (static_cast<size_t>(got) < length) return "the file ended early";
    return "";
}

// Opens without blocking (a FIFO would wait for a writer) and reads nothing
// from anything but a regular file.
ModelFileResult openRegularFile(const std::string& path, UniqueFd& file, uint64_t& length) {
    file = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        return failure(error == ENOENT ? ModelFileStatus::NotFound : ModelFileStatus::CannotOpen, path,
                       callFailed("open", error));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return failure(ModelFileStatus::ReadFailed, path, callFailed("fstat", errno));
    if (!S_ISREG(info.st_mode)) return failure(ModelFileStatus::NotRegularFile, path, "not a regular file");
    if (info.st_size == 0) return failure(ModelFileStatus::Empty, path, "the file is empty");
    length = static_cast<uint64_t>(info.st_size);
    return {};
}

// Reads and checks everything up to the weights against the network's own
// header; `header` gets the bytes read, for the checksum.
ModelFileResult checkHeader(int fd, const std::string& path, uint64_t length, const Bytes& expected, Bytes& header,
                            uint32_t& version) {
    header.assign(std::min<uint64_t>(length, FIXED_HEADER_BYTES), 0);
    std::string error = readExactly(fd, header.data(), header.size());
    if (!error.empty()) return failure(ModelFileStatus::ReadFailed, path, error);
    if (std::memcmp(header.data(), MODEL_FILE_MAGIC, std::min(header.size(), sizeof MODEL_FILE_MAGIC)) != 0)
        return failure(ModelFileStatus::BadMagic, path, "not a model file (its first bytes are not the magic)");
    if (header.size() < FIXED_HEADER_BYTES)
        return failure(ModelFileStatus::WrongSize, path, std::to_string(length) + " bytes: shorter than a header");
    version = readU32(&header[sizeof MODEL_FILE_MAGIC]);
    if (version < MODEL_FILE_OLDEST_VERSION || version > MODEL_FILE_VERSION)
        return failure(ModelFileStatus::BadVersion, path,
                       "format version " + std::to_string(version) + ", this build reads " +
                           std::to_string(MODEL_FILE_OLDEST_VERSION) + " to " + std::to_string(MODEL_FILE_VERSION));
    // The widths are compared only once the count matches, so a damaged count
    // never sizes a read.
    const uint32_t layerCount = readU32(&header[sizeof MODEL_FILE_MAGIC + 4]);
    const uint32_t expectedCount = readU32(&expected[sizeof MODEL_FILE_MAGIC + 4]);
    if (layerCount != expectedCount)
        return failure(ModelFileStatus::OtherLayerTable, path,
                       std::to_string(layerCount) + " layers, the network has " + std::to_string(expectedCount));
    if (length < expected.size())
        return failure(ModelFileStatus::WrongSize, path, std::to_string(length) + " bytes: shorter than its header");
    header.resize(expected.size());
    error = readExactly(fd, &header[FIXED_HEADER_BYTES], expected.size() - FIXED_HEADER_BYTES);
    if (!error.empty()) return failure(ModelFileStatus::ReadFailed, path, error);
    const size_t countAt = expected.size() - 8;
    if (std::memcmp(&header[FIXED_HEADER_BYTES], &expected[FIXED_HEADER_BYTES], countAt - FIXED_HEADER_BYTES) != 0) {
        std::vector<int32_t> widths(layerCount);
        for (uint32_t l = 0; l < layerCount; ++l)
            widths[l] = static_cast<int32_t>(readU32(&header[FIXED_HEADER_BYTES + 4 * l]));
        return failure(ModelFileStatus::OtherLayerTable, path, "layer table " + layerTableText(widths));
    }
    if (readU64(&header[countAt]) != readU64(&expected[countAt]))
        return failure(ModelFileStatus::OtherParameterCount, path,
                       std::to_string(readU64(&header[countAt])) + " parameters, its layer table has " +
                           std::to_string(readU64(&expected[countAt])));
    return {};
}

}  // namespace

ModelFileResult saveModelFile(NeuralNetwork& net, const std::string& path, const AtomicWriteFault& fault) {
    // A copy taken under the pass lock: a training step or a path switch on
    // another thread cannot change the parameters while they are written.
    const NeuralNetwork::ParameterCopy params = net.copyParameters();
    if (ModelFileResult refused = nonFinite(path, params.weights, params.biases); !refused.ok()) return refused;
    const Bytes header = headerOf(net);
    const Bytes calibration = calibrationBlock(net.calibration());
    const std::string_view content[] = {bytesOf(header), bytesOf(params.weights), bytesOf(params.biases),
                                        bytesOf(calibration)};
    uint32_t crc = 0;
    for (const std::string_view piece : content) crc = crcOf(crc, piece.data(), piece.size());
    Bytes trailer;
    appendU32(trailer, crc);
    const std::string_view pieces[] = {content[0], content[1], content[2], content[3], bytesOf(trailer)};
    const AtomicWriteResult written = writeFileAtomically(path, pieces, fault);
    const std::string message = written.message.empty() ? "" : path + ": " + written.message;
    return {written.replaced() ? ModelFileStatus::Ok : ModelFileStatus::WriteFailed, message, written.status};
}

ModelFileResult loadModelFile(NeuralNetwork& net, const std::string& path) {
    UniqueFd file;
    uint64_t length = 0;
    ModelFileResult result = openRegularFile(path, file, length);
    if (!result.ok()) return result;
    const Bytes expected = headerOf(net);
    Bytes header;
    uint32_t version = 0;
    result = checkHeader(file.get(), path, length, expected, header, version);
    if (!result.ok()) return result;

    // Checked before anything is allocated for the parameters.
    const size_t weightBytes = net.hostWeights().size() * sizeof(float);
    const size_t biasBytes = net.hostBiases().size() * sizeof(float);
    const size_t calibrationBytes = version >= 2 ? MODEL_FILE_CALIBRATION_BYTES : 0;
    const uint64_t expectedLength = header.size() + weightBytes + biasBytes + calibrationBytes + CRC_BYTES;
    if (length != expectedLength)
        return failure(ModelFileStatus::WrongSize, path,
                       std::to_string(length) + " bytes, expected " + std::to_string(expectedLength));

    std::vector<float> weights(net.hostWeights().size());
    std::vector<float> biases(net.hostBiases().size());
    unsigned char calibration[MODEL_FILE_CALIBRATION_BYTES] = {};
    unsigned char stored[CRC_BYTES];
    for (const auto& [data, size] : {std::pair<void*, size_t>{weights.data(), weightBytes},
                                     {biases.data(), biasBytes},
                                     {calibration, calibrationBytes},
                                     {stored, CRC_BYTES}}) {
        const std::string error = readExactly(file.get(), data, size);
        if (!error.empty()) return failure(ModelFileStatus::ReadFailed, path, error);
    }
    uint32_t crc = crcOf(0, header.data(), header.size());
    crc = crcOf(crc, weights.data(), weightBytes);
    crc = crcOf(crc, biases.data(), biasBytes);
    crc = crcOf(crc, calibration, calibrationBytes);
    if (crc != readU32(stored))
        return failure(ModelFileStatus::BadChecksum, path,
                       "CRC-32 " + hex(crc) + " of the content, " + hex(readU32(stored)) + " stored: a damaged byte");
    if (ModelFileResult refused = nonFinite(path, weights, biases); !refused.ok()) return refused;
    net.setParameters(weights, biases);
    if (calibrationBytes > 0) net.setCalibration(calibrationFrom(calibration));
    return {};
}
