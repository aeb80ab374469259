// The lock that keeps a chat reply and a training run apart on one network.
#include "Korvel/pass_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// A training run gives the lock back and asks for it again at once; a caller
// already waiting must be served first, or a chat reply could wait for many
// steps instead of the one in flight.
TEST(PassLock, ACallerAlreadyWaitingIsServedBeforeTheHolderTakesItAgain) {
    PassLock lock;
    std::mutex orderMutex;
    std::string order;
    auto record = [&](char who) {
        std::lock_guard guard(orderMutex);
        order += who;
    };

    lock.lock();
    std::thread waiter([&] {
        std::lock_guard guard(lock);
        record('W');
    });
    // Long enough for the waiter to be asleep in lock().
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.unlock();
    {
        std::lock_guard guard(lock);
        record('H');
    }
    waiter.join();
    EXPECT_EQ(order, "WH");
}
