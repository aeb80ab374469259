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

std::string runFailedStatus(const char* error) { return formatted(texts::RUN_FAILED, error); }

// Ids below this are the dialogue markers: [EOS], [SYS], [USER], [AI].
static constexpr int32_t FIRST_WORD_ID = 4;

// A blank between markers gives the network nothing to say, like the markers themselves.
static bool isWord(int32_t id, const Tokenizer& tok) {
    if (id < FIRST_WORD_ID) return false;
    const std::string word = tok.getWord(id);
    return word.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string nothingToLearnStatus(const std::vector<int32_t>& tokens, const Tokenizer& tok) {
    if (tokens.empty()) return texts::NO_VOCABULARY_WORDS;
    if (tokens.size() == 1) return texts::ONE_VOCABULARY_WORD;
    if (std::none_of(tokens.begin(), tokens.end(), [&](int32_t id) { return isWord(id, tok); }))
        return texts::ONLY_MARKERS;
    return "";
}
