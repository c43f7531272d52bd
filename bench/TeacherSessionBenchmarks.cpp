#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchmarkSupport.h"
#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKClassSessionBeacon.h"
#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/Identity.h"
#include "platform/services/PWConstants.h"

extern char** environ;

// A teacher's session with learnerd over TLS on loopback, measured against a floor that does
// nothing but TLS: a process that dials in as the daemon does, runs OpenSSL's own handshake as the
// TLS client, and writes back every byte it reads. The teacher's side is this process, with plain
// blocking OpenSSL calls for both peers, so that only the peer differs. Figures are taken side by
// side, interleaved, so that the ratios hold on a loaded machine.
//
// learnerd runs as a process of its own (LEARNERD_BINARY) on a temporary root holding a managed
// configuration: a supervised tablet, class 3 of one organization, the student's identity, and
// the teacher's own certificate as the class's anchor. It finds this process by beacons on
// loopback.

namespace {

using benchsupport::Bytes;
using benchsupport::SteadyClock;

constexpr std::string_view kOrganization = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF";

using benchsupport::frameOf;
using benchsupport::microsecondsSince;
using benchsupport::percentile;

std::uint16_t freePort(int type)
{
    const int descriptor = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    ::close(descriptor);
    return ntohs(address.sin_port);
}

// A TLS 1.3 context presenting `identity`; a server takes any client certificate (the floor and
// the daemon are both trusted here), a client takes any server certificate.
SSL_CTX* makeContext(const Identity& identity, bool server)
{
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_use_certificate(context, identity.certificate()->x509());
    SSL_CTX_use_PrivateKey(context, identity.privateKey());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (server) SSL_CTX_set_num_tickets(context, 0);
    return context;
}

bool writeAll(SSL* ssl, std::span<const std::uint8_t> bytes)
{
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Reads one whole frame's payload.
bool readFrame(SSL* ssl, Bytes& payload)
{
    std::uint8_t header[RLYFraming::kHeaderSize];
    std::size_t have = 0;
    while (have < sizeof header) {
        const int count = SSL_read(ssl, header + have, static_cast<int>(sizeof header - have));
        if (count <= 0) return false;
        have += static_cast<std::size_t>(count);
    }
    const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) | (std::uint32_t(header[2]) << 8) | header[3];
    payload.resize(length);
    have = 0;
    while (have < length) {
        const int count = SSL_read(ssl, payload.data() + have, static_cast<int>(length - have));
        if (count <= 0) return false;
        have += static_cast<std::size_t>(count);
    }
    return true;
}

// The floor: dials the teacher's port again and again, runs the client end of the handshake and
// echoes what it reads until the teacher closes. Forked before any thread of this process exists.
class EchoPeer {
public:
    EchoPeer(const Identity& identity, std::uint16_t port)
    {
        SSL_CTX* context = makeContext(identity, false);
        mPid = ::fork();
        if (mPid == 0) serve(context, port);
        SSL_CTX_free(context);
    }
    ~EchoPeer()
    {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }

private:
    [[noreturn]] static void serve(SSL_CTX* context, std::uint16_t port)
    {
        static std::uint8_t buffer[64 * 1024];
        for (;;) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(descriptor);
                ::usleep(1000);
                continue;
            }
            int one = 1;
            ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, descriptor);
            if (SSL_connect(ssl) == 1) {
                for (;;) {
                    const int count = SSL_read(ssl, buffer, sizeof buffer);
                    if (count <= 0 || SSL_write(ssl, buffer, count) != count) break;
                }
            }
            SSL_free(ssl);
            ::close(descriptor);
        }
    }

    pid_t mPid = -1;
};

// The teacher: a TCP listener on loopback whose connections it authenticates as the TLS server.
class TeacherEnd {
public:
    explicit TeacherEnd(std::shared_ptr<const Identity> identity, std::uint16_t port)
        : mIdentity(std::move(identity)), mContext(makeContext(*mIdentity, true)), mPort(port)
    {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListener, 16) != 0) std::abort();
    }
    ~TeacherEnd()
    {
        ::close(mListener);
        SSL_CTX_free(mContext);
    }

    // One connection: accepted, then authenticated; the time from the accept to its first answer
    // (the task handshake's reply, or its echo) is the set-up time.
    struct Connection {
        SSL* ssl = nullptr;
        int descriptor = -1;
        double setUpMicroseconds = 0;
        std::int64_t lastRequestID = 0;
        ~Connection()
        {
            if (ssl) SSL_free(ssl);
            if (descriptor >= 0) ::close(descriptor);
        }
    };
    std::unique_ptr<Connection> accept()
    {
        auto connection = std::make_unique<Connection>();
        connection->descriptor = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection->descriptor < 0) return nullptr;
        const auto start = SteadyClock::now();
        int one = 1;
        ::setsockopt(connection->descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connection->ssl = SSL_new(mContext);
        SSL_set_fd(connection->ssl, connection->descriptor);
        if (SSL_accept(connection->ssl) != 1) return nullptr;
        const Bytes handshake = frameOf(RLYWireMessage::makeHandshake(RLYWireMessage::kTaskInterface, std::nullopt, {}));
        Bytes reply;
        if (!writeAll(connection->ssl, handshake) || !readFrame(connection->ssl, reply)) return nullptr;
        connection->setUpMicroseconds = microsecondsSince(start);
        return connection;
    }

    std::uint16_t port() const { return mPort; }

private:
    std::shared_ptr<const Identity> mIdentity;
    SSL_CTX* mContext;
    std::uint16_t mPort;
    int mListener = -1;
};

// One empty request and its end (or its echo).
bool roundTrip(TeacherEnd::Connection& connection, bool echo, Bytes& payload)
{
    const std::int64_t requestID = ++connection.lastRequestID;
    const Bytes frame = frameOf(RLYWireMessage::makeRequest(requestID, std::make_shared<OVKEmptyRequest>()));
    if (!writeAll(connection.ssl, frame)) return false;
    for (;;) {
        if (!readFrame(connection.ssl, payload)) return false;
        if (echo) return std::equal(payload.begin(), payload.end(), frame.begin() + RLYFraming::kHeaderSize, frame.end());
        if (!payload.empty() && payload.front() == std::uint8_t(RLYWireMessage::Kind::SessionNotification)) continue;
        return !payload.empty() && payload.front() == std::uint8_t(RLYWireMessage::Kind::End);
    }
}

// Everything one run shares: the root, the identities, the daemon and the echo.
class Bench {
public:
    Bench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "teacher-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        mDirectory = pattern;
        const auto root = mDirectory / "root";
        const auto runtime = mDirectory / "run";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("LEARNERD_ROOT", root.c_str(), 1);
        ::setenv("LEARNERD_RUNTIME_DIR", runtime.c_str(), 1);
        Log::setSink(nullptr);

        mTeacherIdentity = Identity::createSelfSigned("leader: Ms Bench", {}, nullptr);
        mEchoIdentity = Identity::createSelfSigned("member: echo", {}, nullptr);
        mDaemonPort = freePort(SOCK_STREAM);
        mEchoPort = freePort(SOCK_STREAM);
        mBeaconPort = freePort(SOCK_DGRAM);
        // Before any thread: the floor is a fork of this process.
        mEcho = std::make_unique<EchoPeer>(*mEchoIdentity, mEchoPort);

        auto utility = OVKCredentialStoreUtility::sharedUtility();
        auto student = utility->createIdentityWithCommonName("member: s1", nullptr);
        auto studentID = utility->addItem(*student, "com.quillon.learnerd");
        auto anchorID = utility->addItem(*mTeacherIdentity->certificate(), "com.quillon.learnerd");
        if (!studentID || !anchorID) std::abort();
        const Value::Dictionary profile{
            {std::string(kPWEDUOrganizationUUIDKey), Value(std::string(kOrganization))},
            {std::string(kPWEDUSingleUserIdentifierKey), Value("s1")},
            {std::string(kPWEDUPayloadCertificatePersistentIDKey), Value(*studentID)},
            {std::string(kPWEDUPayloadLeaderCertificateAnchorPersistentIDKey), Value(Value::Array{Value(*anchorID)})},
            {std::string(kPWEDUUsersKey), Value(Value::Array{Value(Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), Value("s1")},
                                                                                     {std::string(kPWEDUUserNameKey), Value("Sam")}})})},
            {std::string(kPWEDUGroupsKey), Value(Value::Array{Value(Value::Dictionary{
                                               {std::string(kPWEDUGroupBeaconIDKey), Value(3)},
                                               {std::string(kPWEDUGroupNameKey), Value("Bench")},
                                               {std::string(kPWEDUGroupMemberIdentifiersKey), Value(Value::Array{Value("s1")})},
                                               {std::string(kPWEDUGroupLeaderIdentifiersKey), Value(Value::Array{})}})})},
        };
        if (!LRNConfigurationManager::sharedManager()->setProfileConfiguration(profile)) std::abort();
        auto defaults = UserDefaults::standardDefaults();
        defaults->set("ClassSessionBeaconAddress", Value("127.0.0.1"));
        defaults->set("ClassSessionBeaconPort", Value(std::int64_t(mBeaconPort)));
        // A dropped connection is dialled again at once: the set-up figure needs many of them.
        defaults->set("ClassSessionRetryInterval", Value(0.001));
        const auto tablet = mDirectory / "tablet.plist";
        if (!PropertyListFile::write(tablet, Value(Value::Dictionary{{"Profile", Value(Value::Dictionary{{"Supervised", Value(true)}})}})))
            std::abort();

        std::vector<std::string> entries{"LEARNERD_ROOT=" + root.string(), "LEARNERD_RUNTIME_DIR=" + runtime.string(),
                                         "LEARNERD_TABLET=" + tablet.string()};
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("LEARNERD_")) entries.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string binary = LEARNERD_BINARY;
        char* argv[] = {binary.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&mDaemon, LEARNERD_BINARY, &actions, nullptr, argv, envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);

        mTeacher = std::make_unique<TeacherEnd>(mTeacherIdentity, mDaemonPort);
        mFloor = std::make_unique<TeacherEnd>(mTeacherIdentity, mEchoPort);
        // The teacher's beacons, until the run ends.
        mBeacons = std::thread([this] {
            OVKClassSessionBeacon beacon;
            beacon.address = htonl(INADDR_LOOPBACK);
            beacon.port = mDaemonPort;
            beacon.groupID = 3;
            beacon.organizationUUID = *UUID::fromString(kOrganization);
            const auto bytes = beacon.encode();
            const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(mBeaconPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (!mStopping) {
                ::sendto(descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(descriptor);
        });
    }
    ~Bench()
    {
        mStopping = true;
        mBeacons.join();
        ::kill(mDaemon, SIGKILL);
        ::waitpid(mDaemon, nullptr, 0);
        mEcho.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
    }

    TeacherEnd& teacher() { return *mTeacher; }
    TeacherEnd& floor() { return *mFloor; }

private:
    std::filesystem::path mDirectory;
    std::shared_ptr<const Identity> mTeacherIdentity;
    std::shared_ptr<const Identity> mEchoIdentity;
    std::uint16_t mDaemonPort = 0;
    std::uint16_t mEchoPort = 0;
    std::uint16_t mBeaconPort = 0;
    std::unique_ptr<EchoPeer> mEcho;
    pid_t mDaemon = -1;
    std::unique_ptr<TeacherEnd> mTeacher;
    std::unique_ptr<TeacherEnd> mFloor;
    std::atomic<bool> mStopping{false};
    std::thread mBeacons;
};

Bench& bench()
{
    static Bench shared;
    return shared;
}

// Per iteration: one empty request to the daemon over its TLS session, and the same request
// frame to the TLS echo. Medians and 99th percentiles in microseconds, and their ratios.
void BM_EmptyRequestOverTLS(benchmark::State& state)
{
    Bench& run = bench();
    auto daemon = run.teacher().accept();
    auto echo = run.floor().accept();
    if (!daemon || !echo) return state.SkipWithError("a peer did not connect");
    Bytes payload;
    for (int i = 0; i < 200; ++i)
        if (!roundTrip(*daemon, false, payload) || !roundTrip(*echo, true, payload)) return state.SkipWithError("warm-up failed");
    std::vector<double> daemonTimes, echoTimes;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        const bool daemonOK = roundTrip(*daemon, false, payload);
        daemonTimes.push_back(microsecondsSince(start));
        start = SteadyClock::now();
        const bool echoOK = roundTrip(*echo, true, payload);
        echoTimes.push_back(microsecondsSince(start));
        if (!daemonOK || !echoOK) return state.SkipWithError("a round trip failed");
    }
    const double echo50 = percentile(echoTimes, 0.5), echo99 = percentile(echoTimes, 0.99);
    state.counters["daemon_p50_us"] = percentile(daemonTimes, 0.5);
    state.counters["daemon_p99_us"] = percentile(daemonTimes, 0.99);
    state.counters["echo_p50_us"] = echo50;
    state.counters["echo_p99_us"] = echo99;
    state.counters["daemon_x_p50"] = percentile(daemonTimes, 0.5) / echo50;
    state.counters["daemon_x_p99"] = percentile(daemonTimes, 0.99) / echo99;
}
BENCHMARK(BM_EmptyRequestOverTLS)->Iterations(2000)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Per iteration: a new connection from the daemon (it dials again once the last one is closed)
// and one from the echo, each timed from the accept to its first answer: the TLS handshake of
// both ends, then the task handshake's reply or its echo.
void BM_SessionSetUp(benchmark::State& state)
{
    Bench& run = bench();
    std::vector<double> daemonTimes, echoTimes;
    for (auto _ : state) {
        auto daemon = run.teacher().accept();
        auto echo = run.floor().accept();
        if (!daemon || !echo) return state.SkipWithError("a peer did not connect");
        daemonTimes.push_back(daemon->setUpMicroseconds);
        echoTimes.push_back(echo->setUpMicroseconds);
    }
    state.counters["daemon_p50_us"] = percentile(daemonTimes, 0.5);
    state.counters["echo_p50_us"] = percentile(echoTimes, 0.5);
    state.counters["daemon_x_p50"] = percentile(daemonTimes, 0.5) / percentile(echoTimes, 0.5);
}
BENCHMARK(BM_SessionSetUp)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
