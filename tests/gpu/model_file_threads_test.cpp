// Saving, loading and switching the path from threads of their own while a run
// trains and a chat replies: every pass, copy and switch takes the pass lock,
// so each saved file is one whole state of the parameters. Run again under
// ThreadSanitizer.
#include "support/network_fixtures.hpp"
#include "support/test_folder.hpp"
#include "support/two_dialogues.hpp"
#include "support/wait_until.hpp"

#include "Korvel/files/model_file.hpp"
#include "Korvel/token/token.hpp"
#include "app/net_input.hpp"
#include "app/reply_generation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<int32_t> WIDTHS = {MAX_CONTEXT * EMBED_DIM, 16, MAX_VOCAB};
constexpr int SWITCHES = 4;
constexpr int SAVES = 6;

}  // namespace

TEST(ModelFileBesideARun, SavesLoadsAndSwitchesFromOtherThreadsLeaveWholeFiles) {
    const int device = firstListedDevice();
    if (device == HOST_PATH) GTEST_SKIP() << "no usable Vulkan device";
    const Tokenizer tok;
    const Embedder emb(MAX_VOCAB, EMBED_DIM);
    const TestFolder folder("model_file_beside_a_run");
    const std::string source = (folder.path() / "source.bin").string();
    ASSERT_TRUE(saveModelFile(ModelRecord(*freshNetwork(WIDTHS, false)), source).ok());
    const std::unique_ptr<NeuralNetwork> net = freshNetwork(WIDTHS, false);
    ModelRecord model(*net);

    std::atomic<int> reports{0};
    std::jthread trainer([&](std::stop_token stop) {
        while (!stop.stop_requested())
            net->trainOnSequence(tok, emb, TWO_DIALOGUES, 1000, 0.01, buildNetInput,
                                 [&](const TrainStatus&) { ++reports; }, stop);
    });
    ASSERT_TRUE(waitUntil([&] { return reports.load() > 0; })) << "the run made no step";
    std::jthread chat([&](std::stop_token stop) {
        while (!stop.stop_requested()) generateReply("Привет!", tok, emb, model);
    });
    // Two loaders, so that loads meet each other as well as the rest.
    const auto loadInALoop = [&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const ModelFileResult loaded = loadModelFile(model, source);
            EXPECT_TRUE(loaded.ok()) << loaded.failure.describe();
        }
    };
    std::jthread loader(loadInALoop);
    std::jthread secondLoader(loadInALoop);
    std::vector<std::string> saved;
    std::jthread saver([&] {
        for (int k = 0; k < SAVES; ++k) {
            saved.push_back((folder.path() / ("saved" + std::to_string(k) + ".bin")).string());
            const ModelFileResult written = saveModelFile(model, saved.back());
            EXPECT_TRUE(written.ok()) << written.failure.describe();
        }
    });
    // Each switch to the device runs the kernel's known-answer check on it.
    for (int k = 0; k < SWITCHES; ++k)
        EXPECT_EQ(failureText(net->switchPath(k % 2 == 0 ? device : HOST_PATH)), "");
    saver.join();
    for (std::jthread* worker : {&trainer, &chat, &loader, &secondLoader}) worker->request_stop();
    for (std::jthread* worker : {&trainer, &chat, &loader, &secondLoader}) worker->join();

    EXPECT_EQ(net->currentPath(), HOST_PATH);
    for (const std::string& file : saved) {
        const std::unique_ptr<NeuralNetwork> reader = freshNetwork(WIDTHS, false);
        ModelRecord readerModel(*reader);
        const ModelFileResult read = loadModelFile(readerModel, file);
        EXPECT_TRUE(read.ok()) << read.failure.describe();
    }
}
