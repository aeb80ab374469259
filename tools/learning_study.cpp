// learning_study: how fast a learning rule teaches the studio's network a
// dataset. It trains on the host path, one epoch at a time, and after every
// epoch prints the dialogues learned (the check the studio runs at the end of
// a run), the steps per second and the seconds so far.
//
// Usage: learning_study [--epochs N] [--more N] [--lr X] [--decay F] [--rule SETTINGS] [--gpu] DATASET
//   --epochs N   the run's epochs (10, the default run)
//   --more N     then at most N epochs more, one at a time, while a dialogue is not learned
//                ("Учить дальше")
//   --lr X       the learning rate (0.01)
//   --decay F    the learning rate falls in equal steps from X in the first epoch to F X in the
//                run's last (1: a fixed rate, as the studio trains)
//   --rule       comma-separated settings of the host path's rule, the shipped rule's by default:
//                steepfn=wave|tanh|sin|tri  the steep hidden layers' activation (of steep z)
//                steep=G       the steep hidden layers' gain
//                smooth=K      the top K hidden layers are tanh(sgain z) instead
//                sgain=G       their gain
//                out=sigmoid|softmax
//                update=plain|momentum|adaptive
//                learn=K       only the top K transitions learn (0: all)
//                gains=A/B/... the step gain per transition from the top; the last stands for the rest
//                mom=M, b1=B, b2=B, eps=E   the momentum and the adaptive rule's decays
//                right=S       the output error scaled by S at a position already right
//   --gpu        train on the first Vulkan device instead, with the shipped rule
// The CPUs the process may use set the host path's threads (taskset).
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/learned_check.hpp"
#include "app/net_input.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
    int32_t epochs = DEFAULT_EPOCHS;
    int32_t more = 0;
    double lr = DEFAULT_LEARNING_RATE;
    double decayTo = 1.0;
    LearningRule rule;
    bool gpu = false;
    std::string dataset;
};

std::vector<float> gainList(const std::string& text) {
    std::vector<float> gains;
    std::istringstream in(text);
    for (std::string g; std::getline(in, g, '/');) gains.push_back(std::stof(g));
    if (gains.empty()) throw std::invalid_argument("gains: no value");
    return gains;
}

void setRule(LearningRule& r, const std::string& key, const std::string& value) {
    if (key == "steep") r.steepGain = std::stof(value);
    else if (key == "smooth") r.smoothLayers = std::stoi(value);
    else if (key == "sgain") r.smoothGain = std::stof(value);
    else if (key == "out" && value == "sigmoid") r.output = LearningRule::Output::Sigmoid;
    else if (key == "out" && value == "softmax") r.output = LearningRule::Output::Softmax;
    else if (key == "update" && value == "plain") r.update = LearningRule::Update::Plain;
    else if (key == "update" && value == "momentum") r.update = LearningRule::Update::Momentum;
    else if (key == "update" && value == "adaptive") r.update = LearningRule::Update::Adaptive;
    else if (key == "steepfn" && value == "wave") r.steep = LearningRule::Steep::Wave;
    else if (key == "steepfn" && value == "tanh") r.steep = LearningRule::Steep::Tanh;
    else if (key == "steepfn" && value == "sin") r.steep = LearningRule::Steep::Sine;
    else if (key == "steepfn" && value == "tri") r.steep = LearningRule::Steep::Triangle;
    else if (key == "right") r.rightScale = std::stof(value);
    else if (key == "learn") r.learningTransitions = std::stoi(value);
    else if (key == "gains") r.stepGains = gainList(value);
    else if (key == "mom") r.momentum = std::stof(value);
    else if (key == "b1") r.beta1 = std::stof(value);
    else if (key == "b2") r.beta2 = std::stof(value);
    else if (key == "eps") r.epsilon = std::stof(value);
    else throw std::invalid_argument("unknown rule setting " + key + "=" + value);
}

LearningRule parseRule(const std::string& text) {
    LearningRule r;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("rule setting without '=': " + item);
        setRule(r, item.substr(0, eq), item.substr(eq + 1));
    }
    return r;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--epochs" && hasValue) o.epochs = std::atoi(argv[++i]);
        else if (arg == "--more" && hasValue) o.more = std::atoi(argv[++i]);
        else if (arg == "--lr" && hasValue) o.lr = std::atof(argv[++i]);
        else if (arg == "--decay" && hasValue) o.decayTo = std::atof(argv[++i]);
        else if (arg == "--rule" && hasValue) o.rule = parseRule(argv[++i]);
        else if (arg == "--gpu") o.gpu = true;
        else if (o.dataset.empty()) o.dataset = arg;
        else throw std::invalid_argument("one dataset only: " + arg);
    }
    if (o.dataset.empty()) throw std::invalid_argument("no dataset");
    return o;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the rule's per-parameter state on the host path.
double stateMegabytes(const LearningRule& rule, const NeuralNetwork& nn) {
    if (rule.update == LearningRule::Update::Plain) return 0.0;
    const double parameters = static_cast<double>(nn.hostWeights().size() + nn.hostBiases().size());
    return parameters * 2.0 * sizeof(float) / 1e6;
}

std::unique_ptr<NeuralNetwork> makeNetwork(const Options& o) {
    std::srand(1);
    const std::vector<ComputeDevice> devices = o.gpu ? listComputeDevices() : std::vector<ComputeDevice>{};
    if (o.gpu && devices.empty()) throw std::runtime_error("no Vulkan device is listed");
    const int path = o.gpu ? static_cast<int>(devices.front().index) : HOST_PATH;
    auto nn = std::make_unique<NeuralNetwork>(STUDIO_LAYERS, STUDIO_LAYER_COUNT, NeuralNetwork::PathRequest{path});
    if (o.gpu && !nn->usesVulkan())
        throw std::runtime_error("no Vulkan device came up (run it from the build folder's run/, beside Korvel/)");
    if (!o.gpu) nn->setLearningRule(o.rule);
    return nn;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        const std::string text = readText(o.dataset);
        const Tokenizer tok;
        const Embedder emb(MAX_VOCAB, EMBED_DIM);
        auto nn = makeNetwork(o);
        std::printf("%s: %zu tokens, %u threads, state %.0f MB\n", o.dataset.c_str(), tok.textToTokens(text).size(),
                    nn->hostThreadCount(), stateMegabytes(o.rule, *nn));
        std::printf("%6s %11s %9s %9s %9s\n", "epoch", "learned", "steps/s", "train s", "check s");
        double trainSeconds = 0.0, checkSeconds = 0.0;
        for (int32_t epoch = 1; epoch <= o.epochs + o.more; ++epoch) {
            const double f = o.epochs > 1 ? std::min(1.0, (epoch - 1.0) / (o.epochs - 1.0)) : 1.0;
            const double lr = o.lr * (1.0 - (1.0 - o.decayTo) * f);
            const RunOutcome run = nn->trainOnSequence(tok, emb, text, 1, lr, buildNetInput, {});
            if (run.end == RunEnd::Diverged) throw std::runtime_error("the run diverged in epoch " + std::to_string(epoch));
            trainSeconds += run.seconds;
            const LearnedCheck check = checkLearnedDialogues(text, tok, emb, *nn);
            checkSeconds += check.seconds;
            std::printf("%6d %5d/%-5d %9.0f %9.1f %9.1f\n", epoch, check.learned, check.dialogues,
                        static_cast<double>(run.steps) / run.seconds, trainSeconds, checkSeconds);
            std::fflush(stdout);
            if (epoch >= o.epochs && check.learned == check.dialogues) break;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "learning_study: %s\n", e.what());
        return 1;
    }
}
