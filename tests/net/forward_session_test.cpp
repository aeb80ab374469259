// A chat reply's passes during a training run on another thread: one forward
// session waits for the step in flight, and no step of the run gets in between
// its passes.
#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "support/repeated_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t INPUT_WIDTH = 256;
constexpr int PASSES = 40;  // a reply's worth, with a pause between them

TEST(ForwardSession, ARunMakesAtMostOneStepWhileASessionOfManyPassesIsOpen) {
    const LayerStructure_t layers[] = {{INPUT_WIDTH, SIGMOID}, {64, SIGMOID}, {MAX_VOCAB, SIGMOID}};
    NeuralNetwork net(layers, 3, false);
    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    // Counted as each step's input is built, that is before the step asks for the lock.
    std::atomic<int64_t> stepsBegun{0};
    const InputBuilder countingBuilder = [&](const std::vector<int32_t>& context, const Embedder&) {
        ++stepsBegun;
        return std::vector<double>(INPUT_WIDTH, 1e-3 * static_cast<double>(context.size() % 7));
    };
    std::atomic<bool> runEnded{false};
    // The run takes the jthread's own token, so that a failed assertion stops it on the way out.
    std::jthread run([&](std::stop_token stop) {
        net.trainOnSequence(tok, emb, repeated("[AI][EOS]", 200), 1000, 0.01, countingBuilder, {}, stop);
        runEnded = true;
    });
    while (stepsBegun < 20) std::this_thread::yield();

    int64_t begunDuringSession = 0;
    {
        // Read once the session holds the network: read before, it would count
        // every step that begins while this thread waits for a CPU on a busy machine.
        NeuralNetwork::ForwardSession session = net.beginForwardSession();
        const int64_t before = stepsBegun;
        for (int pass = 0; pass < PASSES; ++pass) {
            ASSERT_EQ(session.feedForward(std::vector<double>(INPUT_WIDTH, 0.0)).size(), size_t{MAX_VOCAB});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        begunDuringSession = stepsBegun - before;
    }
    // Without the session every pause would let at least one step in.
    EXPECT_LE(begunDuringSession, 1) << "steps of the run got in between the session's passes";
    const int64_t afterSession = stepsBegun;
    while (stepsBegun < afterSession + 5 && !runEnded) std::this_thread::yield();
    EXPECT_FALSE(runEnded) << "the run was over before the session: nothing was shown";
    run.request_stop();
}

}  // namespace
