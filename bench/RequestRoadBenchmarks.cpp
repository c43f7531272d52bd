#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchmarkSupport.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLogSink.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

extern char** environ;

// The road of a request from a local client through learnerd and back, measured against a floor
// that does nothing but echo the same frame bytes over the same kind of socket. Every figure that
// has a floor is measured side by side with it, interleaved, so that the ratios hold on a machine
// that other work slows down: it slows both alike.
//
// learnerd runs as a process of its own, started from the build (LEARNERD_BINARY) on a temporary
// root with an entitlement policy that admits this user; its standard error goes to /dev/null
// unless a benchmark says otherwise. Every benchmark prints the machine's load average (load1, the
// one-minute figure from /proc/loadavg, at its end) with its figures.

namespace {

using benchsupport::Bytes;
using benchsupport::SteadyClock;

constexpr std::string_view kServiceName = "com.quillon.learnerd";
// A guard against a hung peer, not a pace: every wait ends as soon as its answer is there.
constexpr auto kGuard = std::chrono::seconds(20);

using benchsupport::frameOf;
using benchsupport::microsecondsSince;
using benchsupport::percentile;

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double oneMinute = -1;
    file >> oneMinute;
    return oneMinute;
}

void noteLoad(benchmark::State& state)
{
    state.counters["load1"] = loadAverage();
}

Bytes payloadOf(const RLYWireMessage& message)
{
    Bytes frame = frameOf(message);
    return Bytes(frame.begin() + RLYFraming::kHeaderSize, frame.end());
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int connectTo(const std::filesystem::path& path)
{
    const auto address = socketAddress(path);
    if (!address) return -1;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool writeAll(int descriptor, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<long> residentKibibytes(pid_t pid, std::string_view field = "VmRSS:")
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return std::nullopt;
}

// A fresh directory of our own, removed with what it holds.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "road-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        mPath = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

// A daemon's root (LEARNERD_ROOT) and runtime directory under one scratch directory, the policy
// admitting this process's user to task sessions.
class DaemonRoot {
public:
    DaemonRoot()
    {
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(root(), std::filesystem::perms::owner_all);
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        writePolicy(root() / "Entitlements.plist");
    }

    std::filesystem::path root() const { return mDirectory.path() / "root"; }
    std::filesystem::path runtime() const { return mDirectory.path() / "run"; }
    std::filesystem::path socketPath() const { return runtime() / kServiceName; }

    static void writePolicy(const std::filesystem::path& path)
    {
        const Value policy = Value::Dictionary{
            {"Rules", Value::Array{Value::Dictionary{{"UID", Value(std::int64_t(::geteuid()))},
                                                     {"Entitlements", Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}}}}}}};
        ErrorPtr error;
        if (!PropertyListFile::write(path, policy, AtomicFile::kDefaultPermissions, &error)) std::abort();
    }

private:
    ScratchDirectory mDirectory;
};

// learnerd, started on a root; ended with SIGKILL (it has no orderly stop of its own).
class DaemonProcess {
    // What exec takes: pointers to the strings, then a null one.
    static std::vector<char*> terminatedPointers(std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (auto& text : strings) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

public:
    DaemonProcess(const std::filesystem::path& root, const std::filesystem::path& runtime, std::vector<std::string> arguments = {},
                  int standardError = -1, std::vector<std::string> environment = {})
    {
        // This process's environment without any daemon setting of its own (it sets a root for
        // the records' configuration manager), then the daemon's root and runtime directory.
        std::vector<std::string> entries{"LEARNERD_ROOT=" + root.string(), "LEARNERD_RUNTIME_DIR=" + runtime.string()};
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("LEARNERD_")) entries.emplace_back(*entry);
        entries.insert(entries.end(), environment.begin(), environment.end());
        arguments.insert(arguments.begin(), LEARNERD_BINARY);
        std::vector<char*> argv = terminatedPointers(arguments);
        std::vector<char*> envp = terminatedPointers(entries);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (standardError >= 0)
            posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        started = SteadyClock::now();
        if (::posix_spawn(&mPid, LEARNERD_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;
    ~DaemonProcess()
    {
        if (mPid > 0 && !mExited) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }

    pid_t pid() const { return mPid; }

    // Microseconds from the spawn until a connection to `socketPath` succeeds: the listener is
    // bound and listening. The probing connection is closed at once.
    std::optional<double> waitUntilListening(const std::filesystem::path& socketPath)
    {
        const auto deadline = started + kGuard;
        while (SteadyClock::now() < deadline) {
            const int descriptor = connectTo(socketPath);
            if (descriptor >= 0) {
                const double elapsed = microsecondsSince(started);
                ::close(descriptor);
                return elapsed;
            }
            if (::waitpid(mPid, nullptr, WNOHANG) == mPid) {
                mExited = true;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return std::nullopt;
    }

    // Microseconds from the spawn until the process has ended.
    std::optional<double> waitForExit()
    {
        int status = 0;
        if (::waitpid(mPid, &status, 0) != mPid) return std::nullopt;
        mExited = true;
        return microsecondsSince(started);
    }

    SteadyClock::time_point started;

private:
    pid_t mPid = -1;
    bool mExited = false;
};

// The floors' one loop, over epoll in a forked process: accepts every client of `listener`, and
// hands every other descriptor that is ready to read (the clients, and `wake` when there is one)
// to `ready`.
[[noreturn]] void serveClients(int listener, int wake, const std::function<void(int descriptor)>& ready)
{
    const int poller = ::epoll_create1(0);
    const auto watch = [poller](int descriptor) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, descriptor, &event);
    };
    watch(listener);
    if (wake >= 0) watch(wake);
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(poller, events, 64, -1);
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[i].data.fd;
            if (descriptor != listener) {
                ready(descriptor);
                continue;
            }
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) watch(accepted);
        }
    }
}

// A floor: a forked process that serves a Unix-domain socket of its own with `serve(listener)`,
// and is killed with the object.
class ForkedServer {
public:
    ForkedServer(std::string_view name, void (*serve)(int listener)) : mSocketPath(mDirectory.path() / name)
    {
        const auto address = socketAddress(mSocketPath);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!address || listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(listener, 128) != 0)
            std::abort();
        // Forked before any thread of the benchmark runs (see quietBenchProcess), so that the
        // child may start threads and allocate.
        mPid = ::fork();
        if (mPid == 0) {
            serve(listener);
            ::_exit(0);
        }
        ::close(listener);
    }
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;
    ~ForkedServer()
    {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }

    const std::filesystem::path& socketPath() const { return mSocketPath; }

private:
    ScratchDirectory mDirectory;
    std::filesystem::path mSocketPath;
    pid_t mPid = -1;
};

// Reads what a client sent into `buffer` and hands it on; a client that ended (or failed) is closed.
template <class HandOn>
void readClient(int descriptor, std::span<std::uint8_t> buffer, const HandOn& handOn)
{
    const ssize_t read = ::read(descriptor, buffer.data(), buffer.size());
    if (read <= 0 || !handOn(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(read)))) ::close(descriptor);
}

// The floor: writes back every byte it reads, on one thread (as many as the daemon's road has).
void serveEcho(int listener)
{
    static std::uint8_t buffer[64 * 1024];
    serveClients(listener, -1, [](int descriptor) {
        readClient(descriptor, buffer, [descriptor](std::span<const std::uint8_t> bytes) { return writeAll(descriptor, bytes); });
    });
}

// The former road's floor, kept as a reference: the same echo with the two hand-offs that every
// request of the daemon made before its sockets moved onto its main run loop. The loop hands what
// it reads to a second thread (a queue and a wake), which hands it back (a queue and an eventfd in
// the loop's epoll) to be written.
void serveHandOffEcho(int listener)
{
    struct Chunk {
        int descriptor;
        Bytes bytes;
    };
    static std::mutex mutex;
    static std::deque<Chunk> toSecond, toFirst;
    static const int secondWake = ::eventfd(0, EFD_CLOEXEC);
    static const int firstWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto wake = [](int eventDescriptor) {
        const std::uint64_t one = 1;
        if (::write(eventDescriptor, &one, sizeof one) != sizeof one) std::abort();
    };
    std::thread([wake] {
        for (;;) {
            std::uint64_t count = 0;
            if (::read(secondWake, &count, sizeof count) != sizeof count) continue;
            {
                std::lock_guard lock(mutex);
                for (auto& chunk : toSecond) toFirst.push_back(std::move(chunk));
                toSecond.clear();
            }
            wake(firstWake);
        }
    }).detach();

    static std::uint8_t buffer[64 * 1024];
    serveClients(listener, firstWake, [wake](int descriptor) {
        if (descriptor != firstWake) {
            return readClient(descriptor, buffer, [descriptor, wake](std::span<const std::uint8_t> bytes) {
                {
                    std::lock_guard lock(mutex);
                    toSecond.push_back({descriptor, Bytes(bytes.begin(), bytes.end())});
                }
                wake(secondWake);
                return true;
            });
        }
        std::uint64_t wakes = 0;
        if (::read(firstWake, &wakes, sizeof wakes) < 0) return;
        std::deque<Chunk> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(toFirst);
        }
        for (const auto& chunk : batch) writeAll(chunk.descriptor, chunk.bytes);
    });
}

// A process that reads and discards what is written to the other end of a socket: standard
// error as a journal takes it.
class SocketReader {
public:
    SocketReader()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        mPid = ::fork();
        if (mPid == 0) {
            ::close(pair[0]);
            static char buffer[64 * 1024];
            while (::read(pair[1], buffer, sizeof buffer) > 0) {
            }
            ::_exit(0);
        }
        ::close(pair[1]);
        mWriteEnd = pair[0];
    }
    SocketReader(const SocketReader&) = delete;
    SocketReader& operator=(const SocketReader&) = delete;
    ~SocketReader()
    {
        ::close(mWriteEnd);
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }

    int writeEnd() const { return mWriteEnd; }

private:
    pid_t mPid = -1;
    int mWriteEnd = -1;
};

// Whole frames off a blocking socket, in order.
class FrameReader {
public:
    // The payload of the next frame, valid until the next call; none when the connection ends
    // (or fails) first.
    std::optional<std::span<const std::uint8_t>> next(int descriptor)
    {
        for (;;) {
            const std::size_t held = mBuffer.size() - mStart;
            if (held >= RLYFraming::kHeaderSize) {
                std::uint32_t length = 0;
                for (std::size_t i = 0; i < RLYFraming::kHeaderSize; ++i) length = (length << 8) | mBuffer[mStart + i];
                if (held >= RLYFraming::kHeaderSize + length) {
                    const std::span<const std::uint8_t> payload(mBuffer.data() + mStart + RLYFraming::kHeaderSize, length);
                    mStart += RLYFraming::kHeaderSize + length;
                    return payload;
                }
            }
            mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart));
            mStart = 0;
            std::uint8_t chunk[64 * 1024];
            const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            mBuffer.insert(mBuffer.end(), chunk, chunk + count);
        }
    }

private:
    Bytes mBuffer;
    std::size_t mStart = 0;
};

// A client that speaks the wire format with plain blocking calls, so that the same code drives
// the daemon and the echo: it sends pre-encoded frames and reads whole frames back. Against the
// daemon it checks that each request ends with no result and no error; against the echo, that
// its own bytes come back.
class RawClient {
public:
    enum class Peer { Daemon, Echo };

    RawClient(const std::filesystem::path& socketPath, Peer peer, const Value::Dictionary& userInfo = {})
        : mPeer(peer), mDescriptor(connectTo(socketPath))
    {
        if (mDescriptor < 0) return;
        const Bytes handshake = frameOf(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, userInfo));
        if (!writeAll(mDescriptor, handshake)) return;
        const auto reply = mReader.next(mDescriptor);
        if (!reply) return;
        mConnected = peer == Peer::Echo ? std::equal(reply->begin(), reply->end(), handshake.begin() + RLYFraming::kHeaderSize, handshake.end())
                                        : !reply->empty() && reply->front() == std::uint8_t(RLYWireMessage::Kind::HandshakeReply) &&
                                              reply->back() == RLYWireCoder::kTagNull;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient()
    {
        if (mDescriptor >= 0) ::close(mDescriptor);
    }

    bool isConnected() const { return mConnected; }

    // One request and its answer; false when the answer is not the expected one.
    bool roundTrip(const std::shared_ptr<Object>& request)
    {
        const std::int64_t requestID = ++mLastRequestID;
        mFrame.clear();
        if (!RLYFraming::appendFrame(RLYWireMessage::makeRequest(requestID, request), mFrame)) return false;
        if (!writeAll(mDescriptor, mFrame)) return false;
        const auto answer = nextAnswer();
        if (!answer) return false;
        if (mPeer == Peer::Echo) return std::equal(answer->begin(), answer->end(), mFrame.begin() + RLYFraming::kHeaderSize, mFrame.end());
        const Bytes end = payloadOf(RLYWireMessage::makeEnd(requestID, Value(), nullptr));
        return std::equal(answer->begin(), answer->end(), end.begin(), end.end());
    }

    // Writes `count` empty requests before reading any answer (another thread writes while this
    // one reads them as they come): the flood a session meets with back-pressure. False when the
    // connection ends before every answer came.
    bool flood(std::size_t count)
    {
        Bytes requests;
        const auto request = std::make_shared<OVKEmptyRequest>();
        for (std::size_t i = 0; i < count; ++i)
            if (!RLYFraming::appendFrame(RLYWireMessage::makeRequest(++mLastRequestID, request), requests)) return false;
        std::atomic<bool> written = false;
        std::thread writer([&] { written = writeAll(mDescriptor, requests); });
        std::size_t answered = 0;
        while (answered < count && nextAnswer()) ++answered;
        writer.join();
        return written && answered == count;
    }

private:
    // The next frame other than a session notification, which the daemon may send at any time.
    std::optional<std::span<const std::uint8_t>> nextAnswer()
    {
        for (;;) {
            const auto payload = mReader.next(mDescriptor);
            if (!payload || mPeer == Peer::Echo || payload->empty() ||
                payload->front() != std::uint8_t(RLYWireMessage::Kind::SessionNotification))
                return payload;
        }
    }

    const Peer mPeer;
    const int mDescriptor;
    bool mConnected = false;
    std::int64_t mLastRequestID = 0;
    Bytes mFrame;
    FrameReader mReader;
};

// The real client side (what the settings pane's daemon proxy speaks through), on this thread as
// the main run loop.
class RealClient {
public:
    explicit RealClient(const std::filesystem::path& socketPath, Value::Dictionary userInfo = {})
        : mSession(RLYTaskClientSession::make(socketPath, std::string(RLYWireMessage::kTaskInterface), std::move(userInfo),
                                              {"OVKFetchStudentDaemonStateResultObject"}))
    {
        if (mSession->connect()) RunLoop::main().runUntil([this] { return mSession->isConnected(); }, 20.0);
    }
    RealClient(const RealClient&) = delete;
    RealClient& operator=(const RealClient&) = delete;
    ~RealClient()
    {
        mSession->invalidate();
        RunLoop::main().runUntilIdle();
    }

    bool isConnected() const { return mSession->isConnected(); }

    bool roundTrip(const std::shared_ptr<Object>& request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(request);
        mSession->enqueueOperation(operation);
        if (!RunLoop::main().runUntil([&operation] { return operation->isFinished(); }, 20.0)) return false;
        return !operation->error();
    }

private:
    std::shared_ptr<RLYTaskClientSession> mSession;
};

// What every benchmark of one run shares: the bench process's own log is silenced (the client
// side logs too, and that is not the daemon's cost).
void quietBenchProcess();

ForkedServer& echoServer()
{
    static ForkedServer echo("echo", serveEcho);
    return echo;
}

ForkedServer& handOffEchoServer()
{
    static ForkedServer echo("handoff-echo", serveHandOffEcho);
    return echo;
}

// The floors are forked first, while this process has no thread but its main one.
void quietBenchProcess()
{
    static const bool quiet = [] {
        Log::setSink(nullptr);
        echoServer();
        handOffEchoServer();
        return true;
    }();
    (void)quiet;
}

// A started daemon on a root of its own, listening.
struct RunningDaemon {
    explicit RunningDaemon(std::unique_ptr<DaemonRoot> ownRoot = std::make_unique<DaemonRoot>(), int standardError = -1,
                           std::vector<std::string> environment = {})
        : root(std::move(ownRoot)), process(root->root(), root->runtime(), {}, standardError, std::move(environment)),
          listeningAfter(process.waitUntilListening(root->socketPath()))
    {
    }
    std::unique_ptr<DaemonRoot> root;
    DaemonProcess process;
    std::optional<double> listeningAfter;
};

RunningDaemon& roadDaemon()
{
    static RunningDaemon daemon;
    return daemon;
}

// MARK: - 1. Round trip

// Times every target once per iteration, in an order that turns by one every iteration, after 200
// rounds of warming (the daemon's first requests make what later ones reuse): the microseconds of
// each target's calls, or none (the state's error set) when a call failed.
std::optional<std::vector<std::vector<double>>> timeInTurns(benchmark::State& state, std::span<const std::function<bool()>> targets)
{
    for (int i = 0; i < 200; ++i)
        for (const auto& target : targets)
            if (!target()) {
                state.SkipWithError("warm-up failed");
                return std::nullopt;
            }
    std::vector<std::vector<double>> times(targets.size());
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const std::size_t target = (k + turn) % targets.size();
            const auto start = SteadyClock::now();
            const bool ok = targets[target]();
            times[target].push_back(microsecondsSince(start));
            if (!ok) {
                state.SkipWithError("a round trip failed");
                return std::nullopt;
            }
        }
        ++turn;
    }
    return times;
}

// Per iteration: one empty request through the real client side, one through the raw client, both
// to the daemon, and the same request frame through the raw client to the echo and to the hand-off
// echo. Medians and 99th percentiles of each, in microseconds, and their ratios to the echo's.
void BM_EmptyRequestRoundTrip(benchmark::State& state)
{
    quietBenchProcess();
    RunningDaemon& daemon = roadDaemon();
    if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start");
    RealClient real(daemon.root->socketPath());
    RawClient raw(daemon.root->socketPath(), RawClient::Peer::Daemon);
    RawClient echo(echoServer().socketPath(), RawClient::Peer::Echo);
    RawClient handOff(handOffEchoServer().socketPath(), RawClient::Peer::Echo);
    if (!real.isConnected() || !raw.isConnected() || !echo.isConnected() || !handOff.isConnected())
        return state.SkipWithError("a client did not connect");
    const auto request = std::make_shared<OVKEmptyRequest>();
    const std::function<bool()> targets[] = {[&] { return real.roundTrip(request); }, [&] { return raw.roundTrip(request); },
                                             [&] { return echo.roundTrip(request); }, [&] { return handOff.roundTrip(request); }};
    const auto times = timeInTurns(state, targets);
    if (!times) return;
    const auto& echoTimes = (*times)[2];
    const double echo50 = percentile(echoTimes, 0.5), echo99 = percentile(echoTimes, 0.99);
    const char* names[] = {"client", "raw", "echo", "handoff"};
    for (std::size_t target = 0; target < std::size(targets); ++target) {
        const double p50 = percentile((*times)[target], 0.5), p99 = percentile((*times)[target], 0.99);
        state.counters[std::string(names[target]) + "_p50_us"] = p50;
        state.counters[std::string(names[target]) + "_p99_us"] = p99;
        if (target == 2) continue;
        state.counters[std::string(names[target]) + "_x_p50"] = p50 / echo50;
        state.counters[std::string(names[target]) + "_x_p99"] = p99 / echo99;
    }
    noteLoad(state);
}
BENCHMARK(BM_EmptyRequestRoundTrip)->Iterations(3000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The same round trip (raw client) with the daemon's standard error on a socket that another
// process reads, as under a journal: at the default level (info lines off) and with
// LEARNERD_LOG_LEVEL=info, each against the echo, in turns.
void BM_EmptyRequestRoundTripLoggingToASocket(benchmark::State& state)
{
    quietBenchProcess();
    const bool info = state.range(0) != 0;
    SocketReader reader;
    RunningDaemon daemon(std::make_unique<DaemonRoot>(), reader.writeEnd(),
                         info ? std::vector<std::string>{"LEARNERD_LOG_LEVEL=info"} : std::vector<std::string>{});
    if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start");
    RawClient raw(daemon.root->socketPath(), RawClient::Peer::Daemon);
    RawClient echo(echoServer().socketPath(), RawClient::Peer::Echo);
    if (!raw.isConnected() || !echo.isConnected()) return state.SkipWithError("a client did not connect");
    const auto request = std::make_shared<OVKEmptyRequest>();
    const std::function<bool()> targets[] = {[&] { return raw.roundTrip(request); }, [&] { return echo.roundTrip(request); }};
    const auto times = timeInTurns(state, targets);
    if (!times) return;
    const auto& [rawTimes, echoTimes] = std::tie((*times)[0], (*times)[1]);
    state.counters["raw_p50_us"] = percentile(rawTimes, 0.5);
    state.counters["raw_p99_us"] = percentile(rawTimes, 0.99);
    state.counters["echo_p50_us"] = percentile(echoTimes, 0.5);
    state.counters["raw_x_p50"] = percentile(rawTimes, 0.5) / percentile(echoTimes, 0.5);
    state.counters["raw_x_p99"] = percentile(rawTimes, 0.99) / percentile(echoTimes, 0.99);
    noteLoad(state);
}
BENCHMARK(BM_EmptyRequestRoundTripLoggingToASocket)
    ->ArgName("info")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3000)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// MARK: - 2. Requests per second

// Clients that each keep one request open at a time (send, wait for the end, send the next), on
// threads of their own, all released together by a barrier; the daemon and the echo take turns.
class ClientCrowd {
public:
    ClientCrowd(std::size_t count, const std::filesystem::path& socketPath, RawClient::Peer peer) : mStart(count + 1), mEnd(count + 1)
    {
        for (std::size_t i = 0; i < count; ++i) mClients.push_back(std::make_unique<RawClient>(socketPath, peer));
        for (auto& client : mClients)
            mThreads.emplace_back([this, client = client.get()] {
                const auto request = std::make_shared<OVKEmptyRequest>();
                for (;;) {
                    mStart.arrive_and_wait();
                    if (mStopping) return;
                    for (std::size_t i = 0; i < mRequestsEach; ++i)
                        if (!client->roundTrip(request)) ++mFailures;
                    mEnd.arrive_and_wait();
                }
            });
    }
    ClientCrowd(const ClientCrowd&) = delete;
    ClientCrowd& operator=(const ClientCrowd&) = delete;
    ~ClientCrowd()
    {
        mStopping = true;
        mStart.arrive_and_wait();
        for (auto& thread : mThreads) thread.join();
    }

    bool isConnected() const
    {
        return std::all_of(mClients.begin(), mClients.end(), [](const auto& client) { return client->isConnected(); });
    }
    std::size_t failures() const { return mFailures; }

    // Seconds for every client to make `requestsEach` requests.
    double run(std::size_t requestsEach)
    {
        mRequestsEach = requestsEach;
        const auto start = SteadyClock::now();
        mStart.arrive_and_wait();
        mEnd.arrive_and_wait();
        return std::chrono::duration<double>(SteadyClock::now() - start).count();
    }

private:
    std::vector<std::unique_ptr<RawClient>> mClients;
    std::vector<std::thread> mThreads;
    std::barrier<> mStart;
    std::barrier<> mEnd;
    std::size_t mRequestsEach = 0;
    std::atomic<bool> mStopping = false;
    std::atomic<std::size_t> mFailures = 0;
};

void BM_RequestsPerSecond(benchmark::State& state)
{
    quietBenchProcess();
    RunningDaemon& daemon = roadDaemon();
    if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start");
    const auto clients = static_cast<std::size_t>(state.range(0));
    const std::size_t requestsEach = 6000 / clients;
    // The daemon, the echo (one thread, as many as the daemon's road has) and the hand-off echo,
    // in an order that turns every iteration.
    ClientCrowd toDaemon(clients, daemon.root->socketPath(), RawClient::Peer::Daemon);
    ClientCrowd toEcho(clients, echoServer().socketPath(), RawClient::Peer::Echo);
    ClientCrowd toHandOff(clients, handOffEchoServer().socketPath(), RawClient::Peer::Echo);
    ClientCrowd* crowds[] = {&toDaemon, &toEcho, &toHandOff};
    for (ClientCrowd* crowd : crowds) {
        if (!crowd->isConnected()) return state.SkipWithError("a client did not connect");
        crowd->run(50);
    }

    double seconds[3] = {0, 0, 0};
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t crowd = (k + turn) % 3;
            seconds[crowd] += crowds[crowd]->run(requestsEach);
        }
        ++turn;
    }
    for (ClientCrowd* crowd : crowds)
        if (crowd->failures()) return state.SkipWithError("requests failed");
    const double requests = static_cast<double>(requestsEach * clients * static_cast<std::size_t>(state.iterations()));
    state.counters["daemon_rps"] = requests / seconds[0];
    state.counters["echo_rps"] = requests / seconds[1];
    state.counters["handoff_rps"] = requests / seconds[2];
    state.counters["x_floor"] = seconds[0] / seconds[1];
    state.counters["rps_x_echo"] = seconds[1] / seconds[0];
    noteLoad(state);
}
BENCHMARK(BM_RequestsPerSecond)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(40)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// MARK: - 3. Memory and start-up

// A fresh daemon: its resident memory (VmRSS of the learnerd process) idle after a first start on a
// fresh root, then, started again on the same root, idle, after 10,000 requests and after 10,000
// more from 40 clients at once, and its peak (VmHWM).
void BM_ResidentMemory(benchmark::State& state)
{
    quietBenchProcess();
    for (auto _ : state) {
        auto root = std::make_unique<DaemonRoot>();
        std::optional<long> idleFirst;
        {
            DaemonProcess first(root->root(), root->runtime());
            if (!first.waitUntilListening(root->socketPath())) return state.SkipWithError("learnerd did not start");
            { RawClient client(root->socketPath(), RawClient::Peer::Daemon); }
            idleFirst = residentKibibytes(first.pid());
        }
        RunningDaemon daemon(std::move(root));
        if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start again");
        // Its start-up work settles: the first client is answered.
        { RawClient first(daemon.root->socketPath(), RawClient::Peer::Daemon); }
        const auto idle = residentKibibytes(daemon.process.pid());
        std::optional<long> after10k, after20k;
        {
            ClientCrowd crowd(40, daemon.root->socketPath(), RawClient::Peer::Daemon);
            if (!crowd.isConnected()) return state.SkipWithError("a client did not connect");
            crowd.run(250);
            after10k = residentKibibytes(daemon.process.pid());
            crowd.run(250);
            after20k = residentKibibytes(daemon.process.pid());
            if (crowd.failures()) return state.SkipWithError("requests failed");
        }
        const auto peak = residentKibibytes(daemon.process.pid(), "VmHWM:");
        if (!idleFirst || !idle || !after10k || !after20k || !peak) return state.SkipWithError("no VmRSS");
        state.counters["idle_first_KiB"] = double(*idleFirst);
        state.counters["idle_restart_KiB"] = double(*idle);
        state.counters["10k_KiB"] = double(*after10k);
        state.counters["20k_KiB"] = double(*after20k);
        state.counters["peak_KiB"] = double(*peak);
        state.counters["10k_minus_idle_KiB"] = double(*after10k - *idle);
        state.counters["B_per_req_10k_20k"] = double(*after20k - *after10k) * 1024.0 / 10000.0;
    }
    noteLoad(state);
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// From the spawn of learnerd until it listens and until it has answered a first handshake: on a
// fresh root (a first start, which writes its first configuration) and again on the same root.
// The floor is the same program spawned with an argument, which it refuses at once: loading it
// and its libraries, and ending.
void BM_StartUp(benchmark::State& state)
{
    quietBenchProcess();
    std::vector<double> floor, firstListening, firstAnswered, againListening, againAnswered;
    for (auto _ : state) {
        DaemonRoot root;
        {
            DaemonProcess refused(root.root(), root.runtime(), {"--refused"});
            const auto ended = refused.waitForExit();
            if (!ended) return state.SkipWithError("no exit");
            floor.push_back(*ended);
        }
        for (int round = 0; round < 2; ++round) {
            DaemonProcess process(root.root(), root.runtime());
            const auto listening = process.waitUntilListening(root.socketPath());
            if (!listening) return state.SkipWithError("learnerd did not start");
            RawClient first(root.socketPath(), RawClient::Peer::Daemon);
            const double answered = microsecondsSince(process.started);
            if (!first.isConnected()) return state.SkipWithError("no handshake reply");
            (round == 0 ? firstListening : againListening).push_back(*listening);
            (round == 0 ? firstAnswered : againAnswered).push_back(answered);
        }
    }
    state.counters["floor_ms"] = percentile(floor, 0.5) / 1000;
    state.counters["first_listen_ms"] = percentile(firstListening, 0.5) / 1000;
    state.counters["first_answer_ms"] = percentile(firstAnswered, 0.5) / 1000;
    state.counters["again_listen_ms"] = percentile(againListening, 0.5) / 1000;
    state.counters["again_answer_ms"] = percentile(againAnswered, 0.5) / 1000;
    noteLoad(state);
}
BENCHMARK(BM_StartUp)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// MARK: - 4. Enrollment records

// Roots holding an ad-hoc configuration (auto-assist on) and `count` class records, written by
// this process's own configuration manager over its own root (LEARNERD_ROOT, set here before
// anything reads it) and copied whole, identities included, to a root per daemon.
class RecordRoots {
public:
    static RecordRoots& shared()
    {
        static RecordRoots roots;
        return roots;
    }

    static std::shared_ptr<const GVFControlGroupIdentifier> classNumber(std::uint32_t number)
    {
        static const UUID organization = UUID::random();
        return GVFControlGroupIdentifier::make(organization, number);
    }

    // A daemon root holding classes 1 to `count`.
    std::unique_ptr<DaemonRoot> rootWithRecords(std::uint32_t count)
    {
        auto manager = LRNConfigurationManager::sharedManager();
        LRNConfigurationManager::RecordsByGroupIdentifier records;
        for (std::uint32_t number = 1; number <= count; ++number) {
            auto identifier = classNumber(number);
            records.insert_or_assign(identifier, LRNControlGroupEnrollmentRecord::make(identifier, "Class " + std::to_string(number), std::nullopt,
                                                                                       {}, LRNControlGroupEnrollmentRecord::PersistentIDs{},
                                                                                       nullptr, false, false, false));
        }
        if (!manager->setAdHocEnrollmentRecordsByGroupIdentifier(records)) std::abort();
        auto root = std::make_unique<DaemonRoot>();
        std::filesystem::remove_all(root->root());
        std::filesystem::copy(mDirectory.path() / "root", root->root(), std::filesystem::copy_options::recursive);
        std::filesystem::permissions(root->root(), std::filesystem::perms::owner_all);
        DaemonRoot::writePolicy(root->root() / "Entitlements.plist");
        return root;
    }

private:
    RecordRoots()
    {
        ::setenv("LEARNERD_ROOT", (mDirectory.path() / "root").c_str(), 1);
        ::setenv("LEARNERD_RUNTIME_DIR", (mDirectory.path() / "run").c_str(), 1);
        auto manager = LRNConfigurationManager::sharedManager();
        if (!manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)},
                                             {std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(true)}}))
            std::abort();
    }

    ScratchDirectory mDirectory;
};

// Empty requests of a local session that names an enrolled class and a token, so that the daemon
// finds the class's record for each request and authenticates the session's token by it; one
// daemon each with 1, 100 and 1,000 records, all running at once and asked in turns, with the echo
// as the floor. The class named is the middle one of the records.
void BM_AuthorisedRequestByRecordCount(benchmark::State& state)
{
    quietBenchProcess();
    const std::uint32_t counts[] = {1, 100, 1000};
    std::vector<std::unique_ptr<RunningDaemon>> daemons;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const std::uint32_t count : counts) {
        daemons.push_back(std::make_unique<RunningDaemon>(RecordRoots::shared().rootWithRecords(count)));
        if (!daemons.back()->listeningAfter) return state.SkipWithError("learnerd did not start");
        const Value::Dictionary userInfo{
            {std::string(OVKTaskClientSessionIdentifierUserInfoKey), Value(RecordRoots::classNumber((count + 1) / 2)->stringValue())},
            {std::string(OVKTaskClientSessionTokenUserInfoKey), Value("bench")}};
        clients.push_back(std::make_unique<RawClient>(daemons.back()->root->socketPath(), RawClient::Peer::Daemon, userInfo));
        if (!clients.back()->isConnected()) return state.SkipWithError("a client did not connect");
    }
    RawClient echo(echoServer().socketPath(), RawClient::Peer::Echo);
    if (!echo.isConnected()) return state.SkipWithError("the echo did not connect");
    const auto request = std::make_shared<OVKEmptyRequest>();
    std::vector<std::function<bool()>> targets;
    for (auto& client : clients) targets.emplace_back([&request, client = client.get()] { return client->roundTrip(request); });
    targets.emplace_back([&] { return echo.roundTrip(request); });
    const auto measured = timeInTurns(state, targets);
    if (!measured) return;
    const auto& times = *measured;
    const double echo50 = percentile(times.back(), 0.5);
    const double first50 = percentile(times[0], 0.5);
    state.counters["echo_p50_us"] = echo50;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string name = "r" + std::to_string(counts[i]);
        const double p50 = percentile(times[i], 0.5);
        state.counters[name + "_p50_us"] = p50;
        state.counters[name + "_p99_us"] = percentile(times[i], 0.99);
        state.counters[name + "_x_r1"] = p50 / first50;
    }
    noteLoad(state);
}
BENCHMARK(BM_AuthorisedRequestByRecordCount)->Iterations(3000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// MARK: - What the log costs a request

// An object that logs as a session or an operation does, with a description of the same length.
class LoggedObject final : public Object {
public:
    explicit LoggedObject(std::string text) : mText(std::move(text)) {}
    std::string description() const override { return mText; }

private:
    std::string mText;
};

// The four lines that learnerd logs for every empty request, formatted by the system log into its
// standard-error sink (writing to /dev/null), against writing the same four finished lines there
// with one call each: the floor of any log that keeps them.
void BM_RequestLogLines(benchmark::State& state)
{
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto previous = Log::setSink(std::make_shared<StandardErrorLogSink>(devNull));
    const auto session = std::make_shared<LoggedObject>(
        "<RLYTaskSession: 0x5627718c2080 { sessionUUID = 09EC939A-96E6-4E4B-B7E9-9199EA0B7395, state = connected }>");
    const auto operation = std::make_shared<LoggedObject>("<LRNEmptyOperation: 0x5627718c3500>");
    const Value result;
    const std::string lines[] = {
        "2026-12-30T05:12:30.814Z Info [com.quillon.orvella:General] TASK SESSION " + session->description() +
            " enqueued operation: LRNEmptyOperation\n",
        "2026-12-30T05:12:30.814Z Info [com.quillon.orvella:General] TASK SESSION " + session->description() + " ENQUEUED OPERATION " +
            operation->description() + "\n",
        "2026-12-30T05:12:30.814Z Info [com.quillon.orvella:Operation] <private>: Empty Operation\n",
        "2026-12-30T05:12:30.814Z Info [com.quillon.orvella:General] TASK SESSION OPERATION FINISHED " + session->description() + " " +
            operation->description() + " <private>\n"};

    double logSeconds = 0, floorSeconds = 0;
    constexpr int kBatch = 100;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            Log::general().info("TASK SESSION %{public}@ enqueued operation: %{public}@", session, operation->className());
            Log::general().info("TASK SESSION %{public}@ ENQUEUED OPERATION %{public}@", session, operation);
            Log::operation().info("%@: Empty Operation", operation);
            Log::general().info("TASK SESSION OPERATION FINISHED %{public}@ %{public}@ %@", session, operation, result);
        }
        logSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i)
            for (const auto& line : lines)
                if (::write(devNull, line.data(), line.size()) < 0) state.SkipWithError("no /dev/null");
        floorSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
    Log::setSink(previous);
    ::close(devNull);
    const double requests = double(kBatch) * double(state.iterations());
    state.counters["log_ns_per_req"] = logSeconds / requests * 1e9;
    state.counters["write_ns_per_req"] = floorSeconds / requests * 1e9;
    state.counters["x_floor"] = logSeconds / floorSeconds;
}
BENCHMARK(BM_RequestLogLines)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// MARK: - 5. Crowds that come and go, and floods

// 10,000 task sessions that each connect, introduce themselves and close, one after another, to a
// daemon of their own (each leaves a disconnected session for its grace time), against the same
// connect, handshake frame and close to the echo. Per connect: the median of the first and of the
// last thousand (a cost that grows with the sessions already there shows as late_x_early), the
// ratio to the echo's, and a fresh client's round trip at the end against one before.
void BM_SessionChurn(benchmark::State& state)
{
    quietBenchProcess();
    RunningDaemon daemon;
    if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start");
    constexpr std::size_t kSessions = 10000;
    const auto request = std::make_shared<OVKEmptyRequest>();
    double before = 0, after = 0;
    std::vector<double> toDaemon, toEcho;
    for (auto _ : state) {
        {
            RawClient fresh(daemon.root->socketPath(), RawClient::Peer::Daemon);
            const auto start = SteadyClock::now();
            if (!fresh.roundTrip(request)) return state.SkipWithError("a round trip failed");
            before = microsecondsSince(start);
        }
        for (std::size_t i = 0; i < kSessions; ++i) {
            auto start = SteadyClock::now();
            {
                RawClient client(daemon.root->socketPath(), RawClient::Peer::Daemon);
                if (!client.isConnected()) return state.SkipWithError("a session did not connect");
            }
            toDaemon.push_back(microsecondsSince(start));
            start = SteadyClock::now();
            {
                RawClient client(echoServer().socketPath(), RawClient::Peer::Echo);
                if (!client.isConnected()) return state.SkipWithError("the echo did not answer");
            }
            toEcho.push_back(microsecondsSince(start));
        }
        RawClient fresh(daemon.root->socketPath(), RawClient::Peer::Daemon);
        const auto start = SteadyClock::now();
        if (!fresh.roundTrip(request)) return state.SkipWithError("a round trip failed");
        after = microsecondsSince(start);
    }
    std::vector<double> early(toDaemon.begin(), toDaemon.begin() + 1000), late(toDaemon.end() - 1000, toDaemon.end());
    state.counters["connect_p50_us"] = percentile(toDaemon, 0.5);
    state.counters["echo_connect_p50_us"] = percentile(toEcho, 0.5);
    state.counters["x_echo"] = percentile(toDaemon, 0.5) / percentile(toEcho, 0.5);
    state.counters["late_x_early"] = percentile(late, 0.5) / percentile(early, 0.5);
    state.counters["fresh_before_us"] = before;
    state.counters["fresh_after_us"] = after;
    noteLoad(state);
}
BENCHMARK(BM_SessionChurn)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 clients that each write 4,096 empty requests before reading, at once, against the same floods
// to the echo; and a fresh client's round trip while the daemon's floods are served, against one
// while it is idle.
void BM_QueuedRequests(benchmark::State& state)
{
    quietBenchProcess();
    RunningDaemon& daemon = roadDaemon();
    if (!daemon.listeningAfter) return state.SkipWithError("learnerd did not start");
    constexpr std::size_t kClients = 16, kRequests = 4096;
    const auto request = std::make_shared<OVKEmptyRequest>();
    const auto floodAll = [&](const std::filesystem::path& path, RawClient::Peer peer, const std::function<void()>& meanwhile) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (std::size_t i = 0; i < kClients; ++i) clients.push_back(std::make_unique<RawClient>(path, peer));
        std::atomic<std::size_t> failures = 0;
        const auto start = SteadyClock::now();
        std::vector<std::thread> threads;
        for (auto& client : clients)
            threads.emplace_back([&failures, &client] {
                if (!client->isConnected() || !client->flood(kRequests)) ++failures;
            });
        if (meanwhile) meanwhile();
        for (auto& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        return failures ? -1.0 : seconds;
    };
    double daemonSeconds = 0, echoSeconds = 0;
    std::vector<double> idle, during;
    RawClient fresh(daemon.root->socketPath(), RawClient::Peer::Daemon);
    if (!fresh.isConnected()) return state.SkipWithError("a client did not connect");
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const auto start = SteadyClock::now();
            if (!fresh.roundTrip(request)) return state.SkipWithError("a round trip failed");
            idle.push_back(microsecondsSince(start));
        }
        const double toDaemon = floodAll(daemon.root->socketPath(), RawClient::Peer::Daemon, [&] {
            for (int i = 0; i < 20; ++i) {
                const auto start = SteadyClock::now();
                if (!fresh.roundTrip(request)) return;
                during.push_back(microsecondsSince(start));
            }
        });
        const double toEcho = floodAll(echoServer().socketPath(), RawClient::Peer::Echo, nullptr);
        if (toDaemon < 0 || toEcho < 0) return state.SkipWithError("a flood was cut off");
        daemonSeconds += toDaemon;
        echoSeconds += toEcho;
    }
    if (during.empty()) return state.SkipWithError("the fresh client was not served");
    const double requests = double(kClients * kRequests) * double(state.iterations());
    state.counters["daemon_rps"] = requests / daemonSeconds;
    state.counters["echo_rps"] = requests / echoSeconds;
    state.counters["x_floor"] = daemonSeconds / echoSeconds;
    state.counters["fresh_idle_p50_us"] = percentile(idle, 0.5);
    state.counters["fresh_during_p50_us"] = percentile(during, 0.5);
    state.counters["fresh_during_p99_us"] = percentile(during, 0.99);
    noteLoad(state);
}
BENCHMARK(BM_QueuedRequests)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
