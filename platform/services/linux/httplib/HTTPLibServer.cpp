/*
 * Answers HTTPS requests by passing each one to the configured handler and streaming what it
 * provides through cpp-httplib. The constructor sets up TLS, limits and a single route; serve()
 * then runs for each request routed there.
 */
#include "platform/services/linux/httplib/HTTPLibServer.h"

#include <utility>

#include "platform/services/linux/HTTPServerTaskQueue.h"

// The library's entry point (kHTTPSServerFactorySymbol), of type HTTPSServerFactory.
extern "C" __attribute__((visibility("default"))) HTTPSServer* learnerdMakeHTTPSServer(HTTPSServerConfiguration* configuration)
{
    return new HTTPLibServer(std::move(*configuration));
}

// mConfiguration is initialized before mServer, whose constructor already calls the lambda.
// Without a configured set-up the lambda returns false, so the server is invalid rather than plain
// HTTP.
HTTPLibServer::HTTPLibServer(HTTPSServerConfiguration configuration)
    : mConfiguration(std::move(configuration)),
      mServer({.listener = "the resource hosting",
               .requestTimeout = mConfiguration.requestTimeout.count(),
               .configureContext = [this](SSL_CTX& context) { return mConfiguration.configureContext && mConfiguration.configureContext(context); }})
{
    if (!mServer.is_valid()) return;
    const std::size_t workers = mConfiguration.workerThreads;
    const std::size_t queued = mConfiguration.queuedConnections;
    mServer.new_task_queue = [workers, queued] { return new HTTPServerTaskQueue(workers, queued); };
    mServer.set_read_timeout(mConfiguration.readTimeout);
    mServer.set_write_timeout(mConfiguration.writeTimeout);
    // One request for each connection, which is closed after its answer.
    mServer.set_keep_alive_max_count(1);
    mServer.set_payload_max_length(mConfiguration.maximumRequestBody);
    mServer.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
}

void HTTPLibServer::serve(const httplib::Request& request, httplib::Response& response)
{
    HTTPSServerResponse answer;
    mConfiguration.handler(HTTPSServerRequest{request.method, request.path, request.remote_addr, request.remote_port}, answer);
    response.status = answer.status;
    // Without a provider the answer is its status alone, and `done` is not called.
    if (!answer.provider) return;
    // The body is sent after serve() returns, so both callbacks move into the response instead of
    // referring to `answer`.
    response.set_content_provider(
        answer.contentLength, answer.contentType,
        [provider = std::move(answer.provider)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return provider(offset, length, [&sink](const char* data, std::size_t size) { return sink.write(data, size); });
        },
        [done = std::move(answer.done)](bool success) {
            if (done) done(success);
        });
}
