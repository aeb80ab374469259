#include "app/learned_check.hpp"

#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include "Korvel/training/sliding_context.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr size_t ALTERED_MESSAGES = 16;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Byte offsets where the characters of a UTF-8 text begin.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if (startsCharacter(text[i])) starts.push_back(i);
    return starts;
}

// The message with its middle character dropped.
std::string droppedLetter(const std::string& message) {
    const std::vector<size_t> starts = characterStarts(message);
    if (starts.size() < 3) return "";
    const size_t k = starts.size() / 2;
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : message.size();
    return message.substr(0, starts[k]) + message.substr(end);
}

// The first half of one message and the second half of another.
std::string joined(const std::string& first, const std::string& second) {
    const std::vector<size_t> a = characterStarts(first), b = characterStarts(second);
    if (a.size() < 2 || b.size() < 2) return "";
    return first.substr(0, a[a.size() / 2]) + second.substr(b[b.size() / 2]);
}

// The confidence of the greedy reply to a prompt, as the chat computes it.
double greedyReplyConfidence(const std::vector<int32_t>& prompt, const Embedder& emb, NeuralNetwork& nn,
                             int64_t& passes) {
    const DecodedReply reply =
        decodeReply(prompt, [&](const std::vector<int32_t>& ctx) { return nn.feedForward(buildNetInput(ctx, emb)); });
    passes += static_cast<int64_t>(reply.picks.size());
    return replyConfidence(reply.picks);
}

// Whether a calibration can make any reply confident.
bool learnedEnough(const LearnedCheck& check) {
    return learnedEnoughToBeSure(static_cast<uint32_t>(check.learned), static_cast<uint32_t>(check.dialogues));
}

}  // namespace

std::vector<TextDialogue> dialoguesOf(const std::string& text, const Tokenizer& tok) {
    const std::vector<int32_t> user = tok.textToTokens("[USER]"), ai = tok.textToTokens("[AI]");
    const std::vector<int32_t> eos = tok.textToTokens("[EOS]");
    std::vector<TextDialogue> dialogues;
    std::istringstream lines(text);
    size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const size_t aiAt = line.find("[AI]");
        if (!line.starts_with("[USER]") || aiAt == std::string::npos) continue;
        const std::vector<int32_t> ids = tok.textToTokens(line);
        const auto aiId = std::find(ids.begin(), ids.end(), ai.front());
        const auto eosId = std::find(aiId, ids.end(), eos.front());
        if (ids.front() != user.front() || aiId == ids.end() || eosId == ids.end()) continue;
        TextDialogue d;
        d.line = number;
        d.message = line.substr(6, aiAt - 6);
        d.prompt.assign(ids.begin(), aiId + 1);
        d.reply.assign(aiId + 1, eosId + 1);
        dialogues.push_back(std::move(d));
    }
    return dialogues;
}

int learnableDialogues(const std::vector<TextDialogue>& dialogues) {
    std::map<std::vector<int32_t>, std::map<std::vector<int32_t>, int>> repliesByPrompt;
    for (const TextDialogue& d : dialogues) ++repliesByPrompt[d.prompt][d.reply];
    int learnable = 0;
    for (const auto& [prompt, replies] : repliesByPrompt) {
        int most = 0;
        for (const auto& [reply, copies] : replies) most = std::max(most, copies);
        learnable += most;
    }
    return learnable;
}

LearnedCheck checkLearnedDialogues(const std::string& text, const Tokenizer& tok, const Embedder& emb,
                                   NeuralNetwork& nn, std::stop_token stop, const CheckProgress& onProgress) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TextDialogue> dialogues = dialoguesOf(text, tok);
    LearnedCheck check;
    check.dialogues = static_cast<int>(dialogues.size());
    for (const TextDialogue& d : dialogues) {
        if (stop.stop_requested()) break;
        SlidingContext context = SlidingContext::startingWith(d.prompt);
        bool learned = true;
        std::vector<TokenPick> picks;  // the chat's own passes while the reply is right
        for (const int32_t next : d.reply) {
            const TokenPick pick = rankNextToken(nn.feedForward(buildNetInput(context.tokens(), emb)));
            ++check.passes;
            if (pick.id != next) {
                learned = false;
                break;
            }
            picks.push_back(pick);
            context.append(next);
        }
        ++check.checked;
        if (learned) {
            ++check.learned;
            check.learnedLowest = std::min(check.learnedLowest, replyConfidence(picks));
        } else {
            check.notLearned.push_back({d.line, d.message});
        }
        if (onProgress) onProgress(check.checked, check.dialogues);
    }
    check.seconds = secondsSince(start);
    return check;
}

std::vector<std::string> alteredMessages(const std::vector<TextDialogue>& dialogues, const Tokenizer& tok,
                                         size_t count) {
    // Compared as the network sees them: the tokenizer drops what no word
    // begins with, so "Приивет" is "Привет" to the network.
    std::set<std::vector<int32_t>> known;
    for (const TextDialogue& d : dialogues) known.insert(tok.textToTokens(d.message));
    std::vector<std::string> altered;
    if (dialogues.empty()) return altered;
    // Spread over the whole text, a dropped letter and a join in turn.
    const size_t n = dialogues.size();
    for (size_t k = 0; k < 2 * n && altered.size() < count; ++k) {
        const size_t i = (k / 2 * 7919 + k % 2 * (n / 2)) % n;
        const std::string candidate = k % 2 == 0 ? droppedLetter(dialogues[i].message)
                                                 : joined(dialogues[i].message, dialogues[(i + n / 3 + 1) % n].message);
        if (candidate.empty() || !known.insert(tok.textToTokens(candidate)).second) continue;
        altered.push_back(candidate);
    }
    return altered;
}

ReplyCalibration calibrationOf(const LearnedCheck& check, const std::vector<double>& altered) {
    ReplyCalibration c;
    c.dialogues = static_cast<uint32_t>(check.dialogues);
    c.learned = static_cast<uint32_t>(check.learned);
    const double unknownHighest = altered.empty() ? 0.0 : *std::max_element(altered.begin(), altered.end());
    c.unknownHighest = static_cast<float>(unknownHighest);
    if (check.learned > 0) c.learnedLowest = static_cast<float>(check.learnedLowest);
    // The counts make such a network sure of nothing (isConfidentReply); the
    // threshold stays within the (0, 1] that a model file takes back.
    if (!learnedEnough(check)) {
        c.threshold = 1.0f;
        return c;
    }
    const double low = check.learnedLowest;
    // 5% under the lowest learned reply, far more than another summation
    // order moves it; up to 1% under it when the altered messages come closer.
    // A learned message is always confident in the chat, however high an
    // altered message scores: the threshold stays under the lowest learned reply.
    const double threshold = std::max(0.95 * low, std::min(0.99 * low, (low + unknownHighest) / 2.0));
    c.threshold = static_cast<float>(threshold);
    return c;
}

LearnedCheck checkAndCalibrate(const std::string& text, const Tokenizer& tok, const Embedder& emb,
                               ModelRecord& model, std::stop_token stop, const CheckProgress& onProgress) {
    const auto start = std::chrono::steady_clock::now();
    NeuralNetwork& nn = model.network();
    // A step between here and the end changes the version, and the
    // calibration kept below then counts for nothing.
    const uint64_t measuredOn = nn.parameterVersion();
    LearnedCheck check = checkLearnedDialogues(text, tok, emb, nn, stop, onProgress);
    // A text without a dialogue measures nothing, and the network is sure of
    // nothing: no calibration, which a model file keeps as none.
    if (!check.complete() || check.dialogues == 0) {
        model.setCalibration(std::nullopt, measuredOn);
        return check;
    }
    std::vector<double> altered;
    if (learnedEnough(check)) {
        const std::vector<TextDialogue> dialogues = dialoguesOf(text, tok);
        for (const std::string& message : alteredMessages(dialogues, tok, ALTERED_MESSAGES)) {
            if (stop.stop_requested()) {
                model.setCalibration(std::nullopt, measuredOn);
                return check;
            }
            altered.push_back(greedyReplyConfidence(tok.textToTokens("[USER]" + message + "[AI]"), emb, nn, check.passes));
        }
    }
    model.setCalibration(calibrationOf(check, altered), measuredOn);
    check.seconds = secondsSince(start);
    return check;
}
