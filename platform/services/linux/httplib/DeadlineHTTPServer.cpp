#include "platform/services/linux/httplib/DeadlineHTTPServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/services/linux/HTTPRequestWatchdog.h"

namespace {

int milliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(std::clamp<long long>(seconds * 1000LL + microseconds / 1000, 0, INT_MAX));
}

// Whether `events` come on the descriptor within the time (an error or a hang-up counts: the read
// or write after it says what happened).
bool waitFor(int descriptor, short events, int timeout)
{
    pollfd entry{descriptor, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

void socketAddress(int descriptor, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(descriptor, generic, &length) : ::getsockname(descriptor, generic, &length)) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(generic, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return;
    ip = host;
    port = std::atoi(service);
}

// What a request's line and headers may take, on top of its body: cpp-httplib bounds neither the
// length of a line it reads nor the number of header lines, so that a peer sending a line without
// end (or header after header) would otherwise have it kept in memory whole, for as long as the
// deadline lets it send.
constexpr std::size_t kRequestHeadAllowance = 64 * 1024;

// One connection's bytes, over TLS or not, read through a buffer of its own (the request parser
// reads a byte at a time). Each read and write waits at most its time-out; the request's deadline
// ends with the first write of an answer. Until then a request reads `requestLimit` bytes at the
// most: a read past them fails, as does every read after it.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int descriptor, SSL* ssl, int readTimeout, int writeTimeout, std::size_t requestLimit,
                   HTTPRequestWatchdog::Deadline& deadline)
        : mDescriptor(descriptor), mSSL(ssl), mReadTimeout(readTimeout), mWriteTimeout(writeTimeout), mRequestLimit(requestLimit),
          mRequestBytesLeft(requestLimit), mDeadline(deadline)
    {
    }

    // The next request's deadline, from now.
    void awaitRequest()
    {
        mAnswering = false;
        mRequestBytesLeft = mRequestLimit;
        mDeadline.arm();
    }

    // A request was longer than the limit: the connection serves nothing more.
    bool isOverLimit() const { return mOverLimit; }

    // Whether a request begins within `timeout` ms: bytes already here count at once. Looks in
    // slices, so that a stopped server (`listening` no longer valid) lets go of an idle connection.
    bool requestArrives(int timeout, const std::atomic<socket_t>& listening) const
    {
        if (hasInput()) return true;
        constexpr int kSlice = 100;
        for (int waited = 0; waited < timeout && listening != INVALID_SOCKET; waited += kSlice)
            if (waitFor(mDescriptor, POLLIN, std::min(kSlice, timeout - waited))) return true;
        return false;
    }

    bool is_readable() const override { return hasInput() || waitFor(mDescriptor, POLLIN, mReadTimeout); }
    bool is_writable() const override { return waitFor(mDescriptor, POLLOUT, mWriteTimeout); }

    ssize_t read(char* data, std::size_t size) override
    {
        if (mOverLimit) return -1;
        if (!mAnswering) {
            if (mRequestBytesLeft == 0) {
                mOverLimit = true;
                return -1;
            }
            size = std::min(size, mRequestBytesLeft);
        }
        const ssize_t count = readBuffered(data, size);
        if (count > 0 && !mAnswering) mRequestBytesLeft -= static_cast<std::size_t>(count);
        return count;
    }

    ssize_t write(const char* data, std::size_t size) override
    {
        // An interim "100 Continue" goes out before the body is read; anything else is the answer.
        constexpr std::string_view kInterim = "HTTP/1.1 100 ";
        if (!mAnswering && std::string_view(data, size).substr(0, kInterim.size()) != kInterim) {
            mAnswering = true;
            mDeadline.disarm();
        }
        if (!is_writable()) return -1;
        if (mSSL) {
            const int sent = SSL_write(mSSL, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
            return sent > 0 ? sent : -1;
        }
        for (;;) {
            const ssize_t sent = ::send(mDescriptor, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddress(mDescriptor, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddress(mDescriptor, false, ip, port); }
    socket_t socket() const override { return mDescriptor; }

private:
    bool hasInput() const { return mBegin < mEnd || (mSSL && SSL_pending(mSSL) > 0); }

    ssize_t readBuffered(char* data, std::size_t size)
    {
        if (mBegin == mEnd) {
            if (size >= sizeof mBuffer) return receive(data, size);
            const ssize_t received = receive(mBuffer, sizeof mBuffer);
            if (received <= 0) return received;
            mBegin = 0;
            mEnd = static_cast<std::size_t>(received);
        }
        const std::size_t count = std::min(size, mEnd - mBegin);
        std::memcpy(data, mBuffer + mBegin, count);
        mBegin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t receive(char* data, std::size_t size)
    {
        if (!is_readable()) return -1;
        if (mSSL) {
            const int received = SSL_read(mSSL, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
            return received > 0 ? received : -1;
        }
        for (;;) {
            const ssize_t received = ::recv(mDescriptor, data, size, 0);
            if (received < 0 && errno == EINTR) continue;
            return received;
        }
    }

    const int mDescriptor;
    SSL* const mSSL;
    const int mReadTimeout;
    const int mWriteTimeout;
    const std::size_t mRequestLimit;
    std::size_t mRequestBytesLeft;
    HTTPRequestWatchdog::Deadline& mDeadline;
    bool mAnswering = false;
    bool mOverLimit = false;
    char mBuffer[4096];
    std::size_t mBegin = 0;
    std::size_t mEnd = 0;
};

}  // namespace

DeadlineHTTPServer::DeadlineHTTPServer(Options options)
    : mListener(std::move(options.listener)), mRequestTimeout(options.requestTimeout), mUsesTLS(bool(options.configureContext))
{
    if (!mUsesTLS) return;
    mContext = SSL_CTX_new(TLS_server_method());
    // What cpp-httplib's own TLS server sets before its caller's set-up, for a set-up that allows
    // versions before 1.3: no compression, no resumption on renegotiation.
    if (mContext) SSL_CTX_set_options(mContext, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    if (mContext && !options.configureContext(*mContext)) {
        SSL_CTX_free(mContext);
        mContext = nullptr;
    }
}

DeadlineHTTPServer::~DeadlineHTTPServer()
{
    if (mContext) SSL_CTX_free(mContext);
}

bool DeadlineHTTPServer::is_valid() const { return !mUsesTLS || mContext; }

void DeadlineHTTPServer::closeUnservedListener()
{
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) ::close(listening);
}

bool DeadlineHTTPServer::process_and_close_socket(socket_t socket)
{
    HTTPRequestWatchdog::Deadline deadline(HTTPRequestWatchdog::shared(), socket, mListener, mRequestTimeout);
    deadline.arm();
    SSL* ssl = nullptr;
    bool ready = true;
    if (mUsesTLS) {
        // The socket blocks, each read within the read time-out set at the accept; the deadline
        // bounds the handshake as a whole.
        ssl = mContext ? SSL_new(mContext) : nullptr;
        ready = ssl && SSL_set_fd(ssl, socket) == 1 && SSL_accept(ssl) == 1;
    }
    bool served = false;
    if (ready) {
        // The body at most twice over (a chunked body's framing), and the line and headers.
        const std::size_t body = std::min<std::size_t>(payload_max_length_, (SIZE_MAX - kRequestHeadAllowance) / 2);
        DeadlineStream stream(socket, ssl, milliseconds(read_timeout_sec_, read_timeout_usec_),
                              milliseconds(write_timeout_sec_, write_timeout_usec_), kRequestHeadAllowance + 2 * body, deadline);
        const int idle = milliseconds(keep_alive_timeout_sec_, 0);
        for (std::size_t left = keep_alive_max_count_; left > 0 && stream.requestArrives(idle, svr_sock_); --left) {
            bool closed = false;
            served = process_request(stream, left == 1, closed, [ssl](httplib::Request& request) { request.ssl = ssl; });
            if (!served || closed || stream.isOverLimit()) break;
            stream.awaitRequest();
        }
    }
    if (ssl) {
        // A clean close after a good answer; none on a connection that failed or was cut.
        if (served) SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    deadline.disarm();
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}
