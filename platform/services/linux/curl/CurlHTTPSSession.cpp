/*
 * Fetches https URLs with libcurl on one thread of the session's own and hands each result to the
 * main run loop. The caller's thread checks a download, turns its client identity into PEM and
 * queues it; the session's thread takes the queue, sets up an easy handle for each transfer,
 * drives them together and collects those that end. A Transfer holds what libcurl points at, so a
 * handle leaves the multi handle before its Transfer is destroyed. The mutex guards the queue, the
 * transfer count and the stop flag, while mRunning belongs to the session's thread alone.
 */
#include "platform/services/linux/curl/CurlHTTPSSession.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace {

// libcurl's set-up is process-wide, so sessions share one call, and a concurrent caller waits for
// it to end. Nothing here works without it, so failure ends the process.
void initializeLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
    });
}

// These constants set the lowest version accepted, not the only one: with TLS1_2 a server may
// still negotiate 1.3.
long curlVersion(TLSVersion version)
{
    switch (version) {
    case TLSVersion::TLS1_0: return CURL_SSLVERSION_TLSv1_0;
    case TLSVersion::TLS1_1: return CURL_SSLVERSION_TLSv1_1;
    case TLSVersion::TLS1_2: return CURL_SSLVERSION_TLSv1_2;
    case TLSVersion::TLS1_3: return CURL_SSLVERSION_TLSv1_3;
    }
    return CURL_SSLVERSION_TLSv1_2;
}

HTTPSErrorCode errorCodeFor(CURLcode code, bool bodyTooLarge)
{
    // Tested first because the write callback stops a long body by returning 0, which libcurl
    // reports as CURLE_WRITE_ERROR; the switch alone would make that kHTTPSErrorOther.
    if (bodyTooLarge) return kHTTPSErrorResponseTooLarge;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return kHTTPSErrorUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return kHTTPSErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kHTTPSErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: return kHTTPSErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED: return kHTTPSErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return kHTTPSErrorConnectionLost;
    case CURLE_FILESIZE_EXCEEDED: return kHTTPSErrorResponseTooLarge;
    default: return kHTTPSErrorOther;
    }
}

// The library code is the CURLcode of a transfer that libcurl ended; refusals decided in this
// class carry none.
ErrorPtr makeError(HTTPSErrorCode code, const std::string& text, std::optional<long> libraryCode = std::nullopt)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(text)}};
    if (libraryCode) userInfo.emplace(std::string(kHTTPSLibraryErrorCodeKey), Value(static_cast<std::int64_t>(*libraryCode)));
    return Error::make(std::string(kHTTPSErrorDomain), code, std::move(userInfo));
}

// PEM text written by `write` into a memory BIO; empty when writing failed.
template <class Write>
std::string pemText(Write write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string text;
    if (write(bio)) {
        char* bytes = nullptr;
        long size = BIO_get_mem_data(bio, &bytes);
        if (size > 0) text.assign(bytes, static_cast<std::size_t>(size));
    }
    // The key's PEM passes through this buffer too.
    char* bytes = nullptr;
    // Asked for again outside the branch above, so that whatever a failed write left behind is
    // wiped too, before BIO_free gives the memory back.
    long size = BIO_get_mem_data(bio, &bytes);
    if (size > 0) OPENSSL_cleanse(bytes, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

}  // namespace

struct CurlHTTPSSession::Transfer {
    // The easy handle goes first: it still points at errorBuffer and at this object, and the
    // members are destroyed only after this body has run.
    ~Transfer()
    {
        if (easy) curl_easy_cleanup(easy);
        if (!keyPEM.empty()) OPENSSL_cleanse(keyPEM.data(), keyPEM.size());
    }

    CURL* easy = nullptr;
    HTTPSDownload download;
    Completion completion;
    Value::Data body;
    bool bodyTooLarge = false;
    std::string certificatesPEM;
    std::string keyPEM;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
};

// The library's entry point (kHTTPSSessionFactorySymbol), of type HTTPSSessionFactory.
extern "C" __attribute__((visibility("default"))) HTTPSSession* learnerdMakeCurlHTTPSSession(const HTTPSSessionConfiguration* configuration)
{
    return new CurlHTTPSSession(*configuration);
}

CurlHTTPSSession::CurlHTTPSSession(HTTPSSessionConfiguration configuration) : mConfiguration(std::move(configuration))
{
    initializeLibraryOnce();
    CURLM* multi = curl_multi_init();
    if (!multi) std::abort();
    // Transfers over the connection limits are not refused: libcurl keeps them waiting inside the
    // multi handle. Refusal depends on maximumTransfers, in download().
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(mConfiguration.maximumConnectionsPerHost));
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(mConfiguration.maximumConnections));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(mConfiguration.maximumConnections));
    mMulti = multi;
    // Started last, since run() reads mMulti at once and without the lock.
    mThread = std::thread([this] { run(); });
}

// The wakeup cuts short a poll that could last a second. The join lets run() detach its handles
// and report what is left as cancelled, and only then may the multi handle be freed.
CurlHTTPSSession::~CurlHTTPSSession()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(mMulti));
    mThread.join();
    curl_multi_cleanup(static_cast<CURLM*>(mMulti));
}

// Uses nothing of the session, so a result handed over just before the session is destroyed does
// not depend on it.
void CurlHTTPSSession::complete(Completion completion, std::optional<HTTPSResponse> response, ErrorPtr error)
{
    RunLoop::main().execute([completion = std::move(completion), response = std::move(response), error = std::move(error)]() mutable {
        completion(std::move(response), std::move(error));
    });
}

void CurlHTTPSSession::download(HTTPSDownload download, Completion completion)
{
    const URL& url = download.url;
    if (url.scheme() != "https" || url.host().empty()) {
        complete(std::move(completion), std::nullopt,
                 makeError(kHTTPSErrorUnsupportedURL, "Only https URLs with a host are fetched: " + url.absoluteString()));
        return;
    }

    auto transfer = std::make_unique<Transfer>();
    if (const auto& credential = download.credential; credential && credential->identity()) {
        EVP_PKEY* key = credential->identity()->privateKey();
        transfer->keyPEM = pemText([key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
        for (const auto& certificate : credential->certificates()) {
            if (!certificate) continue;
            // libcurl takes the first certificate in the PEM as the client's own and the rest as
            // its chain, so the order of certificates() matters.
            transfer->certificatesPEM += pemText([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate->x509()) == 1; });
        }
        // A transfer that was given an identity fails here rather than going out without it.
        if (transfer->keyPEM.empty() || transfer->certificatesPEM.empty()) {
            complete(std::move(completion), std::nullopt,
                     makeError(kHTTPSErrorSecureConnectionFailed, "The client identity could not be prepared for " + url.absoluteString()));
            return;
        }
    }
    // `url` refers into `download`, so it must not be used after this move.
    transfer->download = std::move(download);
    transfer->completion = std::move(completion);

    {
        std::lock_guard lock(mMutex);
        // The count covers queued and running transfers together: with a maximum of 4, one queued
        // and three running, the next is refused. Test and increment share one lock, so two
        // callers cannot both take the last place.
        if (!mStopping && mTransferCount < mConfiguration.maximumTransfers) {
            ++mTransferCount;
            mIncoming.push_back(std::move(transfer));
        }
    }
    // Still set only if it was not queued, as push_back moved it away otherwise. A session that is
    // stopping gives this same error.
    if (transfer) {
        complete(std::move(transfer->completion), std::nullopt,
                 makeError(kHTTPSErrorTooManyTransfers, "Too many transfers in progress for " + transfer->download.url.absoluteString()));
        return;
    }
    // libcurl remembers a wakeup sent while nothing polls, so one that falls between the queue
    // swap and the poll in run() still counts.
    curl_multi_wakeup(static_cast<CURLM*>(mMulti));
}

// Ends with the transfer in mRunning, or with its failure reported and the place taken in
// download() given back.
void CurlHTTPSSession::start(std::unique_ptr<Transfer> transfer)
{
    CURL* easy = curl_easy_init();
    if (!easy) {
        complete(std::move(transfer->completion), std::nullopt, makeError(kHTTPSErrorOther, "No transfer could be made"));
        std::lock_guard lock(mMutex);
        --mTransferCount;
        return;
    }
    transfer->easy = easy;
    Transfer* raw = transfer.get();
    // To libcurl a connect time-out of 0 means its own default and a low-speed time of 0 means no
    // check, hence at least one second.
    const long timeout = std::max(1L, static_cast<long>(mConfiguration.timeoutSeconds));

    curl_easy_setopt(easy, CURLOPT_URL, raw->download.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, raw);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, raw->errorBuffer.data());
    // Keeps libcurl from using signals for time-outs, which does not work in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed, to https only, as a platform session does.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    // There is no limit on the whole transfer, only on a stall: with a time-out of 30, it fails
    // after 30 seconds below one byte per second.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, curlVersion(mConfiguration.minimumTLSVersion));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!mConfiguration.trustStorePath.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, mConfiguration.trustStorePath.c_str());
        // Otherwise the system's certificate directory would be trusted as well.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (raw->download.trustedAnchors) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        // Keeps the connection out of the shared pool both ways: it takes none that was verified
        // against other roots, and leaves none verified against these anchors to a later transfer.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        // The anchors become the connection's whole trust store, replacing whatever the transfer
        // library would load.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, raw);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* context, void* data) -> CURLcode {
            const auto* transfer = static_cast<const Transfer*>(data);
            X509_STORE* store = X509_STORE_new();
            if (!store) return CURLE_OUT_OF_MEMORY;
            for (const auto& anchor : *transfer->download.trustedAnchors)
                if (anchor && X509_STORE_add_cert(store, anchor->x509()) != 1) {
                    // The store holds its own references to the certificates, so freeing it leaves
                    // the anchors intact.
                    X509_STORE_free(store);
                    return CURLE_SSL_CERTPROBLEM;
                }
            auto* ssl = static_cast<SSL_CTX*>(context);
            // The context now owns the store and frees the one it had, so the store must not be
            // freed here.
            SSL_CTX_set_cert_store(ssl, store);
            // Lets a chain end at an anchor that is not self-signed, such as an intermediate.
            X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ssl), X509_V_FLAG_PARTIAL_CHAIN);
            return CURLE_OK;
        });
    }
    if (!raw->keyPEM.empty()) {
        curl_blob certificates{raw->certificatesPEM.data(), raw->certificatesPEM.size(), CURL_BLOB_COPY};
        curl_blob key{raw->keyPEM.data(), raw->keyPEM.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &certificates);
        curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
        curl_easy_setopt(easy, CURLOPT_SSLKEY_BLOB, &key);
    }
    // Stops a body whose announced length is too long before it is read. The length may not be
    // announced, and 0 means no limit to libcurl, so the callback below counts as well.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(raw->download.maximumBodySize));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* bytes, std::size_t size, std::size_t count, void* context) -> std::size_t {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        // The body never exceeds the maximum, so the subtraction cannot wrap. With a maximum of 10
        // and 8 bytes held, a chunk of 3 is over the 2 left and none of it is kept.
        if (length > transfer->download.maximumBodySize - transfer->body.size()) {
            transfer->bodyTooLarge = true;
            return 0;  // ends the transfer with a write error
        }
        transfer->body.insert(transfer->body.end(), bytes, bytes + length);
        return length;
    });

    if (curl_multi_add_handle(static_cast<CURLM*>(mMulti), easy) != CURLM_OK) {
        complete(std::move(raw->completion), std::nullopt, makeError(kHTTPSErrorOther, "The transfer could not be started"));
        std::lock_guard lock(mMutex);
        --mTransferCount;
        return;
    }
    // Moving the pointer leaves the Transfer where it is, so the addresses given to libcurl stay
    // good.
    mRunning.emplace(easy, std::move(transfer));
}

void CurlHTTPSSession::finish(void* easy, int result)
{
    auto it = mRunning.find(easy);
    if (it == mRunning.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    mRunning.erase(it);
    curl_multi_remove_handle(static_cast<CURLM*>(mMulti), static_cast<CURL*>(easy));

    const auto code = static_cast<CURLcode>(result);
    // Any HTTP status is a response here, a 404 included; errors are for transfers that did not
    // complete.
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_RESPONSE_CODE, &status);
        complete(std::move(transfer->completion), HTTPSResponse{status, std::move(transfer->body)}, nullptr);
    } else {
        // libcurl does not fill the buffer for every failure, so the code's general text stands
        // in.
        std::string reason = transfer->errorBuffer[0] ? transfer->errorBuffer.data() : curl_easy_strerror(code);
        if (transfer->bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
            reason = "the body is longer than " + std::to_string(transfer->download.maximumBodySize) + " bytes";
        complete(std::move(transfer->completion), std::nullopt,
                 makeError(errorCodeFor(code, transfer->bodyTooLarge), transfer->download.description + ": " + reason, static_cast<long>(code)));
    }
    std::lock_guard lock(mMutex);
    --mTransferCount;
}

void CurlHTTPSSession::run()
{
    auto* multi = static_cast<CURLM*>(mMulti);
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        {
            std::lock_guard lock(mMutex);
            if (mStopping) break;
            incoming.swap(mIncoming);
        }
        // Done without the lock, because start() takes the same mutex when it fails.
        for (auto& transfer : incoming) start(std::move(transfer));

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // Both fields are read before finish() runs, as removing the handle there invalidates the
        // message.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    std::deque<std::unique_ptr<Transfer>> incoming;
    {
        std::lock_guard lock(mMutex);
        // With mStopping set, download() queues nothing more, so this takes the last of them.
        incoming.swap(mIncoming);
    }
    for (auto& [easy, transfer] : mRunning) {
        curl_multi_remove_handle(multi, static_cast<CURL*>(easy));
        incoming.push_back(std::move(transfer));
    }
    mRunning.clear();
    for (auto& transfer : incoming)
        complete(std::move(transfer->completion), std::nullopt,
                 makeError(kHTTPSErrorCancelled, transfer->download.description + ": the session ended"));
}
