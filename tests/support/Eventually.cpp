/*
 * Tests the condition about once a millisecond, and at least once, so one that already holds
 * returns without a sleep.
 */
#include "support/Eventually.h"

#include <chrono>
#include <thread>

bool eventually(const std::function<bool()>& condition)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > guard) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
