#include "platform/orvellakit/product/OVKCredentialStoreUtility.h"

#include <utility>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/HexString.h"
#include "platform/foundation/Log.h"
#include "platform/services/CredentialStoreError.h"
#include "platform/services/linux/FileCredentialStore.h"

namespace {

ErrorPtr noStoreError()
{
    return CredentialStoreError::make(kCredentialStoreErrorFileSystem,
                                      "There is no credential store: the daemon has no root directory.");
}

bool isMissing(const ErrorPtr& error)
{
    return error && error->is(kCredentialStoreErrorDomain, kCredentialStoreErrorItemNotFound);
}

}  // namespace

std::shared_ptr<OVKCredentialStoreUtility> OVKCredentialStoreUtility::sharedUtility()
{
    // Never destroyed: operations may still reach it while the process exits.
    static auto* utility = new std::shared_ptr<OVKCredentialStoreUtility>([] {
        std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
        return make(settings ? std::make_shared<FileCredentialStore>(settings->root() / kStoreDirectoryName) : nullptr);
    }());
    return *utility;
}

std::shared_ptr<OVKCredentialStoreUtility> OVKCredentialStoreUtility::make(std::shared_ptr<CredentialStore> store)
{
    return std::shared_ptr<OVKCredentialStoreUtility>(new OVKCredentialStoreUtility(std::move(store)));
}

std::shared_ptr<const Identity> OVKCredentialStoreUtility::createIdentityWithCommonName(std::string_view commonName,
                                                                                        ErrorPtr* error,
                                                                                        const IdentityParameters& parameters) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return nullptr;
    }
    return mStore->createIdentityWithCommonName(commonName, parameters, error);
}

std::optional<Value::Data> OVKCredentialStoreUtility::addItem(const Certificate& certificate, std::string_view group,
                                                              ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return std::nullopt;
    }
    return mStore->addItem(certificate, group, error);
}

std::optional<Value::Data> OVKCredentialStoreUtility::addItem(const Identity& identity, std::string_view group,
                                                              ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return std::nullopt;
    }
    return mStore->addItem(identity, group, error);
}

bool OVKCredentialStoreUtility::removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return false;
    }
    return mStore->removeItemWithPersistentID(persistentID, error);
}

std::optional<std::vector<Value::Data>> OVKCredentialStoreUtility::persistentIDsInAccessGroup(std::string_view group, ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return std::nullopt;
    }
    return mStore->persistentIDsInAccessGroup(group, error);
}

std::shared_ptr<const Certificate> OVKCredentialStoreUtility::copyCertificateWithPersistentID(const Value::Data& persistentID,
                                                                                              ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return nullptr;
    }
    ErrorPtr failure;
    std::shared_ptr<const Certificate> certificate = mStore->copyCertificateWithPersistentID(persistentID, &failure);
    if (!certificate) {
        if (!isMissing(failure)) logFailedCopy(persistentID, "certificate", failure);
        setError(error, failure);
    }
    return certificate;
}

std::shared_ptr<const Identity> OVKCredentialStoreUtility::copyIdentityWithPersistentID(const Value::Data& persistentID,
                                                                                        ErrorPtr* error) const
{
    if (!mStore) {
        setError(error, noStoreError());
        return nullptr;
    }
    ErrorPtr failure;
    std::shared_ptr<const Identity> identity = mStore->copyIdentityWithPersistentID(persistentID, &failure);
    if (identity) return identity;
    // The store cannot tell an identity whose key file is gone from no item at all. A certificate
    // still there under the identifier tells it: no identity can be made of it, and a caller that
    // expected one has a damaged item or an anchor's identifier in its place.
    if (isMissing(failure)) {
        if (!mStore->copyCertificateWithPersistentID(persistentID, nullptr)) {
            setError(error, failure);
            return nullptr;
        }
        failure = CredentialStoreError::make(kCredentialStoreErrorItemNotFound,
                                             "The item " + persistentIDString(persistentID) + " holds a certificate but no private key.");
    }
    logFailedCopy(persistentID, "identity", failure);
    setError(error, failure);
    return nullptr;
}

void OVKCredentialStoreUtility::logFailedCopy(const Value::Data& persistentID, std::string_view kind, const ErrorPtr& error)
{
    Log::general().error("Failed to copy the %{public}@ with persistentID %{public}@ from the credential store: %{public}@", kind,
                         persistentIDString(persistentID), error);
}

std::optional<Value::Date> OVKCredentialStoreUtility::getIdentityExpirationDate(const std::shared_ptr<const Identity>& identity)
{
    // Read without decoding the identity, which the daily check of every identity's expiry
    // would otherwise do for nothing.
    if (!identity) return std::nullopt;
    return identity->expirationDate();
}

std::vector<std::string> OVKCredentialStoreUtility::getCommonNamesForCertificate(const std::shared_ptr<const Certificate>& certificate)
{
    return certificate ? certificate->commonNames() : std::vector<std::string>();
}

std::optional<Value::Data> OVKCredentialStoreUtility::getIdentityPublicCertificateData(const std::shared_ptr<const Identity>& identity)
{
    if (!identity) return std::nullopt;
    return identity->certificateDER();
}

std::optional<std::string> OVKCredentialStoreUtility::getIdentityFingerprint(const std::shared_ptr<const Identity>& identity)
{
    return identity ? getCertificateFingerprint(identity->certificate()) : std::nullopt;
}

std::optional<std::string> OVKCredentialStoreUtility::getCertificateFingerprint(const std::shared_ptr<const Certificate>& certificate)
{
    if (!certificate || certificate->fingerprint().empty()) return std::nullopt;
    return hexString(certificate->fingerprint());
}

std::string OVKCredentialStoreUtility::persistentIDString(const Value::Data& persistentID)
{
    return hexString(persistentID);
}
