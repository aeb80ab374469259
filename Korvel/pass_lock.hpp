#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A lock that serves its callers in the order they asked. A training run
// takes it again microseconds after letting it go; with a plain mutex the
// run could win every time, while here a caller already waiting gets it as
// soon as the step in flight is done. That bounds the wait of one taking: a
// chat reply takes it once for all its passes (NeuralNetwork::ForwardSession),
// or each of its passes would wait for a step of its own.
class PassLock {
public:
    void lock() {
        std::unique_lock guard(state);
        const uint64_t ticket = nextTicket++;
        turn.wait(guard, [&] { return serving == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(state);
            ++serving;
        }
        turn.notify_all();
    }

private:
    std::mutex state;
    std::condition_variable turn;
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
};
