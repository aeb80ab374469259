#pragma once

#include "Korvel/core.hpp"
#include "Korvel/failure.hpp"
#include "Korvel/model_record.hpp"
#include "Korvel/files/atomic_file.hpp"

#include <cstdint>
#include <string>

// A model file holds one network's parameters; all numbers little-endian:
//   "KORVELNN"            8 bytes, magic
//   format version        uint32, MODEL_FILE_VERSION
//   learning rule         from version 3 on: uint32, the rule the parameters
//                         were trained by (kernel::LEARNING_RULE); 1 before
//   layer count L         uint32
//   layer widths          L x int32, sizes[0] .. sizes[L-1]
//   parameter count P     uint64, weights then biases
//   weights               float32, the flat layout from wOff[0]
//   biases                float32, the flat layout from bOff[0]
//   calibration           from version 2 on: uint32 1 when there is one (0
//                         and zeros when not), then its fields in order:
//                         threshold, learnedLowest, unknownHighest as float32,
//                         dialogues, learned as uint32
//   CRC-32                uint32, zlib's crc32 of every byte before it
// A version 1 file has no calibration and loads as a network without one.
inline constexpr char MODEL_FILE_MAGIC[8] = {'K', 'O', 'R', 'V', 'E', 'L', 'N', 'N'};
inline constexpr uint32_t MODEL_FILE_VERSION = 3;
inline constexpr uint32_t MODEL_FILE_OLDEST_VERSION = 1;
inline constexpr size_t MODEL_FILE_CALIBRATION_BYTES = 24;
// The rule every file before version 3 was trained by.
inline constexpr uint32_t MODEL_FILE_RULE_BEFORE_VERSION_3 = 1;

// The check or step that failed, so that the studio can say it in its own words.
enum class ModelFileStatus {
    Ok,
    NotFound,             // no file of that name
    CannotOpen,           // it exists but cannot be opened for reading
    NotRegularFile,       // a folder, FIFO, device or socket: not read
    Empty,
    BadMagic,             // not a model file
    BadVersion,           // a format version this build does not read
    OtherLayerTable,      // another network's file
    OtherParameterCount,  // the header's count does not match its layer table
    WrongSize,            // truncated, or bytes after the checksum
    BadChecksum,          // a damaged byte
    NonFinite,            // a parameter is a NaN or an infinity: loaded or saved, it ruins every run
    OtherLearningRule,    // whole and sound, but trained by another learning rule: loaded only when asked to
    ReadFailed,
    WriteFailed,          // refused (see `write`), or creating, writing, syncing or renaming the new file failed
};

struct ModelFileResult {
    ModelFileStatus status = ModelFileStatus::Ok;
    // The call that failed or the check that refused, with the file; empty when Ok and durable.
    Failure failure;
    // A save's write: NotDurable when the file was saved but its folder's sync failed.
    AtomicWriteStatus write = AtomicWriteStatus::Written;
    // A load: the rule the file's parameters were trained by.
    uint32_t learningRule = 0;
    // A load: the file's calibration record did not hold up (a threshold outside
    // (0, 1], a confidence outside [0, 1], more learned dialogues than
    // dialogues), so the network was given none.
    bool calibrationDropped = false;
    bool ok() const { return status == ModelFileStatus::Ok; }
};

// Writes the network's current parameters (copied back from the device first)
// and their calibration over `path` with writeFileAtomically, which `fault` is
// handed to (for tests). On a failure before the rename the previous file stays
// as it was and the temporary one is removed. Parameters that are not all
// finite are not saved. During a run it saves the parameters of one step.
ModelFileResult saveModelFile(const ModelRecord& model, const std::string& path, const AtomicWriteFault& fault = {});

// Which learning rules a load takes.
enum class RuleCheck {
    SameRuleOnly,  // a file of another rule is refused with OtherLearningRule
    AnyRule,       // the user took it knowingly: it loads, without its calibration
};

// Checks the file whole (type, magic, version, layer table against the
// network's, the size against the file's real length before reading the
// parameters, the CRC-32, every parameter finite, the learning rule) and only
// then replaces the network's parameters, on the device as well, and its
// calibration. Any failed check leaves the model untouched.
ModelFileResult loadModelFile(ModelRecord& model, const std::string& path, RuleCheck rules = RuleCheck::SameRuleOnly);

// Whether the file's first bytes are a model file's magic (a quick look, for
// asking before another kind of file is replaced); false when it cannot be read.
bool looksLikeModelFile(const std::string& path);
