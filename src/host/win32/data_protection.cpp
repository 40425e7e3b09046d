#include "host/win32/data_protection.h"

// windows.h first: the crypto headers rely on its types.
#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

namespace qilan::win32 {

namespace {

DATA_BLOB blobOver(const void* data, std::size_t size)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(size);
    blob.pbData = static_cast<BYTE*>(const_cast<void*>(data));
    return blob;
}

constexpr DWORD kBase64OneLine = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

} // namespace

std::optional<Blob> protectBytes(std::string_view data, std::string_view entropy)
{
    DATA_BLOB in = blobOver(data.data(), data.size());
    DATA_BLOB extra = blobOver(entropy.data(), entropy.size());
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"qilan-study", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    const auto* first = reinterpret_cast<const std::byte*>(out.pbData);
    Blob blob(first, first + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::optional<std::string> unprotectBytes(const Blob& blob, std::string_view entropy)
{
    if (blob.empty()) {
        return std::nullopt;
    }
    DATA_BLOB in = blobOver(blob.data(), blob.size());
    DATA_BLOB extra = blobOver(entropy.data(), entropy.size());
    DATA_BLOB out{};
    // Fails for a blob of another user or machine, another entropy, or one that was altered.
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return secret;
}

std::string valueOfBlob(const Blob& blob)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(blob.data());
    const auto size = static_cast<DWORD>(blob.size());
    DWORD chars = 0;
    if (blob.empty() || !CryptBinaryToStringA(bytes, size, kBase64OneLine, nullptr, &chars)) {
        return std::string(kProtectedTag);
    }
    std::string base64(chars, '\0');
    if (!CryptBinaryToStringA(bytes, size, kBase64OneLine, base64.data(), &chars)) {
        return std::string(kProtectedTag);
    }
    base64.resize(chars); // the count no longer includes the terminating NUL
    return std::string(kProtectedTag) + base64;
}

std::optional<Blob> blobOfValue(std::string_view value)
{
    if (!value.starts_with(kProtectedTag)) {
        return std::nullopt;
    }
    const std::string base64(value.substr(kProtectedTag.size()));
    DWORD size = 0;
    if (base64.empty() || !CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                                                nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    Blob blob(size);
    if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(blob.data()), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    blob.resize(size);
    // The system's decoder skips what it does not know; only the form we write is accepted.
    if (valueOfBlob(blob) != value) {
        return std::nullopt;
    }
    return blob;
}

std::optional<std::string> protectSecretValue(std::string_view secret)
{
    const std::optional<Blob> blob = protectBytes(secret, kPasswordEntropy);
    if (!blob) {
        return std::nullopt;
    }
    return valueOfBlob(*blob);
}

std::optional<std::string> unprotectSecretValue(std::string_view value)
{
    const std::optional<Blob> blob = blobOfValue(value);
    if (!blob) {
        return std::nullopt;
    }
    return unprotectBytes(*blob, kPasswordEntropy);
}

} // namespace qilan::win32
