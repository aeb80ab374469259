// The chat's forward passes from one thread while training runs on another:
// passLock keeps them apart, and ThreadSanitizer watches the pool under both.
#include "Korvel/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

TEST(HostPathThreads, ForwardPassesDuringTrainingOnAnotherThreadStayWhole) {
    // Wide enough that every loop of a pass is split over the pool.
    const LayerStructure_t layers[] = {{512, SIGMOID}, {384, SIGMOID}, {256, SIGMOID}, {270, SIGMOID}};
    NeuralNetwork net(layers, 4, false);
    std::vector<double> input(512, 0.0);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 1e-3 * std::sin(static_cast<double>(i));
    std::vector<double> target(270, 0.0);
    target[42] = 1.0;

    std::thread trainer([&] {
        for (int step = 0; step < 200; ++step) net.train(input, target, 0.01);
    });
    for (int pass = 0; pass < 200; ++pass) {
        const std::vector<double> out = net.feedForward(input);
        ASSERT_EQ(out.size(), 270u);
        for (const double v : out) ASSERT_TRUE(v >= 0.0 && v <= 1.0) << "pass " << pass << " read " << v;
    }
    trainer.join();
}
