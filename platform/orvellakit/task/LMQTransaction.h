#pragma once

#include <cstddef>

// A piece of work that keeps the process from being ended while it is open: while any transaction
// is open the daemon has clients to serve. Open for as long as the object lives.
class LMQTransaction {
public:
    LMQTransaction();
    ~LMQTransaction();
    LMQTransaction(const LMQTransaction&) = delete;
    LMQTransaction& operator=(const LMQTransaction&) = delete;

    // How many transactions the process has open. Safe from any thread.
    static std::size_t openCount();
};
