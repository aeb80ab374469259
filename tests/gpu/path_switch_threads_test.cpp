// Switching the compute path while another thread trains: the switch swaps the
// layer table and the host arrays under the pass lock, so every read of them
// by a step or a run must be under it too. Run again under ThreadSanitizer.
#include "support/network_fixtures.hpp"
#include "support/two_dialogues.hpp"
#include "support/wait_until.hpp"

#include "Korvel/token/token.hpp"
#include "app/net_input.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const std::vector<int32_t> WIDTHS = {MAX_CONTEXT * EMBED_DIM, 16, MAX_VOCAB};
constexpr int SWITCHES = 4;

}  // namespace

TEST(PathSwitchDuringTraining, StepsAndRunsTakeTurnsWithTheSwitch) {
    const int device = firstListedDevice();
    if (device == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const std::unique_ptr<NeuralNetwork> net = freshNetwork(WIDTHS, false);

    // Single steps, then whole runs, each with the path switched under it.
    for (const bool wholeRuns : {false, true}) {
        SCOPED_TRACE(wholeRuns ? "trainOnSequence" : "train");
        std::atomic<int> progress{0};
        RunOutcome outcome{};
        std::jthread trainer([&](std::stop_token stop) {
            if (!wholeRuns) {
                const std::vector<double> input = randomVector(WIDTHS.front(), 1e-3, 1);
                const std::vector<double> target = oneHot(WIDTHS.back(), 5);
                while (!stop.stop_requested()) {
                    net->train(input, target, 0.01);
                    ++progress;
                }
                return;
            }
            outcome = net->trainOnSequence(tok, emb, TWO_DIALOGUES, 100000, 0.01, buildNetInput,
                                           [&](const TrainStatus&) { ++progress; }, stop);
        });
        for (int k = 0; k < SWITCHES; ++k) {
            const int before = progress.load();
            ASSERT_TRUE(waitUntil([&] { return progress.load() > before; })) << "no progress after switch " << k;
            EXPECT_EQ(failureText(net->switchPath(k % 2 == 0 ? device : HOST_PATH)), "");
        }
        trainer.request_stop();
        trainer.join();
        if (wholeRuns) {
            EXPECT_EQ(outcome.end, RunEnd::Stopped);
        }
        EXPECT_EQ(net->currentPath(), HOST_PATH);
    }
}
