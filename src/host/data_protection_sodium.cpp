// The secretbox backend of data_protection.h; Windows uses data_protection_win.cpp.
#include "host/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qilan {

namespace {

// Begins with kProtectedValuePrefix, so isProtectedValue accepts it, while unprotectSecret demands
// the whole tag and so refuses another backend's values.
constexpr std::string_view kTag = "{qilan-secretbox}";
constexpr int kKeyFileMode = 0600;

// The key lives only as long as one protect or unprotect call and is wiped after it.
class SecretKey {
public:
    // Copying is disabled so that no second buffer escapes the wipe in the destructor.
    // sodium_memzero is used because a plain memset before destruction may be optimised away.
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(m_bytes.data(), m_bytes.size()); }

    unsigned char* data() { return m_bytes.data(); }
    static constexpr std::size_t size() { return crypto_secretbox_KEYBYTES; }

private:
    std::array<unsigned char, crypto_secretbox_KEYBYTES> m_bytes{};
};

// Only Missing leads protectSecret to create a key. Unusable ends the call, so an existing file
// that fails the checks is left alone.
enum class KeyState { Loaded, Missing, Unusable };

// read may deliver fewer bytes than asked, so the loop goes on from done. An interrupted call is
// repeated; end of file before size bytes counts as failure.
bool readFully(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // A short write continues at the first unwritten byte.
        const ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A key that others could read (or that someone else owns) is not trusted, the way
// ssh treats its private keys.
KeyState loadKey(const QByteArray& path, SecretKey& key)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; that gives
    // Unusable, not Missing.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? KeyState::Missing : KeyState::Unusable;
    }
    struct stat info {};
    // fstat examines the opened descriptor, so the checks apply to the very file that is read,
    // even if the path is replaced meanwhile. The mask 077 covers group and others: mode 0640
    // leaves 040 and is refused, 0600 leaves 0.
    const bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(SecretKey::size());
    const bool read = trusted && readFully(fd, key.data(), SecretKey::size());
    ::close(fd);
    return read ? KeyState::Loaded : KeyState::Unusable;
}

// The key is written to a private temporary file first and then linked into place,
// which fails if another instance got there first; a crash never leaves half a key.
KeyState createKey(const QString& keyPath, SecretKey& key)
{
    const QString dir = QFileInfo(keyPath).absolutePath();
    // Only the parents are made with default permissions; the key's own directory is then made
    // with 0700. If it already exists, its mode is left as it is.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        return KeyState::Unusable;
    }
    const QByteArray path = QFile::encodeName(keyPath);
    // The new key goes straight into the caller's object, so success needs no reading back. If
    // another instance wins, loadKey overwrites it with the key on disk.
    randombytes_buf(key.data(), SecretKey::size());

    // The temporary file sits beside the final one because a hard link cannot cross file systems.
    // mkostemp replaces the X's in this buffer, which is then the real name.
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0) {
        return KeyState::Unusable;
    }
    // fsync comes before the link, so the final name appears only once the key's bytes have been
    // flushed.
    const bool written = ::fchmod(fd, kKeyFileMode) == 0 && writeFully(fd, key.data(), SecretKey::size())
        && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return KeyState::Unusable;
    }
    const int linked = ::link(temp.constData(), path.constData());
    // Saved at once, since the unlink that follows may change errno.
    const int linkError = errno;
    ::unlink(temp.constData());
    if (linked == 0) {
        return KeyState::Loaded;
    }
    if (linkError == EEXIST) {
        return loadKey(path, key);
    }
    // File systems without hard links: create the key file in place, exclusively.
    const int direct = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kKeyFileMode);
    if (direct < 0) {
        return errno == EEXIST ? loadKey(path, key) : KeyState::Unusable;
    }
    const bool ok = ::fchmod(direct, kKeyFileMode) == 0 && writeFully(direct, key.data(), SecretKey::size())
        && ::fsync(direct) == 0;
    ::close(direct);
    // A short file left under the final name would fail loadKey's size check on each later call
    // and block creating a new key.
    if (!ok) {
        ::unlink(path.constData());
        return KeyState::Unusable;
    }
    return KeyState::Loaded;
}

Text fail(bool* ok)
{
    if (ok) {
        *ok = false;
    }
    return Text();
}

} // namespace

QString secretKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/qilan-study/secret.key");
}

Text protectSecret(const Text& secret, bool* ok)
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        return fail(ok);
    }
    const QString keyPath = secretKeyPath();
    SecretKey key;
    KeyState state = loadKey(QFile::encodeName(keyPath), key);
    if (state == KeyState::Missing) {
        state = createKey(keyPath, key);
    }
    if (state != KeyState::Loaded) {
        return fail(ok);
    }

    // The layout is nonce, then authentication tag, then ciphertext. A 10-byte secret gives 24 +
    // 16 + 10 = 50 bytes, which is 68 Base64 characters after the 17-character kTag.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // The key is the same for every call, so each box needs a fresh nonce. Protecting the same
    // secret twice therefore gives different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(secret.data()),
                          secret.size(), nonce, key.data());

    std::string base64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(base64.data(), base64.size(), nonce, box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating zero, which must not become part of the text: 69
    // is cut to 68.
    base64.resize(std::char_traits<char>::length(base64.c_str()));
    if (ok) {
        *ok = true;
    }
    return Text(kTag) + base64;
}

Text unprotectSecret(const Text& value, bool* ok)
{
    if (!std::string_view(value).starts_with(kTag) || sodium_init() < 0) {
        return fail(ok);
    }
    const std::string_view base64 = std::string_view(value).substr(kTag.size());
    // Decoding never yields more bytes than there are Base64 characters, so this size is always
    // enough.
    std::string box(base64.size(), '\0');
    std::size_t boxSize = 0;
    const char* end = nullptr;
    // Because end is passed, decoding stops at the first foreign character without failing;
    // comparing end with the real end rejects such input. The minimum of 40 bytes keeps the
    // subtractions below from wrapping, and exactly 40 stands for an empty secret.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), base64.data(), base64.size(),
                          nullptr, &boxSize, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != base64.data() + base64.size() || boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return fail(ok);
    }

    SecretKey key;
    // A missing key is a failure here and none is created, as a new key could not open an old box.
    if (loadKey(QFile::encodeName(secretKeyPath()), key) != KeyState::Loaded) {
        return fail(ok);
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    const std::size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
    Text secret(cipherSize - crypto_secretbox_MACBYTES, '\0');
    // Checks the authentication tag as it decrypts, so a changed value or a different key ends in
    // fail and no partial text is returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   cipherSize, nonce, key.data())
        != 0) {
        return fail(ok);
    }
    if (ok) {
        *ok = true;
    }
    return secret;
}

} // namespace qilan
