/*
 * A blocking IPv4 client: send() writes straight to the socket, while receive() appends whatever
 * arrives to mReceived, from which answer() cuts one whole HTTP answer at a time. Bytes past that
 * answer stay buffered for the next call.
 */
#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr int kGuardMilliseconds = 10000;

bool connectToLoopback(int socket, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

LoopbackClient::LoopbackClient(int port) : mSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    EXPECT_TRUE(connectToLoopback(mSocket, port));
}

bool LoopbackClient::isAccepted(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted = connectToLoopback(probe, port);
    ::close(probe);
    return accepted;
}

LoopbackClient::~LoopbackClient() { ::close(mSocket); }

void LoopbackClient::send(std::string_view bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into a failed expectation instead of a
    // SIGPIPE that ends the process.
    EXPECT_EQ(::send(mSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string LoopbackClient::answer()
{
    std::size_t end;
    while ((end = mReceived.find("\r\n\r\n")) == std::string::npos)
        if (!receive()) return {};
    const std::size_t lengthAt = mReceived.find("Content-Length: ");
    // A header found only past the blank line belongs to the body or a later answer, and npos is
    // never below end, so both give length 0. 16 is the length of the searched text.
    const std::size_t length = lengthAt < end ? std::stoul(mReceived.substr(lengthAt + 16)) : 0;
    while (mReceived.size() < end + 4 + length)
        if (!receive()) return {};
    std::string answer = mReceived.substr(0, end + 4 + length);
    mReceived.erase(0, answer.size());
    return answer;
}

bool LoopbackClient::endsWithoutAnswer()
{
    pollfd entry{mSocket, POLLIN, 0};
    char byte;
    // An orderly close reads as 0 and a reset as -1; both count as an end, but a timeout, a new
    // byte or leftover buffered bytes do not.
    return ::poll(&entry, 1, kGuardMilliseconds) == 1 && ::recv(mSocket, &byte, 1, 0) <= 0 && mReceived.empty();
}

bool LoopbackClient::receive()
{
    pollfd entry{mSocket, POLLIN, 0};
    if (::poll(&entry, 1, kGuardMilliseconds) != 1) return false;
    char buffer[4096];
    const ssize_t received = ::recv(mSocket, buffer, sizeof buffer, 0);
    if (received <= 0) return false;
    mReceived.append(buffer, static_cast<std::size_t>(received));
    return true;
}
