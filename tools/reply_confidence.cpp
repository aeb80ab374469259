// reply_confidence: whether the chat's confidence tells the messages a
// network learned from the ones it did not. For every dataset and path it
// trains the studio's network with the sliders' defaults, runs the check and
// calibration of the end of a run, answers the dataset's own messages and a
// file of unseen and misspelt ones, then does the same again after a model
// file round trip, and prints one line of the table per case.
//
// Usage: reply_confidence [--paths host,vulkan] [--epochs N] [--measures] DATASET UNKNOWN [DATASET UNKNOWN ...]
//   DATASET    lines of "[USER]message[AI]reply[EOS]"
//   UNKNOWN    one message per line
//   --paths    host (the host path), vulkan (the first listed Vulkan device); both by default
// Run it from the build folder's run/ folder: the kernel is read from Korvel/ there.
//   --measures also prints every message's confidence by the candidate measures
//   --until-learned N  after the default run, trains on one epoch and one check at a
//              time, as the studio's offer does, until every dialogue is learned or N epochs
#include "Korvel/core.hpp"
#include "Korvel/files/model_file.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One way to reduce the picks behind a single reply to one number. The position in the list
// matters as well as the name, because the first entry is the one that decides whether an answer
// counts as confident.
struct Measure {
    const char* name;
    std::function<double(const std::vector<TokenPick>&)> of;
};

// Averages a per-token value over the reply. It needs at least one pick: an empty list divides
// zero by zero and gives NaN.
double meanOf(const std::vector<TokenPick>& picks, const std::function<double(const TokenPick&)>& value) {
    double sum = 0.0;
    for (const TokenPick& pick : picks) sum += value(pick);
    return sum / static_cast<double>(picks.size());
}

// Finds the weakest token by the given value. The search starts at 1.0, so the result is never
// above 1.0, and an empty list gives exactly 1.0. Values 0.9, 0.4 and 0.7 give 0.4.
double lowestOf(const std::vector<TokenPick>& picks, const std::function<double(const TokenPick&)>& value) {
    double lowest = 1.0;
    for (const TokenPick& pick : picks) lowest = std::min(lowest, value(pick));
    return lowest;
}

// The chosen output's share of all the outputs above 0.
double shareOf(const TokenPick& pick) { return pick.positiveSum > 0.0 ? std::max(pick.score, 0.0) / pick.positiveSum : 0.0; }

// The candidates, the chat's own (replyConfidence) first.
const std::vector<Measure>& measures() {
    static const std::vector<Measure> all = {
        {"meangap", replyConfidence},
        {"lowgap", [](const auto& p) { return lowestOf(p, pickMargin); }},
        {"lowest", [](const auto& p) { return lowestOf(p, [](const TokenPick& t) { return t.score; }); }},
        {"mean", [](const auto& p) { return meanOf(p, [](const TokenPick& t) { return t.score; }); }},
        {"first", [](const auto& p) { return p.front().score; }},
        {"geomean",
         [](const auto& p) {
             return std::exp(meanOf(p, [](const TokenPick& t) { return std::log(std::max(t.score, 1e-12)); }));
         }},
        {"lowshare", [](const auto& p) { return lowestOf(p, shareOf); }},
    };
    return all;
}

// Returns the non-empty lines in file order, duplicates included. Only the line feed is stripped,
// so a carriage return before it stays part of the message.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Returns the file's bytes unchanged. Training, the check and dialoguesOf() all get this same
// string, which is what lets their line numbers be matched later.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Answer {
    std::string message;
    std::string reply;
    std::vector<int32_t> ids;  // the reply's, without its "[EOS]"
    bool confident = false;
    std::vector<double> values;  // one per measure
};

Answer answer(const std::string& message, const Tokenizer& tok, const Embedder& emb, const ModelRecord& model) {
    NeuralNetwork& nn = model.network();
    const DecodedReply decoded = decodeReply(tok.textToTokens("[USER]" + message + "[AI]"),
                                             [&](const std::vector<int32_t>& ctx) {
                                                 return nn.feedForward(buildNetInput(ctx, emb));
                                             });
    Answer a{message, "", decoded.ids, false, {}};
    for (const int32_t id : decoded.ids) a.reply += tok.getWord(id);
    for (const Measure& m : measures()) a.values.push_back(m.of(decoded.picks));
    a.confident = isConfidentReply(a.values.front(), model.calibration());
    return a;
}

// The reply on one line: line breaks shown as "\n", cut after about 60
// bytes, never inside a UTF-8 character.
std::string shown(const std::string& reply) {
    std::string line;
    for (const char c : reply) {
        // UTF-8 continuation bytes have the form 10xxxxxx. In the two-byte character C3 A9, C3
        // masks to C0 and starts a character, while A9 masks to 80 and does not.
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The length is tested only where a character starts, so the text can run slightly over: a
        // three-byte character begun at 59 bytes is finished at 62, and the cut comes before the
        // next one. A reply that ends at exactly 60 bytes gets no dots.
        if (startsCharacter && line.size() >= 60) return line + "...";
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

void printMeasures(const char* title, const std::vector<Answer>& answers) {
    std::printf("\n%s\n", title);
    for (const Measure& m : measures()) std::printf("%9s", m.name);
    std::printf("  message -> reply\n");
    for (const Answer& a : answers) {
        for (const double v : a.values) std::printf("%9.3f", v);
        std::printf("  %s -> %s\n", a.message.c_str(), shown(a.reply).c_str());
    }
}

struct Options {
    // Each entry is HOST_PATH or the index of a Vulkan device, and is handed to the network as its
    // path request.
    std::vector<int> paths;
    int32_t epochs = DEFAULT_EPOCHS;
    // The upper limit on extra epochs after the default run; zero turns the extra training off.
    int32_t untilLearned = 0;
    bool measures = false;
    std::vector<std::pair<std::string, std::string>> sets;  // dataset, unknown messages
};

// Options may stand anywhere among the files, since whatever is not recognised as an option is
// collected as a file name. Bad pairing throws, which main() turns into the usage text.
Options parse(int argc, char** argv) {
    Options o;
    bool host = true, vulkan = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--paths" && i + 1 < argc) {
            // A plain substring search, so order and separators do not matter. Giving the option
            // replaces the default of both paths.
            const std::string list = argv[++i];
            host = list.find("host") != std::string::npos;
            vulkan = list.find("vulkan") != std::string::npos;
        } else if (arg == "--epochs" && i + 1 < argc) {
            o.epochs = std::atoi(argv[++i]);
        } else if (arg == "--until-learned" && i + 1 < argc) {
            o.untilLearned = std::atoi(argv[++i]);
        } else if (arg == "--measures") {
            o.measures = true;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || files.size() % 2 != 0) throw std::invalid_argument("datasets and unknown messages come in pairs");
    // Files pair up by position: A B C D becomes (A, B) and (C, D).
    for (size_t k = 0; k < files.size(); k += 2) o.sets.emplace_back(files[k], files[k + 1]);
    if (host) o.paths.push_back(HOST_PATH);
    if (vulkan) {
        // Devices are listed only when Vulkan is wanted. Finding none is a warning rather than an
        // error, so a machine without one can still produce the host rows.
        const std::vector<ComputeDevice> devices = listComputeDevices();
        if (devices.empty()) std::fprintf(stderr, "reply_confidence: no Vulkan device listed, host path only\n");
        else o.paths.push_back(static_cast<int>(devices.front().index));
    }
    return o;
}

// One line of the table: how the network's calibration judged both kinds of
// message. An unknown message that is a misspelling of a dialogue's and gets
// that dialogue's reply is answered right: if it is judged confident, that is
// a success, not a miss.
struct Row {
    int knownConfident = 0, knownLearned = 0, unknownUnsure = 0, unknownCount = 0;
    int rightReplies = 0, rightConfident = 0, wrongConfident = 0;
    // These start at the opposite ends of the range so that the first message replaces them. With
    // no messages of a kind, its starting value stays and is what the table shows.
    double learnedLowest = 1.0, unknownHighest = 0.0;
};

std::vector<std::string> codePoints(const std::string& text) {
    std::vector<std::string> points;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || points.empty()) points.emplace_back();
        points.back() += c;
    }
    return points;
}

// Levenshtein distance in characters.
size_t editDistance(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = codePoints(a), y = codePoints(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// A misspelling is at most this many characters off its dialogue's message.
constexpr size_t MISSPELT_DISTANCE = 2;

// Whether the reply is the one of the dialogue whose message `message` misspells.
bool isItsDialoguesReply(const Answer& a, const std::vector<TextDialogue>& dialogues) {
    const TextDialogue* closest = nullptr;
    size_t best = MISSPELT_DISTANCE + 1;
    for (const TextDialogue& d : dialogues) {
        const size_t distance = editDistance(a.message, d.message);
        if (distance < best) {
            best = distance;
            closest = &d;
        }
    }
    return closest && std::equal(a.ids.begin(), a.ids.end(), closest->reply.begin(), closest->reply.end() - 1);
}

Row judge(const std::vector<std::string>& learnedMessages, const std::vector<std::string>& unknown,
          const std::vector<TextDialogue>& dialogues,
          const Tokenizer& tok, const Embedder& emb, const ModelRecord& model, bool measuresWanted,
          const char* label) {
    Row row;
    std::vector<Answer> known, other;
    for (const std::string& m : learnedMessages) {
        known.push_back(answer(m, tok, emb, model));
        row.knownConfident += known.back().confident;
        row.learnedLowest = std::min(row.learnedLowest, known.back().values.front());
        if (!known.back().confident) std::printf("    %s: learned but unsure (%.3f): %s\n", label, known.back().values.front(), m.c_str());
    }
    row.knownLearned = static_cast<int>(learnedMessages.size());
    for (const std::string& m : unknown) {
        other.push_back(answer(m, tok, emb, model));
        row.unknownUnsure += !other.back().confident;
        row.unknownHighest = std::max(row.unknownHighest, other.back().values.front());
        const bool right = isItsDialoguesReply(other.back(), dialogues);
        row.rightReplies += right;
        row.rightConfident += right && other.back().confident;
        row.wrongConfident += !right && other.back().confident;
        if (other.back().confident)
            std::printf("    %s: unknown but confident (%.3f): %s -> %s\n", label, other.back().values.front(), m.c_str(),
                        shown(other.back().reply).c_str());
    }
    row.unknownCount = static_cast<int>(unknown.size());
    if (measuresWanted) {
        printMeasures("The dataset's learned messages", known);
        printMeasures("Unseen and misspelt messages", other);
    }
    return row;
}

void printRow(const std::string& set, const char* path, const LearnedCheck& check, const ReplyCalibration& c,
              const Row& row) {
    const double threshold = c.threshold;
    std::printf("%-12s %-9s %4d/%-4d %4d/%-4d %3d/%-3d %5d %5d %5d %6.3f %6.3f %6.3f %+7.3f %+7.3f\n", set.c_str(), path,
                check.learned, check.dialogues, row.knownConfident, row.knownLearned, row.unknownUnsure, row.unknownCount,
                row.rightReplies, row.rightConfident, row.wrongConfident, threshold, row.learnedLowest,
                row.unknownHighest, row.learnedLowest - threshold, threshold - row.unknownHighest);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        const Tokenizer tok;
        const Embedder emb(MAX_VOCAB, EMBED_DIM);
        const std::filesystem::path modelFile =
            std::filesystem::temp_directory_path() / ("reply_confidence." + std::to_string(::getpid()) + ".bin");
        std::printf("%-12s %-9s %9s %9s %7s %5s %5s %5s %6s %6s %6s %7s %7s\n", "dataset", "path", "learned", "sure",
                    "unsure", "right", "r.sure", "w.sure", "thresh", "L min", "U max", "L-thr", "thr-U");
        for (const auto& [datasetPath, unknownPath] : o.sets) {
            const std::string text = readText(datasetPath);
            const std::vector<std::string> unknown = readLines(unknownPath);
            const std::string set = std::filesystem::path(datasetPath).stem().string();
            for (const int path : o.paths) {
                const char* pathName = path == HOST_PATH ? "host" : "vulkan";
                std::srand(1);
                auto nn = std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{path});
                auto model = std::make_unique<ModelRecord>(*nn);
                if (nn->usesVulkan() != (path != HOST_PATH))
                    throw std::runtime_error("the Vulkan device did not come up (run it from the build folder's run/, beside Korvel/)");
                const RunOutcome run = nn->trainOnSequence(tok, emb, text, o.epochs,
                                                           static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput, {});
                LearnedCheck check = checkAndCalibrate(text, tok, emb, *model);
                int32_t more = 0;
                while (more < o.untilLearned && check.learned < check.dialogues) {
                    nn->trainOnSequence(tok, emb, text, 1, static_cast<double>(DEFAULT_LEARNING_RATE), buildNetInput, {});
                    check = checkAndCalibrate(text, tok, emb, *model);
                    ++more;
                }
                if (o.untilLearned > 0) std::printf("  %s on %s: %d more epochs\n", set.c_str(), pathName, more);
                const ReplyCalibration c = model->calibration().value_or(ReplyCalibration{});
                std::printf("  %s on %s: %lld steps in %.1f s (%.2f s an epoch); check and calibration %.2f s, %lld passes "
                            "(%.1f%% of an epoch)\n",
                            set.c_str(), pathName, static_cast<long long>(run.steps), run.seconds,
                            run.seconds / o.epochs, check.seconds, static_cast<long long>(check.passes),
                            100.0 * check.seconds / (run.seconds / o.epochs));
                for (const NotLearned& n : check.notLearned)
                    std::printf("    not learned: line %zu: %s\n", n.line, n.message.c_str());

                // Only learned dialogues' messages are meant to be confident;
                // a message with two replies is learned once at most.
                std::set<size_t> missed;
                for (const NotLearned& n : check.notLearned) missed.insert(n.line);
                std::vector<std::string> learnedMessages;
                const std::vector<TextDialogue> dialogues = dialoguesOf(text, tok);
                for (const TextDialogue& d : dialogues)
                    if (!missed.contains(d.line)) learnedMessages.push_back(d.message);

                const Row trained = judge(learnedMessages, unknown, dialogues, tok, emb, *model, o.measures, pathName);
                printRow(set, pathName, check, c, trained);

                const ModelFileResult saved = saveModelFile(*model, modelFile.string());
                if (!saved.ok()) throw std::runtime_error(saved.failure.describe());
                model.reset();
                nn.reset();
                auto loaded = std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{path});
                ModelRecord loadedModel(*loaded);
                const ModelFileResult read = loadModelFile(loadedModel, modelFile.string());
                if (!read.ok()) throw std::runtime_error(read.failure.describe());
                std::filesystem::remove(modelFile);
                if (loadedModel.calibration() != c) throw std::runtime_error("the calibration did not survive the model file");
                const Row reloaded = judge(learnedMessages, unknown, dialogues, tok, emb, loadedModel, false, "file");
                printRow(set, (std::string(pathName) + "+file").c_str(), check, c, reloaded);
                std::fflush(stdout);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reply_confidence: %s\n", e.what());
        std::fprintf(stderr, "usage: reply_confidence [--paths host,vulkan] [--epochs N] [--measures] DATASET UNKNOWN ...\n");
        return 1;
    }
}
