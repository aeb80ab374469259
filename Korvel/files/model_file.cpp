// Model files: an atomic save and a load that trusts nothing it reads.
#include "Korvel/files/model_file.hpp"

#include "Korvel/files/atomic_file.hpp"
#include "Korvel/files/unique_fd.hpp"
#include "Korvel/vulkan/kernel_math.h"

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

// Magic and version: what is read before the rest of the header's layout is known.
constexpr size_t VERSION_BYTES = sizeof MODEL_FILE_MAGIC + 4;
// Length of the trailing checksum, which is left out of its own calculation.
constexpr size_t CRC_BYTES = 4;

// Magic, version, the rule where the version has one, and the layer count:
// what is read before the layer table's length is known.
size_t fixedHeaderBytes(uint32_t version) { return VERSION_BYTES + (version >= 3 ? 4 : 0) + 4; }

ModelFileResult failure(ModelFileStatus status, const std::string& path, const std::string& what) {
    return {status, checkFailure(path, what)};
}

ModelFileResult callFailure(ModelFileStatus status, const char* call, int error, const std::string& path) {
    return {status, systemFailure(call, error, path)};
}

// Emits the lowest byte first: 0x01020304 becomes 04 03 02 01.
void appendU32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void appendU64(Bytes& out, uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// Starts at the highest byte, in[3], and shifts it up as the lower ones join, undoing appendU32.
// Going byte by byte lets `in` be unaligned; four bytes must be readable there.
uint32_t readU32(const unsigned char* in) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | in[k];
    return v;
}

// Reads the parameter count, which need not sit on an 8-byte boundary: with three layers it starts
// at offset 28.
uint64_t readU64(const unsigned char* in) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | in[k];
    return v;
}

// Continues a running checksum: pass 0 for the first piece and the previous result for each next
// one, and the pieces give the same value as one joined buffer. crc32_z takes a size_t length, so
// a piece over 4 GiB is not cut short.
uint32_t crcOf(uint32_t crc, const void* data, size_t length) {
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), length));
}

// Everything before the weights, for this network.
Bytes headerOf(const NeuralNetwork& net, uint32_t version = MODEL_FILE_VERSION, uint32_t rule = kernel::LEARNING_RULE) {
    Bytes header(MODEL_FILE_MAGIC, MODEL_FILE_MAGIC + sizeof MODEL_FILE_MAGIC);
    appendU32(header, version);
    if (version >= 3) appendU32(header, rule);
    appendU32(header, static_cast<uint32_t>(net.layerSizes().size()));
    for (const int32_t width : net.layerSizes()) appendU32(header, static_cast<uint32_t>(width));
    appendU64(header, static_cast<uint64_t>(net.getTotalParameters()));
    return header;
}

// Ten characters and the terminator fit in the buffer; 255 prints as 0x000000ff.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// Widths 4, 8 and 2 become 4-8-2; no widths give an empty text.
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
    // The view owns nothing: the vector must outlive it and must not be resized while it is in
    // use.
    return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)};
}

// Index of the first NaN or infinity, or -1.
int64_t firstNonFinite(const std::vector<float>& values) {
    const auto at = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
    return at == values.end() ? -1 : at - values.begin();
}

// Checks the weights before the biases and reports the first bad index within that flat array.
// Saving and loading both go through it.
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
    // Without a calibration the default values still fill the record, so its length stays 4 + 3 *
    // 4 + 2 * 4 = 24 bytes in both cases. That must equal MODEL_FILE_CALIBRATION_BYTES, from which
    // loading computes the expected file length.
    const ReplyCalibration c = calibration.value_or(ReplyCalibration{});
    Bytes block;
    appendU32(block, calibration ? 1 : 0);
    // Storing the bit patterns brings the floats back exactly.
    for (const float value : {c.threshold, c.learnedLowest, c.unknownHighest}) appendU32(block, std::bit_cast<uint32_t>(value));
    appendU32(block, c.dialogues);
    appendU32(block, c.learned);
    return block;
}

// ---- Loading ----

// Whether a record a writer of the format could have made: a threshold that a
// confidence in [0, 1] can reach and miss, confidences, and counts of which
// the learned are some of the dialogues. Anything else (NaN, 0, -1e30, 4e9 of
// 3) would make every reply "sure" or none, on the strength of a bad figure.
bool isSound(const ReplyCalibration& c) {
    const auto isConfidence = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    if (!isConfidence(c.threshold) || c.threshold <= 0.0f) return false;
    if (!isConfidence(c.learnedLowest) || !isConfidence(c.unknownHighest)) return false;
    return c.dialogues > 0 && c.learned <= c.dialogues;
}

// The calibration record after the biases; `dropped` tells a record that was
// there but failed its checks from one that says there is none.
std::optional<ReplyCalibration> calibrationFrom(const unsigned char* block, bool& dropped) {
    const uint32_t flag = readU32(block);
    dropped = false;
    if (flag == 0) return std::nullopt;
    ReplyCalibration c;
    c.threshold = std::bit_cast<float>(readU32(block + 4));
    c.learnedLowest = std::bit_cast<float>(readU32(block + 8));
    c.unknownHighest = std::bit_cast<float>(readU32(block + 12));
    c.dialogues = readU32(block + 16);
    c.learned = readU32(block + 20);
    dropped = flag != 1 || !isSound(c);
    if (dropped) return std::nullopt;
    return c;
}

// Reads exactly `length` bytes; "" on success.
ModelFileResult readExactly(int fd, const std::string& path, void* data, size_t length) {
    const ssize_t got = readUpTo(fd, data, length);
    if (got < 0) return callFailure(ModelFileStatus::ReadFailed, "read", errno, path);
    if (static_cast<size_t>(got) < length) return failure(ModelFileStatus::ReadFailed, path, "the file ended early");
    return {};
}

// Opens without blocking (a FIFO would wait for a writer) and reads nothing
// from anything but a regular file.
ModelFileResult openRegularFile(const std::string& path, UniqueFd& file, uint64_t& length) {
    file = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        return callFailure(error == ENOENT ? ModelFileStatus::NotFound : ModelFileStatus::CannotOpen, "open", error,
                           path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return callFailure(ModelFileStatus::ReadFailed, "fstat", errno, path);
    if (!S_ISREG(info.st_mode)) return failure(ModelFileStatus::NotRegularFile, path, "not a regular file");
    if (info.st_size == 0) return failure(ModelFileStatus::Empty, path, "the file is empty");
    length = static_cast<uint64_t>(info.st_size);
    return {};
}

// What the fixed part of the header says.
struct HeaderStart {
    uint32_t version = 0;
    uint32_t rule = MODEL_FILE_RULE_BEFORE_VERSION_3;
};

// Reads and checks the magic, the version and the rule; `header` gets the bytes
// read, up to and with the layer count.
ModelFileResult checkHeaderStart(int fd, const std::string& path, uint64_t length, Bytes& header, HeaderStart& start) {
    header.assign(std::min<uint64_t>(length, VERSION_BYTES), 0);
    if (ModelFileResult read = readExactly(fd, path, header.data(), header.size()); !read.ok()) return read;
    if (std::memcmp(header.data(), MODEL_FILE_MAGIC, std::min(header.size(), sizeof MODEL_FILE_MAGIC)) != 0)
        return failure(ModelFileStatus::BadMagic, path, "not a model file (its first bytes are not the magic)");
    if (header.size() < VERSION_BYTES)
        return failure(ModelFileStatus::WrongSize, path, std::to_string(length) + " bytes: shorter than a header");
    start.version = readU32(&header[sizeof MODEL_FILE_MAGIC]);
    if (start.version < MODEL_FILE_OLDEST_VERSION || start.version > MODEL_FILE_VERSION)
        return failure(ModelFileStatus::BadVersion, path,
                       "format version " + std::to_string(start.version) + ", this build reads " +
                           std::to_string(MODEL_FILE_OLDEST_VERSION) + " to " + std::to_string(MODEL_FILE_VERSION));
    const size_t fixed = fixedHeaderBytes(start.version);
    if (length < fixed)
        return failure(ModelFileStatus::WrongSize, path, std::to_string(length) + " bytes: shorter than a header");
    header.resize(fixed);
    if (ModelFileResult read = readExactly(fd, path, &header[VERSION_BYTES], fixed - VERSION_BYTES); !read.ok())
        return read;
    if (start.version >= 3) start.rule = readU32(&header[VERSION_BYTES]);
    return {};
}

// Reads and checks everything up to the weights against the network's own
// header; `header` gets the bytes read, for the checksum.
ModelFileResult checkHeader(int fd, const std::string& path, uint64_t length, const NeuralNetwork& net, Bytes& header,
                            HeaderStart& start) {
    if (ModelFileResult begun = checkHeaderStart(fd, path, length, header, start); !begun.ok()) return begun;
    const Bytes expected = headerOf(net, start.version, start.rule);
    const size_t fixed = fixedHeaderBytes(start.version);
    // The widths are compared only once the count matches, so a damaged count
    // never sizes a read.
    const uint32_t layerCount = readU32(&header[fixed - 4]);
    const uint32_t expectedCount = readU32(&expected[fixed - 4]);
    if (layerCount != expectedCount)
        return failure(ModelFileStatus::OtherLayerTable, path,
                       std::to_string(layerCount) + " layers, the network has " + std::to_string(expectedCount));
    if (length < expected.size())
        return failure(ModelFileStatus::WrongSize, path, std::to_string(length) + " bytes: shorter than its header");
    header.resize(expected.size());
    if (ModelFileResult read = readExactly(fd, path, &header[fixed], expected.size() - fixed); !read.ok()) return read;
    const size_t countAt = expected.size() - 8;
    if (std::memcmp(&header[fixed], &expected[fixed], countAt - fixed) != 0) {
        std::vector<int32_t> widths(layerCount);
        for (uint32_t l = 0; l < layerCount; ++l) widths[l] = static_cast<int32_t>(readU32(&header[fixed + 4 * l]));
        return failure(ModelFileStatus::OtherLayerTable, path, "layer table " + layerTableText(widths));
    }
    if (readU64(&header[countAt]) != readU64(&expected[countAt]))
        return failure(ModelFileStatus::OtherParameterCount, path,
                       std::to_string(readU64(&header[countAt])) + " parameters, its layer table has " +
                           std::to_string(readU64(&expected[countAt])));
    return {};
}

// The parameters and the calibration record of a file whose header was checked.
struct FileBody {
    std::vector<float> weights;
    std::vector<float> biases;
    unsigned char calibration[MODEL_FILE_CALIBRATION_BYTES] = {};
    size_t calibrationBytes = 0;
};

// Reads the rest and checks its size (before anything is allocated), checksum and numbers.
ModelFileResult readBody(int fd, const std::string& path, uint64_t length, const Bytes& header, uint32_t version,
                         const NeuralNetwork& net, FileBody& body) {
    const size_t weightBytes = net.hostWeights().size() * sizeof(float);
    const size_t biasBytes = net.hostBiases().size() * sizeof(float);
    body.calibrationBytes = version >= 2 ? MODEL_FILE_CALIBRATION_BYTES : 0;
    const uint64_t expectedLength = header.size() + weightBytes + biasBytes + body.calibrationBytes + CRC_BYTES;
    if (length != expectedLength)
        return failure(ModelFileStatus::WrongSize, path,
                       std::to_string(length) + " bytes, expected " + std::to_string(expectedLength));
    body.weights.resize(net.hostWeights().size());
    body.biases.resize(net.hostBiases().size());
    unsigned char stored[CRC_BYTES];
    for (const auto& [data, size] : {std::pair<void*, size_t>{body.weights.data(), weightBytes},
                                     {body.biases.data(), biasBytes},
                                     {body.calibration, body.calibrationBytes},
                                     {stored, CRC_BYTES}}) {
        if (ModelFileResult read = readExactly(fd, path, data, size); !read.ok()) return read;
    }
    uint32_t crc = crcOf(0, header.data(), header.size());
    crc = crcOf(crc, body.weights.data(), weightBytes);
    crc = crcOf(crc, body.biases.data(), biasBytes);
    crc = crcOf(crc, body.calibration, body.calibrationBytes);
    if (crc != readU32(stored))
        return failure(ModelFileStatus::BadChecksum, path,
                       "CRC-32 " + hex(crc) + " of the content, " + hex(readU32(stored)) + " stored: a damaged byte");
    return nonFinite(path, body.weights, body.biases);
}

}  // namespace

ModelFileResult saveModelFile(const ModelRecord& model, const std::string& path, const AtomicWriteFault& fault) {
    NeuralNetwork& net = model.network();
    // A copy taken under the pass lock: a training step or a path switch on
    // another thread cannot change the parameters while they are written.
    const NeuralNetwork::ParameterCopy params = net.copyParameters();
    if (ModelFileResult refused = nonFinite(path, params.weights, params.biases); !refused.ok()) return refused;
    // Parameters another rule trained, loaded knowingly and not trained since, keep saying so.
    const uint32_t rule = model.learningRuleOf(params.version);
    const Bytes header = headerOf(net, MODEL_FILE_VERSION, rule);
    const Bytes calibration = calibrationBlock(model.calibrationOf(params.version));
    const std::string_view content[] = {bytesOf(header), bytesOf(params.weights), bytesOf(params.biases),
                                        bytesOf(calibration)};
    uint32_t crc = 0;
    for (const std::string_view piece : content) crc = crcOf(crc, piece.data(), piece.size());
    Bytes trailer;
    appendU32(trailer, crc);
    const std::string_view pieces[] = {content[0], content[1], content[2], content[3], bytesOf(trailer)};
    AtomicWriteResult written = writeFileAtomically(path, pieces, fault);
    ModelFileResult result{written.replaced() ? ModelFileStatus::Ok : ModelFileStatus::WriteFailed,
                           std::move(written.failure), written.status};
    result.learningRule = rule;
    return result;
}

ModelFileResult loadModelFile(ModelRecord& model, const std::string& path, RuleCheck rules) {
    const NeuralNetwork& net = model.network();
    UniqueFd file;
    uint64_t length = 0;
    ModelFileResult result = openRegularFile(path, file, length);
    if (!result.ok()) return result;
    Bytes header;
    HeaderStart start;
    if (result = checkHeader(file.get(), path, length, net, header, start); !result.ok()) return result;
    FileBody body;
    if (result = readBody(file.get(), path, length, header, start.version, net, body); !result.ok()) return result;
    result.learningRule = start.rule;
    const bool otherRule = start.rule != kernel::LEARNING_RULE;
    if (otherRule && rules == RuleCheck::SameRuleOnly) {
        result = failure(ModelFileStatus::OtherLearningRule, path,
                         "trained by learning rule " + std::to_string(start.rule) + ", this build trains by " +
                             std::to_string(kernel::LEARNING_RULE));
        result.learningRule = start.rule;
        return result;
    }
    const uint64_t loaded = model.network().setParameters(body.weights, body.biases);
    model.setLearningRule(start.rule, loaded);
    // A calibration measures how this rule's network answers: another rule's says nothing of it.
    if (body.calibrationBytes > 0 && !otherRule)
        model.setCalibration(calibrationFrom(body.calibration, result.calibrationDropped), loaded);
    return result;
}

bool looksLikeModelFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char magic[sizeof MODEL_FILE_MAGIC];
    return readUpTo(file.get(), magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
           std::memcmp(magic, MODEL_FILE_MAGIC, sizeof magic) == 0;
}
