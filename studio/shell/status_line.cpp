/*
 * Turns the results of loading, saving and training into the sentences shown to the user. Most
 * functions pick a text by the result's enum and fill in its figures, and they keep no state
 * between calls. Failures take two ways: failureReason boils the error codes down to a short
 * reason for the sentence, while loadStatus and saveStatus also send the full description to
 * stderr through reportFailure. The run functions build on each other, untilLearnedStatus falling
 * back to runEndStatus when no dialogues were counted.
 */
#include "studio/shell/status_line.hpp"

#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

struct SystemError {
    int number;
    const char* reason;
};

// Searched by errno value from the top. Several numbers share a text where the user needs no
// distinction, as EACCES and EPERM do.
constexpr SystemError SYSTEM_ERRORS[] = {
    {ENOENT, texts::SYS_NOT_FOUND},      {EACCES, texts::SYS_NO_PERMISSION}, {EPERM, texts::SYS_NO_PERMISSION},
    {ENOSPC, texts::SYS_NO_SPACE},       {EDQUOT, texts::SYS_QUOTA},         {EROFS, texts::SYS_READ_ONLY},
    {ENAMETOOLONG, texts::SYS_NAME_TOO_LONG}, {ENOTDIR, texts::SYS_NOT_A_FOLDER}, {EISDIR, texts::SYS_IS_A_FOLDER},
    {EEXIST, texts::SYS_EXISTS},         {ELOOP, texts::SYS_LINK_LOOP},      {EMFILE, texts::SYS_TOO_MANY_FILES},
    {ENFILE, texts::SYS_TOO_MANY_FILES}, {EIO, texts::SYS_IO_ERROR},         {ENOMEM, texts::SYS_NO_MEMORY},
    {EBUSY, texts::SYS_BUSY},            {ETXTBSY, texts::SYS_BUSY},         {EXDEV, texts::SYS_OTHER_DISK},
    {EINVAL, texts::SYS_INVALID},
};

// VkResult codes of running out of memory: VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY.
constexpr int32_t VK_OUT_OF_HOST_MEMORY = -1;
constexpr int32_t VK_OUT_OF_DEVICE_MEMORY = -2;

}  // namespace

// The first code that is set decides. A nonzero errno value ends the search even when the table
// lacks it, so vkResult is read only when error is 0. For example, error 0 with vkResult -2 gives
// the out-of-memory text, and any other nonzero vkResult except -1 gives the general device text.
std::string failureReason(const Failure& failure) {
    if (failure.error != 0) {
        for (const SystemError& e : SYSTEM_ERRORS)
            if (e.number == failure.error) return e.reason;
        return texts::SYS_OTHER;
    }
    if (failure.vkResult == VK_OUT_OF_HOST_MEMORY || failure.vkResult == VK_OUT_OF_DEVICE_MEMORY)
        return texts::SYS_NO_MEMORY;
    if (failure.vkResult != 0) return texts::SYS_DEVICE;
    // With both codes zero, the name of the call is the only sign left that memory ran out.
    if (failure.call == "std::bad_alloc") return texts::SYS_NO_MEMORY;
    return texts::SYS_OTHER;
}

void reportFailure(const Failure& failure) { std::fprintf(stderr, "TaVi Studio: %s\n", failure.describe().c_str()); }

// There is no default label, so a compiler can warn when an encoding is added without a name here.
static const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8: break;
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    case TextEncoding::Windows1251: return "Windows-1251";
    }
    return "UTF-8";
}

// A converted or mended text says so after what the load did.
static std::string loaded(const DatasetLoad& load, std::string text) {
    if (load.encoding != TextEncoding::Utf8) text += formatted(texts::CONVERTED_FROM, encodingName(load.encoding));
    if (load.replacedBytes > 0) text += formatted(texts::BYTES_REPLACED, load.replacedBytes);
    return text;
}

// Lists what sets the editor's text apart from the file, the parts joined by commas. The result is
// empty when the text was neither cut, converted nor mended, so a caller can test it for
// emptiness.
std::string loadShortfall(const DatasetLoad& load) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (load.result == LoadResult::Cut)
        add(formatted(texts::SHORTFALL_CUT, load.bytes, static_cast<unsigned long long>(load.fileBytes)));
    if (load.result == LoadResult::CutAtZeroByte) add(formatted(texts::SHORTFALL_ZERO_BYTE, load.zeroByteAt));
    if (load.encoding != TextEncoding::Utf8) add(formatted(texts::SHORTFALL_CONVERTED, encodingName(load.encoding)));
    if (load.replacedBytes > 0) add(formatted(texts::SHORTFALL_REPLACED, load.replacedBytes));
    return text;
}

// Meant for a load whose result is Binary. A recognised kind gets its own advice; otherwise the
// position of the zero byte is given as the evidence.
static std::string binaryStatus(const DatasetLoad& load, const char* fileName) {
    switch (load.binary) {
    case BinaryKind::ModelFile: return formatted(texts::MODEL_FILE_AS_TEXT, fileName);
    case BinaryKind::Executable: return formatted(texts::EXECUTABLE_FILE, fileName);
    case BinaryKind::Utf16WithoutMark: return formatted(texts::UTF16_WITHOUT_MARK, fileName);
    case BinaryKind::ZeroByte:
    case BinaryKind::None: break;
    }
    return formatted(texts::BINARY_FILE, fileName, load.zeroByteAt);
}

// Only the three results that put text in the editor pass through loaded, which appends the notes
// on conversion and replaced bytes. ReadError alone leaves the switch, and so it alone is also
// written to stderr.
std::string loadStatus(const DatasetLoad& load, const char* fileName) {
    switch (load.result) {
    case LoadResult::Loaded: return loaded(load, formatted(texts::LOADED, load.bytes, fileName));
    case LoadResult::Cut: return loaded(load, formatted(texts::LOADED_CUT, load.bytes, fileName));
    case LoadResult::CutAtZeroByte:
        return loaded(load, formatted(texts::LOADED_CUT_AT_ZERO, load.bytes, fileName, load.zeroByteAt));
    case LoadResult::Binary: return binaryStatus(load, fileName);
    case LoadResult::NotText: return formatted(texts::UNKNOWN_ENCODING, fileName);
    case LoadResult::NotFound: return formatted(texts::FILE_NOT_FOUND, fileName);
    case LoadResult::NotRegularFile: return formatted(texts::NOT_REGULAR_FILE, fileName);
    case LoadResult::ReadError: break;
    }
    reportFailure(load.failure);
    return formatted(texts::READ_ERROR, fileName, failureReason(load.failure).c_str());
}

// Null means that the status is no refusal: the file was written, or the reason lies in the
// failure's error codes. Callers must test for it before using the text.
const char* writeRefusalReason(AtomicWriteStatus status) {
    switch (status) {
    case AtomicWriteStatus::Written:
    case AtomicWriteStatus::NotDurable:
    case AtomicWriteStatus::Failed: break;
    case AtomicWriteStatus::BadName: return texts::BAD_FILE_NAME;
    case AtomicWriteStatus::NotAFile: return texts::TARGET_NOT_A_FILE;
    case AtomicWriteStatus::ReadOnly: return texts::TARGET_READ_ONLY;
    case AtomicWriteStatus::HardLinked: return texts::TARGET_HARD_LINKED;
    case AtomicWriteStatus::DanglingLink: return texts::DANGLING_LINK;
    }
    return nullptr;
}

std::string saveStatus(const AtomicWriteResult& written, size_t bytes, const char* fileName) {
    if (written.status == AtomicWriteStatus::Written) return formatted(texts::SAVED, bytes, fileName);
    reportFailure(written.failure);
    // A refusal is explained by its status alone. Past this line only NotDurable and Failed
    // remain, and both take their reason from the error codes.
    if (const char* refused = writeRefusalReason(written.status)) return formatted(texts::SAVE_FAILED, fileName, refused);
    const std::string reason = failureReason(written.failure);
    // Here the bytes did reach the file and only the sync is in doubt, so the text still gives
    // their number.
    if (written.status == AtomicWriteStatus::NotDurable)
        return formatted(texts::SAVED_UNSYNCED, bytes, fileName, reason.c_str());
    return formatted(texts::SAVE_FAILED, fileName, reason.c_str());
}

std::string runStartStatus(int32_t epochs, double lr) { return formatted(texts::RUN_STARTED, epochs, lr); }

// The position in last is read only for a stopped run, where it shows how far the run came.
// Diverged and NothingToLearn give no duration.
std::string runEndStatus(const RunOutcome& outcome, const TrainStatus& last) {
    const std::string duration = formatDuration(outcome.seconds);
    switch (outcome.end) {
    case RunEnd::Finished: return formatted(texts::RUN_FINISHED, duration.c_str());
    case RunEnd::Stopped:
        return formatted(texts::RUN_STOPPED, duration.c_str(), last.currentEpoch, last.totalEpochs,
                         last.currentToken, last.totalTokens);
    case RunEnd::Diverged: return texts::RUN_DIVERGED;
    case RunEnd::NothingToLearn: break;
    }
    return texts::NO_VOCABULARY_WORDS;
}

std::string runFailedStatus(const Failure& failure) {
    return formatted(texts::RUN_FAILED, failureReason(failure).c_str());
}

// The genitive after "после": 1, 21, 31 ... эпохи, every other count эпох.
static const char* epochsAfter(int32_t epochs) {
    // 21 leaves 1 and 21, so it takes the first form; 11 and 111 also end in 1 but leave 11 in the
    // second test and take the other.
    return epochs % 10 == 1 && epochs % 100 != 11 ? texts::EPOCHS_AFTER_ONE : texts::EPOCHS_AFTER_MANY;
}

// One main sentence, for a stopped run or for any other end, is followed by up to three additions,
// each with its own condition.
std::string untilLearnedStatus(const RunResult& result) {
    const KeptBest& kept = result.kept;
    // Stopped before its first check, or a text without dialogues: a run like any other.
    if (kept.dialogues == 0) return runEndStatus(result.outcome, result.last);
    // Every dialogue was already learned at the first check. A run stopped before its first epoch
    // does not count as this, even with all of them learned.
    if (result.epochsDone == 0 && result.outcome.end == RunEnd::Finished && kept.learned == kept.dialogues)
        return formatted(texts::UNTIL_LEARNED_NOTHING_LEFT, kept.dialogues);
    const std::string duration = formatDuration(result.outcome.seconds);
    std::string text =
        result.outcome.end == RunEnd::Stopped
            ? formatted(texts::UNTIL_LEARNED_STOPPED, result.epochsDone, epochsAfter(result.epochsDone),
                        duration.c_str(), kept.learned, kept.dialogues, kept.learnedAtStart)
            : formatted(texts::UNTIL_LEARNED_FINISHED, kept.learned, kept.dialogues, result.epochsDone,
                        epochsAfter(result.epochsDone), duration.c_str(), kept.learnedAtStart);
    if (kept.epochsUndone > 0) text += formatted(texts::UNTIL_LEARNED_UNDONE, kept.epochsUndone, kept.lrAtEnd);
    // With 40 epochs done and epoch 35 kept, this adds the 35; when the last epoch is the kept one
    // there is nothing to add.
    if (kept.epoch != result.epochsDone) text += formatted(texts::UNTIL_LEARNED_KEPT_EPOCH, kept.epoch);
    // Tells the user that more training would not help: with 18 learned, 18 learnable and 20
    // dialogues it is added, with 17 learned it is not.
    if (kept.learned == kept.learnable && kept.learnable < kept.dialogues)
        text += formatted(texts::UNTIL_LEARNED_AT_MOST, kept.learnable, kept.dialogues);
    return text;
}

// Ids below this are the dialogue markers: [EOS], [SYS], [USER], [AI].
static constexpr int32_t FIRST_WORD_ID = 4;

// A blank between markers gives the network nothing to say, like the markers themselves.
static bool isWord(int32_t id, const Tokenizer& tok) {
    // Markers are ruled out by id, since their text is not blank and would pass the test below.
    if (id < FIRST_WORD_ID) return false;
    const std::string word = tok.getWord(id);
    return word.find_first_not_of(" \t\r\n") != std::string::npos;
}

// An empty string means that there is something to learn: at least two ids, one of them a word.
// The order of the tests matters, because none_of is also true for an empty list and would report
// markers where there are no ids.
std::string nothingToLearnStatus(const std::vector<int32_t>& tokens, const Tokenizer& tok) {
    if (tokens.empty()) return texts::NO_VOCABULARY_WORDS;
    // A next-token network learns from pairs, and a single id has no successor, whether it is a
    // word or a marker.
    if (tokens.size() == 1) return texts::ONE_VOCABULARY_WORD;
    if (std::none_of(tokens.begin(), tokens.end(), [&](int32_t id) { return isWord(id, tok); }))
        return texts::ONLY_MARKERS;
    return "";
}
