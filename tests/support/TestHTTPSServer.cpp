/*
 * Runs an httplib TLS server on its own thread, with a certificate chain generated in the
 * constructor. One catch-all handler records each request, looks up the answer scripted for its
 * path, then waits for a release, sleeps for the delay and streams the body as the script says.
 * The test's thread and the handlers share the answers, the requests and the release counter under
 * mMutex. The destructor wakes held handlers before it stops the listening thread.
 */
#include "support/TestHTTPSServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/services/linux/HTTPServerThread.h"

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

// Turns a failed set-up step into an exception, so that a test never gets a half-built server.
void require(bool condition, const char* what)
{
    if (!condition) throw std::runtime_error(std::string("TestHTTPSServer: ") + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

// The issuer is passed so that values such as "keyid" can be read from its certificate; for a
// self-signed one it is the certificate itself.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Valid from an hour ago for a day: the transfer library checks against the real time.
CertificatePtr newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority)
{
    CertificatePtr certificate(X509_new());
    require(certificate != nullptr, "certificate");
    // The encoded version counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Leaf certificates copy this identifier into their authority key identifier, so the
        // authority must carry it before it issues any.
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host in the URL against these names. An address needs an IP entry,
        // since a DNS entry does not match it.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing is last because the signature covers the names, dates, key and extensions set above.
    require(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

void writePEM(const std::filesystem::path& path, X509* certificate)
{
    BIO* bio = BIO_new_file(path.c_str(), "w");
    require(bio != nullptr, "authority file");
    PEM_write_bio_X509(bio, certificate);
    BIO_free(bio);
}

// Accepts whatever the client presents: the tests look at it, they do not trust it.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

}  // namespace

TestHTTPSServer::TestHTTPSServer(Options options) : mOptions(options)
{
    KeyPtr authorityKey = newKey();
    CertificatePtr authority = newCertificate(authorityKey.get(), "Test HTTPS Authority", nullptr, authorityKey.get(), 1, true);
    KeyPtr serverKey = newKey();
    CertificatePtr serverCertificate = newCertificate(serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get(), 2, false);
    mAuthorityFile = mDirectory / "authority.pem";
    writePEM(mAuthorityFile, authority.get());

    // The callback runs inside the constructor, so the key and certificate outlive it.
    mServer = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate(&context, serverCertificate.get()) != 1) return false;
        if (SSL_CTX_use_PrivateKey(&context, serverKey.get()) != 1) return false;
        // Requiring a certificate implies asking for one, so requireClientCertificate works
        // without the other option. SSL_VERIFY_FAIL_IF_NO_PEER_CERT has an effect only together
        // with SSL_VERIFY_PEER.
        if (mOptions.askForClientCertificate || mOptions.requireClientCertificate) {
            int mode = SSL_VERIFY_PEER;
            if (mOptions.requireClientCertificate) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
            SSL_CTX_set_verify(&context, mode, acceptAnyCertificate);
        } else {
            SSL_CTX_set_verify(&context, SSL_VERIFY_NONE, nullptr);
        }
        return true;
    });
    require(mServer->is_valid(), "TLS set-up");
    mServer->set_read_timeout(std::chrono::seconds(10));
    mServer->set_write_timeout(std::chrono::seconds(10));
    // A client that keeps its connection open past the test holds the server's end this long.
    mServer->set_keep_alive_timeout(1);

    mServer->Get("/.*", [this](const httplib::Request& request, httplib::Response& response) {
        Request seen{request.method, request.path, std::nullopt};
        if (request.ssl) {
            // SSL_get1_peer_certificate returns a reference of its own, which X509_free gives back
            // below; it is null when the client presented nothing.
            if (X509* peer = SSL_get1_peer_certificate(request.ssl)) {
                unsigned char* der = nullptr;
                int size = i2d_X509(peer, &der);
                if (size > 0) seen.clientCertificate = std::vector<std::uint8_t>(der, der + size);
                OPENSSL_free(der);
                X509_free(peer);
            }
        }
        std::optional<Scripted> answer;
        // Counted with the request: a release that follows its recording lets it go.
        std::uint64_t releasesBefore = 0;
        {
            std::lock_guard lock(mMutex);
            mRequests.push_back(std::move(seen));
            // The script is copied out, so the handler can wait, sleep and send without the lock,
            // and a later setAnswer() does not alter an answer under way.
            if (auto it = mAnswers.find(request.path); it != mAnswers.end()) answer = it->second;
            releasesBefore = mReleases;
        }
        // A test waiting on the main run loop for this request sees it now, not at the loop's next
        // event (which may be this request's own answer, after its delay).
        RunLoop::main().execute([] {});
        if (answer && answer->held) {
            std::unique_lock lock(mMutex);
            // Waits for a change in the counter, not for a flag: a request recorded while
            // mReleases is 3 goes on once it is 4, even if the release came before this wait
            // began. A request recorded at 4 waits for 5. wait() drops the lock while it sleeps.
            mReleased.wait(lock, [&] { return mStopping || mReleases != releasesBefore; });
        }
        // Checked after the recording, so unscripted requests show up in requests() too.
        if (!answer) {
            response.status = 404;
            return;
        }
        // For a held answer the delay starts only after the release.
        if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
        response.status = answer->status;
        // Served from the scripted bytes in place, so that a large body is held once.
        std::shared_ptr<const std::string> body = answer->body;
        const bool drop = answer->dropConnection;
        // The full size is announced even when the connection is to be dropped, so the client can
        // tell that the body was cut short.
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [body, drop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // With dropConnection a body of 1000 bytes ends at 500:
                                          // the call at offset 500 returns false, which makes
                                          // httplib give up the transfer and close the connection.
                                          // Otherwise the end is the full size and true is
                                          // returned.
                                          const std::size_t end = drop ? body->size() / 2 : body->size();
                                          if (offset >= end) return !drop;
                                          // The length asked for may reach past the cut, so it is
                                          // clamped to what remains before end.
                                          sink.write(body->data() + offset, std::min(length, end - offset));
                                          return true;
                                      });
    });

    // The system picks a free port, so servers in parallel tests do not collide; a failure gives a
    // negative number.
    int port = mServer->bind_to_any_port("127.0.0.1");
    require(port > 0, "bind");
    mPort = static_cast<std::uint16_t>(port);
    // Bound and listening already: connections wait in the backlog until the thread takes them.
    mListening = std::make_unique<HTTPServerThread>();
    mListening->start(*mServer);
}

TestHTTPSServer::~TestHTTPSServer()
{
    {
        // Setting the flag under the mutex closes the gap in which a handler has tested its
        // condition but not yet gone to sleep, and would miss the wake-up. This has to precede
        // stop(), or a held handler would still be waiting for a release.
        std::lock_guard lock(mMutex);
        mStopping = true;
        mReleased.notify_all();
    }
    mListening->stop();
}

std::string TestHTTPSServer::url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(mPort) + std::string(path);
}

void TestHTTPSServer::setAnswer(std::string path, Answer answer)
{
    // The body moves into a shared immutable string before the lock is taken. A transfer under way
    // keeps its own reference, so replacing the answer for a path cannot pull the bytes from under
    // it.
    Scripted scripted{answer.status, std::make_shared<const std::string>(std::move(answer.body)), answer.delay, answer.dropConnection,
                       answer.held};
    std::lock_guard lock(mMutex);
    mAnswers[std::move(path)] = std::move(scripted);
}

std::vector<TestHTTPSServer::Request> TestHTTPSServer::requests() const
{
    // Returns a copy, since handlers may append to the vector as soon as the lock is gone.
    std::lock_guard lock(mMutex);
    return mRequests;
}

std::size_t TestHTTPSServer::requestCount() const
{
    std::lock_guard lock(mMutex);
    return mRequests.size();
}

void TestHTTPSServer::releaseHeldAnswers()
{
    std::lock_guard lock(mMutex);
    // Frees every handler whose recorded count is now out of date; with none waiting, the release
    // has no effect on later requests.
    ++mReleases;
    mReleased.notify_all();
}
