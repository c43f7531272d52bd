#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services/HTTPSService.h"

// The transfer library (libcurl's session, CurlHTTPSSession) is a library of its own beside this
// one. Its one entry point makes a session and hands it over.
using HTTPSSessionFactory = HTTPSSession* (*)(const HTTPSSessionConfiguration* configuration);
inline constexpr std::string_view kHTTPSTransferLibraryFileName = "libplatform_https_curl.so";
inline constexpr std::string_view kHTTPSSessionFactorySymbol = "learnerdMakeCurlHTTPSSession";

// The session HTTPSSession::make answers: it opens the transfer library and makes its session
// at the first transfer, not before. A daemon that never downloads (most of them, most of the
// time) then never maps libcurl and the many libraries it needs, nor starts its thread.
//
// A library that cannot be opened fails that transfer and every later one with
// kHTTPSErrorOther, saying why; it is tried once per session.
class DeferredHTTPSSession final : public HTTPSSession {
public:
    // `libraryPath` empty: the transfer library beside the library of this class.
    explicit DeferredHTTPSSession(HTTPSSessionConfiguration configuration, std::filesystem::path libraryPath = {});

    void download(HTTPSDownload download, Completion completion) override;
    const HTTPSSessionConfiguration& configuration() const override { return mConfiguration; }

    // Whether the transfer library's session has been made (by a first transfer).
    bool isLoaded() const;

    static std::optional<std::filesystem::path> defaultLibraryPath();

private:
    // The session, made on the first call; nullptr (with `reason` set) when it cannot be.
    std::shared_ptr<HTTPSSession> session(std::string& reason);

    const HTTPSSessionConfiguration mConfiguration;
    const std::filesystem::path mLibraryPath;

    mutable std::mutex mMutex;
    bool mTried = false;
    std::shared_ptr<HTTPSSession> mSession;
    std::string mFailure;
};
