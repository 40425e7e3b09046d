#pragma once
// The data-protection API bound to the current user: the system calls behind
// data_protection.h on Windows, and the text form of the remembered password.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qilan::win32 {

// Starts every protected value this backend writes; Base64 of the blob follows.
inline constexpr std::string_view kProtectedTag = "{qilan-dpapi}";
// Extra entropy keeps our blobs apart from those of other programs of the same user.
inline constexpr std::string_view kPasswordEntropy = "qilan-study remembered password";

using Blob = std::vector<std::byte>;

// CryptProtectData for the current user (never the whole machine), no prompt.
std::optional<Blob> protectBytes(std::string_view data, std::string_view entropy);
// CryptUnprotectData; nothing for a blob of another user, another entropy, or altered.
std::optional<std::string> unprotectBytes(const Blob& blob, std::string_view entropy);

// kProtectedTag + the blob in Base64 (standard alphabet, padded, one line).
std::string valueOfBlob(const Blob& blob);
// The blob in a value; nothing without the tag or for Base64 that is not in that form.
std::optional<Blob> blobOfValue(std::string_view value);

// The stored form of the password and back, under kPasswordEntropy.
std::optional<std::string> protectSecretValue(std::string_view secret);
std::optional<std::string> unprotectSecretValue(std::string_view value);

} // namespace qilan::win32
