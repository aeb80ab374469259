/*
 * Builds the one-line outcome of a load, a save or a training run by switching on its result and
 * filling a printf format from texts. The arguments of each call must match its format in number,
 * order and type. In the switches, cases that break share the return after the switch, which also
 * catches a value outside the enum.
 */
#include "studio/status_line.hpp"

#include "studio/status_text.hpp"
#include "studio/texts.hpp"

#include <algorithm>

static const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8: break;
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    case TextEncoding::Windows1251: return "Windows-1251";
    }
    return "UTF-8";
}

// A converted text says so after what the load did.
static std::string loaded(const DatasetLoad& load, std::string text) {
    // The note goes at the end, after the file name; UTF-8 text gets none because nothing was
    // converted.
    if (load.encoding != TextEncoding::Utf8) text += formatted(texts::CONVERTED_FROM, encodingName(load.encoding));
    return text;
}

std::string loadStatus(const DatasetLoad& load, const char* fileName) {
    switch (load.result) {
    case LoadResult::Loaded: return loaded(load, formatted(texts::LOADED, load.bytes, fileName));
    case LoadResult::Cut: return loaded(load, formatted(texts::LOADED_CUT, load.bytes, fileName));
    case LoadResult::CutAtZeroByte:
        // The argument order follows the format: size, file, then offset. The binary case below
        // has no size to report, as nothing was loaded.
        return loaded(load, formatted(texts::LOADED_CUT_AT_ZERO, load.bytes, fileName, load.zeroByteAt));
    case LoadResult::Binary: return formatted(texts::BINARY_FILE, fileName, load.zeroByteAt);
    case LoadResult::NotText: return formatted(texts::UNKNOWN_ENCODING, fileName);
    case LoadResult::NotFound: return formatted(texts::FILE_NOT_FOUND, fileName);
    case LoadResult::NotRegularFile: return formatted(texts::NOT_REGULAR_FILE, fileName);
    case LoadResult::ReadError: break;
    }
    return formatted(texts::READ_ERROR, load.error.c_str());
}

const char* writeRefusalReason(AtomicWriteStatus status) {
    switch (status) {
    case AtomicWriteStatus::Written:
    case AtomicWriteStatus::NotDurable:
    case AtomicWriteStatus::Failed: break;
    case AtomicWriteStatus::BadName: return texts::BAD_FILE_NAME;
    case AtomicWriteStatus::NotAFile: return texts::TARGET_NOT_A_FILE;
    case AtomicWriteStatus::ReadOnly: return texts::TARGET_READ_ONLY;
    case AtomicWriteStatus::DanglingLink: return texts::DANGLING_LINK;
    }
    return nullptr;
}

std::string saveStatus(const AtomicWriteResult& written, size_t bytes, const char* fileName) {
    // A refusal comes first because it has a fixed reason to put after the file name; other
    // failures carry their own message, used below.
    if (const char* reason = writeRefusalReason(written.status))
        return formatted(texts::SAVE_FAILED, (std::string(fileName) + ": " + reason).c_str());
    if (!written.replaced()) return formatted(texts::SAVE_FAILED, written.message.c_str());
    std::string text = formatted(texts::SAVED, bytes, fileName);
    // The file has been replaced by here, so this stays a success and the warning is appended to
    // it.
    if (written.status == AtomicWriteStatus::NotDurable) text += std::string(": ") + texts::SAVED_NOT_DURABLE;
    return text;
}

std::string runStartStatus(int32_t epochs, double lr) { return formatted(texts::RUN_STARTED, epochs, lr); }

std::string runEndStatus(const RunOutcome& outcome, int32_t epochs, int64_t stepsPerEpoch) {
    const std::string duration = formatDuration(outcome.seconds);
    // The epoch of the last step made; a stop before the first step is in the first.
    const int64_t lastStep = std::max<int64_t>(outcome.steps - 1, 0);
    // Counting from the last step made keeps a finished epoch from showing as the next: with 10
    // steps per epoch, 10 steps give 9 / 10 + 1 = 1 and 11 give 2. A stepsPerEpoch of zero is
    // raised to 1 to avoid dividing by zero.
    const auto epoch = static_cast<int32_t>(lastStep / std::max<int64_t>(stepsPerEpoch, 1) + 1);
    switch (outcome.end) {
    case RunEnd::Finished: return formatted(texts::RUN_FINISHED, duration.c_str());
    case RunEnd::Stopped:
        // The casts match %lld, since int64_t may be plain long. The planned total is multiplied
        // in 64 bits because stepsPerEpoch is.
        return formatted(texts::RUN_STOPPED, duration.c_str(), epoch, epochs, static_cast<long long>(outcome.steps),
                         static_cast<long long>(epochs * stepsPerEpoch));
    case RunEnd::Diverged: return texts::RUN_DIVERGED;
    case RunEnd::NothingToLearn: break;
    }
    return nothingToLearnStatus(0);
}

std::string runFailedStatus(const char* error) { return formatted(texts::RUN_FAILED, error); }

std::string nothingToLearnStatus(size_t tokens) {
    // Any count other than 1 gets the no-words text, so call this for fewer than two tokens.
    return tokens == 1 ? texts::ONE_VOCABULARY_WORD : texts::NO_VOCABULARY_WORDS;
}
