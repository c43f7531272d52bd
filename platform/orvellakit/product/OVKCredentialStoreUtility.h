#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/Certificate.h"
#include "platform/services/CredentialStore.h"
#include "platform/services/Identity.h"

// The product's way into the credential store: identities and anchor certificates are added to an
// access group and from then on known only by the persistent identifier the store answers, which
// callers keep in their property lists.
//
// A copy answers only an item that is whole: an identifier that names nothing answers nullptr
// quietly (callers say what they missed), while an item that is there but damaged (a certificate
// that does not parse, an identity whose key file is missing, unreadable or not the
// certificate's) is logged here and answered as nullptr too, so that it never reaches TLS.
//
// Safe from any thread, as the store is.
class OVKCredentialStoreUtility final : public Object {
public:
    // Under DaemonSettings' root.
    static constexpr std::string_view kStoreDirectoryName = "Credentials";

    // The process's utility, over the files under "<root>/Credentials". When the environment gives
    // no valid root it has no store, and every call fails.
    static std::shared_ptr<OVKCredentialStoreUtility> sharedUtility();
    // A utility over the given store; nullptr makes one whose every call fails.
    static std::shared_ptr<OVKCredentialStoreUtility> make(std::shared_ptr<CredentialStore> store);

    // A new key pair and certificate for the common name, not yet stored.
    std::shared_ptr<const Identity> createIdentityWithCommonName(std::string_view commonName, ErrorPtr* error,
                                                                 const IdentityParameters& parameters = {}) const;
    // The item's new persistent identifier, or none when it could not be stored.
    std::optional<Value::Data> addItem(const Certificate& certificate, std::string_view group, ErrorPtr* error = nullptr) const;
    std::optional<Value::Data> addItem(const Identity& identity, std::string_view group, ErrorPtr* error = nullptr) const;
    // True when an item was removed.
    bool removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr* error = nullptr) const;
    // What the group holds (CredentialStore::persistentIDsInAccessGroup).
    std::optional<std::vector<Value::Data>> persistentIDsInAccessGroup(std::string_view group, ErrorPtr* error = nullptr) const;
    // The identifier of an identity also answers its certificate.
    std::shared_ptr<const Certificate> copyCertificateWithPersistentID(const Value::Data& persistentID,
                                                                       ErrorPtr* error = nullptr) const;
    std::shared_ptr<const Identity> copyIdentityWithPersistentID(const Value::Data& persistentID,
                                                                 ErrorPtr* error = nullptr) const;

    // What is read off an item; none (or empty) for no item.
    static std::optional<Value::Date> getIdentityExpirationDate(const std::shared_ptr<const Identity>& identity);
    static std::vector<std::string> getCommonNamesForCertificate(const std::shared_ptr<const Certificate>& certificate);
    // The certificate's DER bytes, as peers receive them.
    static std::optional<Value::Data> getIdentityPublicCertificateData(const std::shared_ptr<const Identity>& identity);
    // The SHA-256 of the certificate's DER bytes in lowercase hexadecimal: stable for an item for
    // as long as it exists, and the same on every device that holds the certificate.
    static std::optional<std::string> getIdentityFingerprint(const std::shared_ptr<const Identity>& identity);
    static std::optional<std::string> getCertificateFingerprint(const std::shared_ptr<const Certificate>& certificate);

    // Lowercase hexadecimal of a persistent identifier, for logs.
    static std::string persistentIDString(const Value::Data& persistentID);

    std::string_view className() const override { return "OVKCredentialStoreUtility"; }

private:
    explicit OVKCredentialStoreUtility(std::shared_ptr<CredentialStore> store) : mStore(std::move(store)) {}

    // Logs a copy that failed for another reason than a missing item.
    static void logFailedCopy(const Value::Data& persistentID, std::string_view kind, const ErrorPtr& error);

    const std::shared_ptr<CredentialStore> mStore;
};
