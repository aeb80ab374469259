#include "studio/status_line.hpp"

#include "studio/status_text.hpp"
#include "studio/texts.hpp"

#include <algorithm>

std::string loadStatus(const DatasetLoad& load, const char* fileName) {
    switch (load.result) {
    case LoadResult::Loaded: return formatted(texts::LOADED, load.bytes, fileName);
    case LoadResult::Cut: return formatted(texts::LOADED_CUT, load.bytes, fileName);
    case LoadResult::NotFound: return formatted(texts::FILE_NOT_FOUND, fileName);
    case LoadResult::NotRegularFile: return formatted(texts::NOT_REGULAR_FILE, fileName);
    case LoadResult::ReadError: break;
    }
    return formatted(texts::READ_ERROR, load.error.c_str());
}

std::string saveStatus(const std::string& error, size_t bytes, const char* fileName) {
    if (!error.empty()) return formatted(texts::SAVE_FAILED, error.c_str());
    return formatted(texts::SAVED, bytes, fileName);
}

std::string runStartStatus(int32_t epochs, double lr) { return formatted(texts::RUN_STARTED, epochs, lr); }

std::string runEndStatus(const RunOutcome& outcome, int32_t epochs, int64_t stepsPerEpoch) {
    const std::string duration = formatDuration(outcome.seconds);
    // The epoch of the last step made; a stop before the first step is in the first.
    const int64_t lastStep = std::max<int64_t>(outcome.steps - 1, 0);
    const auto epoch = static_cast<int32_t>(lastStep / std::max<int64_t>(stepsPerEpoch, 1) + 1);
    switch (outcome.end) {
    case RunEnd::Finished: return formatted(texts::RUN_FINISHED, duration.c_str());
    case RunEnd::Stopped:
        return formatted(texts::RUN_STOPPED, duration.c_str(), epoch, epochs, static_cast<long long>(outcome.steps),
                         static_cast<long long>(epochs * stepsPerEpoch));
    case RunEnd::Diverged: return texts::RUN_DIVERGED;
    case RunEnd::NothingToLearn: break;
    }
    return nothingToLearnStatus(0);
}

std::string runFailedStatus(const char* error) { return formatted(texts::RUN_FAILED, error); }

std::string nothingToLearnStatus(size_t tokens) {
    return tokens == 1 ? texts::ONE_VOCABULARY_WORD : texts::NO_VOCABULARY_WORDS;
}
