#pragma once

#include <string>
#include <string_view>

// A TCP connection of its own to a server on 127.0.0.1, that sends what a test tells it, a few
// bytes at a time if need be, and reads HTTP answers. Every wait is 10 s at the most: a guard.
class LoopbackClient {
public:
    explicit LoopbackClient(int port);
    // Whether a connect to the port is taken (the port is listened on), without a failure.
    static bool isAccepted(int port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void send(std::string_view bytes);
    // One answer's head and body (by its Content-Length); empty when the connection ends first.
    std::string answer();
    // Whether the server ends the connection with nothing (more) to say.
    bool endsWithoutAnswer();

private:
    bool receive();

    const int mSocket;
    std::string mReceived;
};
