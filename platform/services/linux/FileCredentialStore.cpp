/*
 * Keeps certificates and identities as files under a root, one subdirectory per access group,
 * named by a random persistent identifier in hex. An add encodes the key, opens or creates the
 * group directory, then writes "<id>.key" before "<id>.cer". Copies and removals are given no
 * group, so they walk the group directories until one holds the item. Files are opened relative to
 * a directory descriptor that was checked first, so replacing the directory's path afterwards does
 * not redirect them. The store's mutex covers the file work of each public call, which orders
 * threads sharing one store object but not other processes.
 */
#include "platform/services/linux/FileCredentialStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HexString.h"

namespace {

constexpr std::string_view kCertificateSuffix = ".cer";
constexpr std::string_view kKeySuffix = ".key";
// Appended to the whole item name, as in "<id>.cer.tmp", so a file still being written does not
// end in a suffix that a search or a listing looks for.
constexpr std::string_view kTemporarySuffix = ".tmp";
// Far above any certificate or key the store writes; a bigger file is not one of ours.
constexpr std::size_t kMaximumItemFileSize = 64 * 1024;
// The usual Linux file systems allow 255 bytes in one path component; a longer group name is
// refused before it reaches them.
constexpr std::size_t kMaximumAccessGroupSize = 255;

// Closes the descriptor it holds.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    // The source is left with -1, so its destructor closes nothing and the descriptor is closed
    // exactly once.
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // Swapping leaves the old descriptor with `other`, whose destructor then closes it.
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    // 0 is a valid descriptor, so the test is for negative numbers and not for zero.
    explicit operator bool() const { return fd >= 0; }
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Key bytes do not outlive their use in freed memory.
struct SecretBytes {
    Value::Data bytes;
    SecretBytes() = default;
    // A copy would be a second buffer holding the key. Deleting the copy operations also leaves
    // the type without implicit moves, so callers move `bytes` itself.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// `cause` is dereferenced and so must not be null. Its text becomes the message, and it is passed
// along as the cause.
ErrorPtr fileSystemError(ErrorPtr cause)
{
    return CredentialStoreError::make(kCredentialStoreErrorFileSystem, cause->localizedDescription(), cause);
}

// The code is an argument so that callers read errno before anything here runs; building the
// message could change it.
ErrorPtr fileSystemError(int code, std::string_view step, const std::filesystem::path& path)
{
    return fileSystemError(AtomicFile::posixError(code, step, path));
}

ErrorPtr unsafeLocationError(const std::filesystem::path& path, std::string_view reason)
{
    return CredentialStoreError::make(kCredentialStoreErrorUnsafeLocation,
                                      "Refusing to use " + path.string() + ": " + std::string(reason) + ".");
}

ErrorPtr notFoundError(const std::string& name, std::string_view kind)
{
    return CredentialStoreError::make(kCredentialStoreErrorItemNotFound,
                                      "No " + std::string(kind) + " has the persistent identifier " + name + ".");
}

// Runs before the identifier is turned into a file name, so one of the wrong length, an empty one
// included, fails without touching the directories.
bool checkPersistentID(const Value::Data& persistentID, ErrorPtr* error)
{
    if (persistentID.size() == FileCredentialStore::kPersistentIDSize) return true;
    setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter,
                                               "A persistent identifier is " + std::to_string(FileCredentialStore::kPersistentIDSize) +
                                                   " bytes, not " + std::to_string(persistentID.size()) + "."));
    return false;
}

// Group names become directory names: no separators, nothing hidden, nothing that walks upwards.
bool isValidAccessGroup(std::string_view group)
{
    if (group.empty() || group.size() > kMaximumAccessGroupSize || group.front() == '.') return false;
    // Plain byte ranges do not depend on the locale as isalnum does: "class-1.a" passes, while
    // "a/b" or a letter outside ASCII is refused.
    for (char c : group) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// The group's directory, opened without following a link at its last step, and only when it is a
// directory of ours that no one else can enter. `missing` tells an absent directory from a bad one.
Descriptor openGroupDirectory(const std::filesystem::path& directory, bool& missing, ErrorPtr* error)
{
    missing = false;
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved at once, because building an error may overwrite errno.
        int code = errno;
        // Only this case sets `missing`. add() answers it by creating the directory and a group
        // listing by returning nothing, while the other failures stay errors.
        if (code == ENOENT) {
            missing = true;
            setError(error, fileSystemError(code, "open", directory));
        } else if (code == ELOOP || code == ENOTDIR) {
            setError(error, unsafeLocationError(directory, "it is a symbolic link or not a directory"));
        } else {
            setError(error, fileSystemError(code, "open", directory));
        }
        return fd;
    }
    struct stat status {};
    if (::fstat(fd.fd, &status) != 0) {
        setError(error, fileSystemError(errno, "inspect", directory));
        return Descriptor(-1);
    }
    // Checked on the open descriptor, so the answer is about the very directory used afterwards.
    // Mode 0700 leaves 0 under the mask 077 and passes; 0750 leaves 050 and is refused.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        setError(error, unsafeLocationError(directory, "it is not a private directory of this user"));
        return Descriptor(-1);
    }
    return fd;
}

// The whole content of one item file. `missing` tells an absent file (not an error for a search)
// from one that is there but unusable.
std::optional<Value::Data> readItemFile(int directoryFD, const std::filesystem::path& directory, const std::string& name,
                                        bool& missing, ErrorPtr* error)
{
    missing = false;
    const std::filesystem::path path = directory / name;
    // O_NONBLOCK: a fifo planted in place of an item must not hang the reader.
    Descriptor fd(::openat(directoryFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        int code = errno;
        if (code == ENOENT) missing = true;
        // With O_NOFOLLOW a symbolic link as the last step fails with ELOOP, which is how a link
        // is told from an ordinary open failure.
        setError(error, code == ELOOP ? unsafeLocationError(path, "it is a symbolic link") : fileSystemError(code, "open", path));
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.fd, &status) != 0) {
        setError(error, fileSystemError(errno, "inspect", path));
        return std::nullopt;
    }
    // The open also succeeds on a directory or a fifo, so the type is tested before the first
    // read.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        setError(error, unsafeLocationError(path, "it is not a regular file of this user"));
        return std::nullopt;
    }
    // Bounds the buffer allocated below. A file of exactly 65536 bytes passes, one of 65537 does
    // not.
    if (static_cast<std::uintmax_t>(status.st_size) > kMaximumItemFileSize) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorDamagedItem, path.string() + " is too large to be an item."));
        return std::nullopt;
    }
    // One byte more than the size, so that a file that grew since fstat is noticed, not truncated.
    Value::Data bytes(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    // A read may deliver less than was asked for, so this goes on until end of file or a full
    // buffer. For a size of 1200 the buffer has 1201 bytes: an unchanged file ends with `filled`
    // at 1200, a grown one reaches 1201 and a shortened one stays below 1200, and both of these
    // fail the comparison after the loop.
    while (filled < bytes.size()) {
        ssize_t count = ::read(fd.fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // The bytes may be part of a private key, so they are wiped before the buffer is
            // freed.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            setError(error, fileSystemError(errno, "read", path));
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled != static_cast<std::size_t>(status.st_size)) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
        setError(error, CredentialStoreError::make(kCredentialStoreErrorDamagedItem, path.string() + " changed while it was read."));
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

// A new file, 0600, in the group directory: written to a temporary name that nothing else can
// have (O_EXCL, and the name is fresh), flushed, then renamed into place.
bool writeItemFile(int directoryFD, const std::filesystem::path& directory, const std::string& name,
                   std::span<const std::uint8_t> bytes, ErrorPtr* error)
{
    const std::string temporary = name + std::string(kTemporarySuffix);
    const std::filesystem::path path = directory / temporary;
    // If a file of this temporary name exists after all, O_EXCL makes the open fail with EEXIST
    // and the file is left as it is.
    Descriptor fd(::openat(directoryFD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        setError(error, fileSystemError(errno, "create", path));
        return false;
    }
    // Must be called right after the step that failed: it reads errno first, before unlinkat can
    // change it, and then removes the temporary file.
    auto fail = [&](std::string_view step) {
        setError(error, fileSystemError(errno, step, path));
        ::unlinkat(directoryFD, temporary.c_str(), 0);
        return false;
    };
    // The umask can take bits away from the mode given to openat; fchmod sets exactly 0600.
    if (::fchmod(fd.fd, 0600) != 0) return fail("set the permissions of");
    std::size_t written = 0;
    // write may accept only part of the bytes, so `written` marks where the next call goes on.
    while (written < bytes.size()) {
        ssize_t count = ::write(fd.fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail("write");
        written += static_cast<std::size_t>(count);
    }
    // The content is flushed before the rename. In the other order a crash could leave the final
    // name on an empty or partial file.
    if (::fsync(fd.fd) != 0) return fail("flush");
    if (::renameat(directoryFD, temporary.c_str(), directoryFD, name.c_str()) != 0) return fail("rename");
    return true;
}

// An absent file sets `error` as well as `missing`, so a caller that accepts absence has to test
// `missing` and discard the error.
bool unlinkItemFile(int directoryFD, const std::filesystem::path& directory, const std::string& name, bool& missing,
                    ErrorPtr* error)
{
    missing = false;
    if (::unlinkat(directoryFD, name.c_str(), 0) == 0) return true;
    missing = errno == ENOENT;
    setError(error, fileSystemError(errno, "remove", directory / name));
    return false;
}

// Unencrypted PKCS#8: the files are private to the daemon's user, as the platform's store is.
bool encodePrivateKey(EVP_PKEY* key, SecretBytes& out, ErrorPtr* error)
{
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> context(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr), &OSSL_ENCODER_CTX_free);
    // A null `data` makes OpenSSL allocate the output buffer, which this function then has to
    // free.
    unsigned char* data = nullptr;
    std::size_t length = 0;
    // OpenSSL can return a context that found no encoder for the key, so a non-null pointer is not
    // enough and the count is tested too.
    if (!context || OSSL_ENCODER_CTX_get_num_encoders(context.get()) == 0 || !OSSL_ENCODER_to_data(context.get(), &data, &length)) {
        setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, "Cannot encode the private key"));
        return false;
    }
    out.bytes.assign(data, data + length);
    // This buffer held the key in clear as well, so it is wiped as it is freed.
    OPENSSL_clear_free(data, length);
    return true;
}

// Calls `visit` with each group directory under the root that is safe to read, until it answers
// false. Anything else under the root cannot hold an item of ours and is passed over.
bool forEachGroupDirectory(const std::filesystem::path& root, const std::function<bool(int, const std::filesystem::path&)>& visit,
                           ErrorPtr* error)
{
    std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(root.c_str()));
    if (!listing) {
        // A root that does not exist has no groups: the walk succeeds without a visit, and the
        // caller's own "not found" stands.
        if (errno == ENOENT) return true;
        setError(error, fileSystemError(errno, "list", root));
        return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        // This also skips "." and "..", since a name may not begin with a dot.
        if (!isValidAccessGroup(entry->d_name)) continue;
        const std::filesystem::path directory = root / entry->d_name;
        bool missing = false;
        Descriptor fd = openGroupDirectory(directory, missing, nullptr);
        // The descriptor is closed at the end of each round, so `visit` must not keep it.
        if (fd && !visit(fd.fd, directory)) break;
    }
    // Also reached when `visit` stopped the walk. True says only that the root could be listed;
    // the visitor has to record whether it found anything.
    return true;
}

// The bytes of one stored item, and where they were found.
struct StoredItem {
    std::filesystem::path certificatePath;
    Value::Data certificate;
    SecretBytes key;
};

// Finds the item in whichever group directory holds it. `withKey` asks for an identity: a
// certificate alone is then not what was asked for.
bool readItem(std::mutex& mutex, const std::filesystem::path& root, const Value::Data& persistentID, bool withKey,
              StoredItem& item, ErrorPtr* error)
{
    if (!checkPersistentID(persistentID, error)) return false;
    const std::string name = hexString(persistentID);
    std::lock_guard lock(mutex);
    bool found = false;
    // This is the answer if the walk ends without a match; the visitor replaces it when it meets
    // something more telling.
    ErrorPtr failure = notFoundError(name, withKey ? "identity" : "certificate");
    bool listed = forEachGroupDirectory(root, [&](int fd, const std::filesystem::path& directory) {
        bool missing = false;
        const std::string certificateName = name + std::string(kCertificateSuffix);
        std::optional<Value::Data> certificate = readItemFile(fd, directory, certificateName, missing, &failure);
        // readItemFile has just put an open error in `failure`. It is set back to "not found", so
        // that a search ending without a match does not report a file missing from the last group.
        if (missing) {
            failure = notFoundError(name, withKey ? "identity" : "certificate");
            return true;
        }
        // The certificate file is there but cannot be used. The walk stops with that error, so
        // that damage is not reported as absence.
        if (!certificate) return false;
        if (withKey) {
            std::optional<Value::Data> key = readItemFile(fd, directory, name + std::string(kKeySuffix), missing, &failure);
            // The certificate was found without a key, so this group holds no identity. The search
            // ends here, because the next line returns false for any missing key.
            if (missing) failure = notFoundError(name, "identity");
            if (!key) return false;
            item.key.bytes = std::move(*key);
        }
        item.certificatePath = directory / certificateName;
        item.certificate = std::move(*certificate);
        found = true;
        return false;
    }, error);
    // When the listing failed, the walk has already set `error`; otherwise the visitor's `failure`
    // is handed on.
    if (!listed) return false;
    if (!found) setError(error, failure);
    return found;
}

// The persistent identifier an item file ("<id>.cer", "<id>.key") is named after; none for any
// other name.
std::optional<Value::Data> persistentIDOfItemFileName(std::string_view name)
{
    if (name.ends_with(kCertificateSuffix)) name.remove_suffix(kCertificateSuffix.size());
    else if (name.ends_with(kKeySuffix)) name.remove_suffix(kKeySuffix.size());
    else return std::nullopt;
    // The exact length also guarantees an even number of digits, which the loop needs to take them
    // in pairs.
    if (name.size() != 2 * FileCredentialStore::kPersistentIDSize) return std::nullopt;
    Value::Data persistentID;
    for (std::size_t i = 0; i < name.size(); i += 2) {
        int byte = 0;
        for (const char c : name.substr(i, 2)) {
            // Only lowercase digits count: "3F" gives -1 for 'F' and the name is refused, so one
            // identifier cannot be spelled in two ways.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            // For "3f" the first round gives 3 and the second 3 * 16 + 15 = 63.
            byte = byte * 16 + digit;
        }
        persistentID.push_back(static_cast<std::uint8_t>(byte));
    }
    return persistentID;
}

// Uses nothing of the item but its path, so it still works once the certificate and key bytes have
// been moved out, as copyIdentityWithPersistentID does.
ErrorPtr damagedItemError(const StoredItem& item, ErrorPtr cause)
{
    return CredentialStoreError::make(kCredentialStoreErrorDamagedItem,
                                      "The item stored as " + item.certificatePath.string() + " is damaged.", std::move(cause));
}

// Parsing happens here and not in readItem, after the store's mutex has been released.
std::shared_ptr<const Certificate> storedCertificate(const StoredItem& item, ErrorPtr* error)
{
    ErrorPtr failure;
    std::shared_ptr<const Certificate> certificate = Certificate::fromDER(item.certificate, &failure);
    if (!certificate) setError(error, damagedItemError(item, failure));
    return certificate;
}

}  // namespace

// Takes ".tmp" off and requires a full item name underneath: "<id>.key.tmp" is accepted, while
// "<id>.tmp" and "notes.tmp" are not.
bool FileCredentialStore::isTemporaryFileName(std::string_view name)
{
    if (!name.ends_with(kTemporarySuffix)) return false;
    name.remove_suffix(kTemporarySuffix.size());
    return persistentIDOfItemFileName(name).has_value();
}

FileCredentialStore::FileCredentialStore(std::filesystem::path root) : mRoot(std::move(root))
{
}

std::shared_ptr<const Identity> FileCredentialStore::createIdentityWithCommonName(std::string_view commonName,
                                                                                  const IdentityParameters& parameters,
                                                                                  ErrorPtr* error)
{
    return Identity::createSelfSigned(commonName, parameters, error);
}

std::optional<Value::Data> FileCredentialStore::addItem(const Certificate& certificate, std::string_view accessGroup,
                                                        ErrorPtr* error)
{
    return add(certificate, nullptr, accessGroup, error);
}

std::optional<Value::Data> FileCredentialStore::addItem(const Identity& identity, std::string_view accessGroup,
                                                        ErrorPtr* error)
{
    // add() takes the certificate by reference, so an identity without one has to be stopped
    // before the dereference below.
    if (!identity.certificate()) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter, "The identity is damaged."));
        return std::nullopt;
    }
    return add(*identity.certificate(), &identity, accessGroup, error);
}

// Both addItem calls end here; a null `identity` stores a certificate alone. The identifier is
// returned only after the files have their final names and the directory has been flushed.
std::optional<Value::Data> FileCredentialStore::add(const Certificate& certificate, const Identity* identity,
                                                    std::string_view accessGroup, ErrorPtr* error)
{
    if (!isValidAccessGroup(accessGroup)) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter,
                                                   "\"" + std::string(accessGroup) + "\" is not a valid access group."));
        return std::nullopt;
    }
    SecretBytes key;
    // Encoded before the lock is taken and any directory is created, so a key that cannot be
    // encoded changes nothing on disk.
    if (identity && !encodePrivateKey(identity->privateKey(), key, error)) return std::nullopt;

    std::lock_guard lock(mMutex);
    const std::filesystem::path directory = mRoot / accessGroup;
    bool missing = false;
    Descriptor group = openGroupDirectory(directory, missing, error);
    // Only an absent directory is created. One that exists but fails the checks keeps the error it
    // set and ends the add below.
    if (!group && missing) {
        ErrorPtr cause;
        if (!AtomicFile::createDirectory(directory, 0700, &cause)) {
            setError(error, fileSystemError(cause));
            return std::nullopt;
        }
        // The new directory goes through the same checks as an old one, since something else could
        // have taken its path in between.
        group = openGroupDirectory(directory, missing, error);
    }
    if (!group) return std::nullopt;

    Value::Data persistentID(kPersistentIDSize);
    std::string name;
    // 128 random bits do not collide in practice; checking costs one stat and makes sure.
    for (bool taken = true; taken;) {
        if (RAND_bytes(persistentID.data(), static_cast<int>(persistentID.size())) != 1) {
            setError(error, CredentialStoreError::fromCrypto(kCredentialStoreErrorCrypto, "No random persistent identifier"));
            return std::nullopt;
        }
        name = hexString(persistentID);
        struct stat status {};
        // Both names are tested because a key file can exist without its certificate. Without
        // following links, even a link that leads nowhere counts as taken.
        taken = ::fstatat(group.fd, (name + std::string(kCertificateSuffix)).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
                ::fstatat(group.fd, (name + std::string(kKeySuffix)).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // The key goes first: the certificate file is what makes the item exist, so a failure in
    // between leaves nothing that a copy would find half made.
    const std::string keyName = name + std::string(kKeySuffix);
    if (identity && !writeItemFile(group.fd, directory, keyName, key.bytes, error)) return std::nullopt;
    if (!writeItemFile(group.fd, directory, name + std::string(kCertificateSuffix), certificate.der(), error)) {
        // The caller gets no identifier for a failed add, so the key already written is taken away
        // again.
        if (identity) ::unlinkat(group.fd, keyName.c_str(), 0);
        return std::nullopt;
    }
    // The renames changed the directory, and flushing the files alone does not make their new
    // names survive a crash.
    if (::fsync(group.fd) != 0) {
        setError(error, fileSystemError(errno, "flush", directory));
        return std::nullopt;
    }
    return persistentID;
}

std::shared_ptr<const Certificate> FileCredentialStore::copyCertificateWithPersistentID(const Value::Data& persistentID,
                                                                                        ErrorPtr* error)
{
    StoredItem item;
    // The key is not asked for, so this also finds the certificate of a stored identity.
    if (!readItem(mMutex, mRoot, persistentID, false, item, error)) return nullptr;
    return storedCertificate(item, error);
}

std::shared_ptr<const Identity> FileCredentialStore::copyIdentityWithPersistentID(const Value::Data& persistentID,
                                                                                  ErrorPtr* error)
{
    StoredItem item;
    if (!readItem(mMutex, mRoot, persistentID, true, item, error)) return nullptr;
    // Decoded at its first use: reading it back is no crypto work.
    ErrorPtr failure;
    std::shared_ptr<const Identity> identity = Identity::fromStoredForm(std::move(item.certificate), std::move(item.key.bytes), &failure);
    if (!identity) setError(error, damagedItemError(item, failure));
    return identity;
}

// Walks the groups as readItem does but opens no item file, so an item whose content is damaged
// can still be removed.
bool FileCredentialStore::removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr* error)
{
    if (!checkPersistentID(persistentID, error)) return false;
    const std::string name = hexString(persistentID);
    const std::string certificateName = name + std::string(kCertificateSuffix);
    ErrorPtr failure = notFoundError(name, "item");
    std::lock_guard lock(mMutex);
    const std::string keyName = name + std::string(kKeySuffix);
    bool listed = forEachGroupDirectory(mRoot, [&](int fd, const std::filesystem::path& directory) {
        struct stat status {};
        bool certificateMissing = false;
        // Looks at the name itself without following a link; unlinkat likewise removes a link and
        // not what it points to.
        if (::fstatat(fd, certificateName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                failure = fileSystemError(errno, "inspect", directory / certificateName);
                return false;
            }
            // A key alone is what an add that ended before its certificate was written left.
            if (::fstatat(fd, keyName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
            certificateMissing = true;
        }
        // The key goes first: a failure then leaves the item whole, and once the certificate
        // file is gone, so is the item.
        bool missing = false;
        // An absent key is normal, as the item may be a certificate alone; any other failure stops
        // before the certificate is touched.
        if (!unlinkItemFile(fd, directory, keyName, missing, &failure) && !missing) return false;
        if (!certificateMissing && !unlinkItemFile(fd, directory, certificateName, missing, &failure)) return false;
        // Clears the initial "not found" and whatever error an absent key left behind. A null
        // `failure` is what counts as success after the walk.
        failure = nullptr;
        ::fsync(fd);
        // The item was found, so the remaining groups are not searched.
        return false;
    }, error);
    if (!listed) return false;
    if (failure) setError(error, failure);
    return !failure;
}

std::optional<std::vector<Value::Data>> FileCredentialStore::persistentIDsInAccessGroup(std::string_view accessGroup, ErrorPtr* error)
{
    if (!isValidAccessGroup(accessGroup)) {
        setError(error, CredentialStoreError::make(kCredentialStoreErrorInvalidParameter,
                                                   "\"" + std::string(accessGroup) + "\" is not a valid access group."));
        return std::nullopt;
    }
    const std::filesystem::path directory = mRoot / accessGroup;
    std::lock_guard lock(mMutex);
    bool missing = false;
    ErrorPtr failure;
    Descriptor group = openGroupDirectory(directory, missing, &failure);
    if (!group) {
        // A group that nothing was stored in has no directory yet; that is an empty answer and not
        // a failure.
        if (missing) return std::vector<Value::Data>{};
        setError(error, failure);
        return std::nullopt;
    }
    // The listing gets a descriptor of its own: closedir closes what it was given.
    Descriptor listed(::fcntl(group.fd, F_DUPFD_CLOEXEC, 0));
    // When fdopendir fails it does not take the descriptor over, so `listed` still closes it. Only
    // after success is it given up, or it would be closed twice.
    std::unique_ptr<DIR, DirectoryCloser> listing(listed ? ::fdopendir(listed.fd) : nullptr);
    if (!listing) {
        setError(error, fileSystemError(errno, "list", directory));
        return std::nullopt;
    }
    listed.fd = -1;  // the listing's now
    // An identity has two files with the same identifier, and the set keeps it once. A key left
    // without a certificate is listed too, which lets a caller find and remove it.
    std::set<Value::Data> persistentIDs;
    // readdir returns null both at the end and on failure, and only errno tells the two apart. It
    // is cleared before each call, because the work in the loop body may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::optional<Value::Data> persistentID = persistentIDOfItemFileName(entry->d_name)) persistentIDs.insert(std::move(*persistentID));
        errno = 0;
    }
    if (errno != 0) {
        setError(error, fileSystemError(errno, "list", directory));
        return std::nullopt;
    }
    // The set hands the identifiers over in ascending byte order, whatever order the directory
    // listed them in.
    return std::vector<Value::Data>(persistentIDs.begin(), persistentIDs.end());
}
