#pragma once

#include <memory>
#include <string_view>

#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// A certificate authority made for a test: a P-256 key and a self-signed CA certificate, valid
// from the process's "now" for a year, that issues identities signed by it. Its certificate is
// what a class trusts as its anchor; the identities it issues are its teachers'.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(std::string_view commonName = "Test School Authority");

    const std::shared_ptr<const Identity>& identity() const { return mIdentity; }
    const std::shared_ptr<const Certificate>& certificate() const { return mIdentity->certificate(); }

    // A new key and a certificate for `commonName` signed by this authority (not a CA itself).
    std::shared_ptr<const Identity> issue(std::string_view commonName) const;

private:
    std::shared_ptr<const Identity> mIdentity;
};
