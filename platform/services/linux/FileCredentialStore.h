#pragma once

#include <filesystem>
#include <mutex>

#include "platform/services/CredentialStore.h"

// The credential store in files: under the root, one directory per access group (0700, owned by
// this process's user, never reached through a symbolic link), and in it, per item, the
// certificate as DER ("<id>.cer") and, for an identity, its private key as unencrypted PKCS#8
// ("<id>.key"), each 0600. The persistent identifier is 16 random bytes; its lowercase hex is
// the file name, so any identifier a caller passes is checked only for its length.
class FileCredentialStore final : public CredentialStore {
public:
    static constexpr std::size_t kPersistentIDSize = 16;

    explicit FileCredentialStore(std::filesystem::path root);

    // Whether `name` is that of an item file being written ("<id>.cer.tmp", "<id>.key.tmp"): one
    // that is there while nobody writes was left by a process that ended in the middle of a write.
    static bool isTemporaryFileName(std::string_view name);

    std::shared_ptr<const Identity> createIdentityWithCommonName(std::string_view commonName,
                                                                 const IdentityParameters& parameters,
                                                                 ErrorPtr* error) override;
    std::optional<Value::Data> addItem(const Certificate& certificate, std::string_view accessGroup,
                                       ErrorPtr* error) override;
    std::optional<Value::Data> addItem(const Identity& identity, std::string_view accessGroup,
                                       ErrorPtr* error) override;
    std::shared_ptr<const Certificate> copyCertificateWithPersistentID(const Value::Data& persistentID,
                                                                       ErrorPtr* error) override;
    std::shared_ptr<const Identity> copyIdentityWithPersistentID(const Value::Data& persistentID,
                                                                 ErrorPtr* error) override;
    bool removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr* error) override;
    std::optional<std::vector<Value::Data>> persistentIDsInAccessGroup(std::string_view accessGroup, ErrorPtr* error) override;

    std::string_view className() const override { return "FileCredentialStore"; }

private:
    std::optional<Value::Data> add(const Certificate& certificate, const Identity* identity,
                                   std::string_view accessGroup, ErrorPtr* error);

    const std::filesystem::path mRoot;
    // One file operation at a time, so that an add never meets a half-done remove of the same
    // directory and two adds never race to create it.
    std::mutex mMutex;
};
