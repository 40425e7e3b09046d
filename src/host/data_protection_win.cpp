// The Windows backend of data_protection.h: the data-protection API bound to the
// current user (CryptProtectData without CRYPTPROTECT_LOCAL_MACHINE).
#include "host/data_protection.h"

#include <QByteArray>

#include <windows.h>
#include <dpapi.h>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace qilan {

namespace {

constexpr std::string_view kTag = "{qilan-dpapi}";

// Extra entropy keeps our blobs apart from those of other programs of the same user.
constexpr char kEntropy[] = "qilan-study remembered password";

DATA_BLOB entropyBlob()
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(sizeof(kEntropy) - 1);
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    return blob;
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
    return QString();
}

Text protectSecret(const Text& secret, bool* ok)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(secret.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()));
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"qilan-study", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return fail(ok);
    }
    const QByteArray blob(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    if (ok) {
        *ok = true;
    }
    return Text(kTag) + blob.toBase64().toStdString();
}

Text unprotectSecret(const Text& value, bool* ok)
{
    if (!std::string_view(value).starts_with(kTag)) {
        return fail(ok);
    }
    const QByteArray base64 = QByteArray::fromStdString(value.substr(kTag.size()));
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return fail(ok);
    }
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(decoded.decoded.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(decoded.decoded.constData()));
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    // Fails for a blob of another user or machine, or one that was altered.
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return fail(ok);
    }
    Text secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (ok) {
        *ok = true;
    }
    return secret;
}

} // namespace qilan
