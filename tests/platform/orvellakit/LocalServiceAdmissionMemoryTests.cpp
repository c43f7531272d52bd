// What the local service allocates for a client it refuses. This program replaces the global
// operator new and delete with counting ones (over malloc and free, so the sanitizers still see
// every block), which is why these tests are a program of their own.

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/orvellakit/task/LMQError.h"
#include "tests/platform/orvellakit/LocalServiceTestSupport.h"

namespace {

// Blocks made through operator new on any thread, and their bytes as the allocator counts them;
// and, while a window is open, what the main thread made and freed in it (the listener accepts
// and asks its delegate there; clients' threads are left out).
struct AllocationCounters {
    std::atomic<std::uint64_t> made{0};
    std::atomic<std::uint64_t> freed{0};
    std::atomic<std::int64_t> liveBytes{0};

    std::atomic<bool> windowOpen{false};
    pthread_t windowThread{};
    std::uint64_t madeInWindow = 0;
    std::int64_t liveBytesInWindow = 0;
    std::size_t largestInWindow = 0;

    // The acquire pairs with openWindow's release: a thread that sees the window open reads the
    // thread it was opened on after it was written.
    bool inWindow() const { return windowOpen.load(std::memory_order_acquire) && ::pthread_equal(::pthread_self(), windowThread); }
    void openWindow()
    {
        madeInWindow = 0;
        liveBytesInWindow = 0;
        largestInWindow = 0;
        windowThread = ::pthread_self();
        windowOpen.store(true, std::memory_order_release);
    }
    void closeWindow() { windowOpen.store(false, std::memory_order_release); }
};

AllocationCounters& counters()
{
    // Never destroyed: operator delete may run after static destructors.
    static AllocationCounters* const instance = new (std::malloc(sizeof(AllocationCounters))) AllocationCounters;
    return *instance;
}

void* countedAllocation(std::size_t size, bool nothrow)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) {
        if (nothrow) return nullptr;
        throw std::bad_alloc();
    }
    AllocationCounters& c = counters();
    const auto bytes = static_cast<std::int64_t>(::malloc_usable_size(block));
    c.made.fetch_add(1, std::memory_order_relaxed);
    c.liveBytes.fetch_add(bytes, std::memory_order_relaxed);
    if (c.inWindow()) {
        ++c.madeInWindow;
        c.liveBytesInWindow += bytes;
        c.largestInWindow = std::max(c.largestInWindow, size);
    }
    return block;
}

void countedFree(void* block) noexcept
{
    if (!block) return;
    AllocationCounters& c = counters();
    const auto bytes = static_cast<std::int64_t>(::malloc_usable_size(block));
    c.freed.fetch_add(1, std::memory_order_relaxed);
    c.liveBytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (c.inWindow()) c.liveBytesInWindow -= bytes;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size, false); }
void* operator new[](std::size_t size) { return countedAllocation(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size, true); }
void operator delete(void* block) noexcept { countedFree(block); }
void operator delete[](void* block) noexcept { countedFree(block); }
void operator delete(void* block, std::size_t) noexcept { countedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { countedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { countedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { countedFree(block); }

namespace {

using namespace localservice;

struct Snapshot {
    std::uint64_t made = 0;
    std::uint64_t live = 0;
    std::int64_t liveBytes = 0;

    static Snapshot now()
    {
        AllocationCounters& c = counters();
        const std::uint64_t freed = c.freed.load();
        const std::uint64_t made = c.made.load();
        return {made, made - freed, c.liveBytes.load()};
    }
};

// Refuses every client, as the daemon refuses one the policy grants neither of its entitlements,
// and closes the window the accept opened.
class RefusingDelegate : public LMQListenerDelegate {
public:
    bool shouldAcceptNewConnection(LMQListener&, const std::shared_ptr<LMQConnection>& connection) override
    {
        ++asked;
        counters().closeWindow();
        EXPECT_FALSE(connection->valueForEntitlement(kAccess).boolean().value_or(false));
        EXPECT_FALSE(connection->valueForEntitlement(kConfiguration).boolean().value_or(false));
        return false;
    }

    int asked = 0;
};

class LocalServiceAdmissionMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.listener->setDelegate(refusing);
        service.listener->setAcceptFunctionForTesting([this](int listening) {
            const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            // From the moment the client is off the socket to the delegate's decision.
            if (descriptor >= 0 && std::exchange(watchNextAccept, false)) counters().openWindow();
            return descriptor;
        });
    }

    // Connects `count` clients that close at once, as a refused client in a loop does, and waits
    // until the listener has refused and let go of every one.
    void connectAndClose(int count)
    {
        const int askedBefore = refusing->asked;
        for (int i = 0; i < count; ++i) {
            const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(client, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, service.socketPath.c_str(), sizeof address.sun_path - 1);
            ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
            ::close(client);
        }
        ASSERT_TRUE(pump([&] { return refusing->asked == askedBefore + count && service.listener->connectionCount() == 0; }))
            << refusing->asked - askedBefore << " of " << count << " asked, " << service.listener->connectionCount() << " open";
        // What the refusals posted has run.
        RunLoop::main().runUntilIdle();
    }

    // The policy grants this user nothing.
    Service service{Value::Dictionary{}};
    std::shared_ptr<RefusingDelegate> refusing = std::make_shared<RefusingDelegate>();
    bool watchNextAccept = false;
};

TEST_F(LocalServiceAdmissionMemoryTest, ARefusedClientGetsNoReadBufferBeforeTheDecision)
{
    // The first clients make what the loop keeps for every connection (its read buffer, the
    // reactor's slots, the line limits).
    connectAndClose(8);

    RawClient client(service.socketPath);
    watchNextAccept = true;
    // A handshake waits in the socket: refusing the client must not read it.
    client.send(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, {}));
    std::optional<RLYWireMessage> reply = client.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, RLYWireMessage::Kind::HandshakeReply);
    ASSERT_TRUE(reply->error);
    EXPECT_TRUE(reply->error->is(kLMQErrorDomain, kLMQErrorNotEntitled)) << reply->error->description();
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(refusing->asked, 9);

    const AllocationCounters& c = counters();
    ASSERT_FALSE(c.windowOpen);
    std::printf("before the decision: %llu blocks made, %lld bytes kept, the largest %zu bytes\n",
                static_cast<unsigned long long>(c.madeInWindow), static_cast<long long>(c.liveBytesInWindow), c.largestInWindow);
    // No read buffer (one of 64 KiB per connection was made here once): what the refused client
    // holds when it is decided on is the connection the delegate is asked about, reading nothing.
    EXPECT_LT(c.largestInWindow, 4096u);
    EXPECT_LT(c.liveBytesInWindow, 4096);
}

TEST_F(LocalServiceAdmissionMemoryTest, TenThousandRefusedConnectsLeaveNothingBehind)
{
    connectAndClose(64);
    const Snapshot before = Snapshot::now();
    // In batches, under the per-user limit of open connections.
    for (int batch = 0; batch < 100; ++batch) connectAndClose(100);
    const Snapshot after = Snapshot::now();
    EXPECT_EQ(refusing->asked, 64 + 10000);

    std::printf("after 10,000 refusals: %lld blocks and %lld bytes more live, %llu blocks made\n",
                static_cast<long long>(after.live) - static_cast<long long>(before.live),
                static_cast<long long>(after.liveBytes - before.liveBytes),
                static_cast<unsigned long long>(after.made - before.made));
    // Kept per client, even a byte each, would show as 10,000 blocks.
    EXPECT_LT(static_cast<long long>(after.live) - static_cast<long long>(before.live), 64);
    EXPECT_LT(after.liveBytes - before.liveBytes, 64 * 1024);
}

}  // namespace
