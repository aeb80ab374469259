// reply_confidence: how well measures of a reply's confidence tell the
// messages a network learned from the ones it did not. Trains the studio's
// network on the host path with the sliders' defaults on a dataset, then
// answers the dataset's own messages and a file of unseen and misspelt ones,
// and prints for every measure both distributions and the margin between them.
//
// Usage: reply_confidence DATASET UNKNOWN_MESSAGES
//   DATASET           lines of "[USER]message[AI]reply[EOS]"
//   UNKNOWN_MESSAGES  one message per line
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Measure {
    const char* name;
    std::function<double(const std::vector<TokenPick>&)> of;
};

double meanOf(const std::vector<TokenPick>& picks, const std::function<double(const TokenPick&)>& value) {
    double sum = 0.0;
    for (const TokenPick& pick : picks) sum += value(pick);
    return sum / static_cast<double>(picks.size());
}

double lowestOf(const std::vector<TokenPick>& picks, const std::function<double(const TokenPick&)>& value) {
    double lowest = 1.0;
    for (const TokenPick& pick : picks) lowest = std::min(lowest, value(pick));
    return lowest;
}

// The candidates, the chat's own (replyConfidence) first.
const std::vector<Measure>& measures() {
    static const std::vector<Measure> all = {
        {"lowest", replyConfidence},
        {"mean", [](const auto& p) { return meanOf(p, [](const TokenPick& t) { return t.score; }); }},
        {"lowgap", [](const auto& p) { return lowestOf(p, pickMargin); }},
        {"first", [](const auto& p) { return p.front().score; }},
        {"geomean",
         [](const auto& p) {
             return std::exp(meanOf(p, [](const TokenPick& t) { return std::log(std::max(t.score, 1e-12)); }));
         }},
        {"meangap", [](const auto& p) { return meanOf(p, pickMargin); }},
    };
    return all;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The message of "[USER]message[AI]reply[EOS]".
std::string messageOf(const std::string& dialogue) {
    const std::string user = "[USER]";
    const size_t ai = dialogue.find("[AI]");
    if (!dialogue.starts_with(user) || ai == std::string::npos)
        throw std::runtime_error("not a dialogue line: " + dialogue);
    return dialogue.substr(user.size(), ai - user.size());
}

struct Answer {
    std::string message;
    std::string reply;
    std::vector<double> values;  // one per measure
};

std::vector<Answer> answerAll(const std::vector<std::string>& messages, const Tokenizer& tok, const Embedder& emb,
                              NeuralNetwork& nn) {
    std::vector<Answer> answers;
    for (const std::string& message : messages) {
        const DecodedReply decoded = decodeReply(tok.textToTokens("[USER]" + message + "[AI]"),
                                                 [&](const std::vector<int32_t>& ctx) {
                                                     return nn.feedForward(buildNetInput(ctx, emb));
                                                 });
        Answer answer{message, "", {}};
        for (const int32_t id : decoded.ids) answer.reply += tok.getWord(id);
        for (const Measure& m : measures()) answer.values.push_back(m.of(decoded.picks));
        answers.push_back(answer);
    }
    return answers;
}

// The reply on one line of the table: line breaks shown as "\n", cut after
// about 60 bytes, never inside a UTF-8 character.
std::string shown(const std::string& reply) {
    std::string line;
    for (const char c : reply) {
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (startsCharacter && line.size() >= 60) return line + "...";
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

void printTable(const char* title, const std::vector<Answer>& answers) {
    std::printf("\n%s\n", title);
    for (const Measure& m : measures()) std::printf("%8s", m.name);
    std::printf("  message -> reply\n");
    for (const Answer& a : answers) {
        for (const double v : a.values) std::printf("%8.3f", v);
        std::printf("  %s -> %s\n", a.message.c_str(), shown(a.reply).c_str());
    }
}

double extreme(const std::vector<Answer>& answers, size_t measure, bool highest) {
    double value = highest ? -INFINITY : INFINITY;
    for (const Answer& a : answers)
        value = highest ? std::max(value, a.values[measure]) : std::min(value, a.values[measure]);
    return value;
}

// A measure separates when every known message scores above every unknown one;
// its margin is the lowest known value less the highest unknown one.
void printSeparation(const std::vector<Answer>& known, const std::vector<Answer>& unknown) {
    std::printf("\n%8s %10s %10s %10s %10s %10s\n", "measure", "known min", "known max", "unkn min", "unkn max",
                "margin");
    for (size_t m = 0; m < measures().size(); ++m) {
        const double knownMin = extreme(known, m, false);
        const double unknownMax = extreme(unknown, m, true);
        std::printf("%8s %10.3f %10.3f %10.3f %10.3f %10.3f\n", measures()[m].name, knownMin, extreme(known, m, true),
                    extreme(unknown, m, false), unknownMax, knownMin - unknownMax);
    }
    std::printf("\nthe chat's measure (lowest) against CONFIDENT_REPLY = %.3f: known min - threshold = %.3f, "
                "threshold - unknown max = %.3f\n",
                CONFIDENT_REPLY, extreme(known, 0, false) - CONFIDENT_REPLY,
                CONFIDENT_REPLY - extreme(unknown, 0, true));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATASET UNKNOWN_MESSAGES\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<std::string> dialogues = readLines(argv[1]);
        std::vector<std::string> knownMessages;
        for (const std::string& line : dialogues) knownMessages.push_back(messageOf(line));
        const std::vector<std::string> unknownMessages = readLines(argv[2]);

        const Tokenizer tok;
        const Embedder emb(MAX_VOCAB, EMBED_DIM);
        NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{HOST_PATH});

        std::string dataset;
        for (const std::string& line : dialogues) dataset += line + "\n";
        // ui holds its start-up values: the sliders' defaults.
        const RunOutcome run =
            nn.trainOnSequence(tok, emb, dataset, DEFAULT_EPOCHS, static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput, {});
        std::printf("trained %d epochs at LR %.3f on %zu dialogues: %lld steps in %.1f s on %u host threads\n",
                    DEFAULT_EPOCHS, static_cast<double>(DEFAULT_LEARNING_RATE), dialogues.size(), static_cast<long long>(run.steps),
                    run.seconds, nn.hostThreadCount());

        const std::vector<Answer> known = answerAll(knownMessages, tok, emb, nn);
        const std::vector<Answer> unknown = answerAll(unknownMessages, tok, emb, nn);
        printTable("The dataset's own messages", known);
        printTable("Unseen and misspelt messages", unknown);
        printSeparation(known, unknown);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reply_confidence: %s\n", e.what());
        return 1;
    }
}
