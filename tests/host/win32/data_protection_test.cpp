// The data-protection API as the remembered password uses it, and the credentials file
// written and read back as the program does on Windows.
#include "harness.h"

#include "host/profile_format.h"
#include "host/win32/data_protection.h"

#include <windows.h>

#include <cstdint>

using namespace qilan;
using namespace qilan::win32;
using namespace qilan::win32test;

namespace {

// "密码" and "学号" in GBK, the names the credentials file uses.
const std::string kPasswordName = "\xC3\xDC\xC2\xEB";
const std::string kStudentName = "\xD1\xA7\xBA\xC5";

// A file that can't be opened gives the same empty string as an empty file, so a missing file
// shows up in the caller's comparison.
std::string fileBytes(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // Cuts the buffer to the bytes really read: a short read leaves no NUL padding, and a failed
    // one gives an empty string.
    bytes.resize(read);
    return bytes;
}

bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // Replaces any earlier content and shares the file with nobody while it is open, so fileBytes
    // can open it only after the CloseHandle below.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

// Reads four bytes, lowest first: 10 01 00 00 gives 0x110, or 272. Bytes past the end count as
// zero, so a wrong offset in partsOf yields a wrong number but no read outside the blob.
std::uint32_t dwordAt(const Blob& blob, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < blob.size(); ++i) {
        value |= std::to_integer<std::uint32_t>(blob[at + i]) << (8 * i);
    }
    return value;
}

// Where the encrypted data and the signature lie in a blob, by its published layout:
// version, provider, master-key version and id, flags, then length-prefixed fields.
struct BlobParts {
    std::size_t data = 0;
    std::size_t dataSize = 0;
    std::size_t sign = 0;
    std::size_t signSize = 0;
};

// Walks the length prefixes without judging them; the caller has to check that the parts fit the
// blob before indexing with them.
BlobParts partsOf(const Blob& blob)
{
    // The fixed header takes 44 bytes, so the first length prefix, that of the description, is
    // read at offset 44.
    std::size_t at = 4 + 16 + 4 + 16 + 4;
    // Steps over a prefix and its content: a field of 2 bytes at offset 44 moves on to 50.
    auto skipField = [&] { at += 4 + dwordAt(blob, at); };
    skipField(); // description
    at += 4 + 4; // cipher algorithm and key length
    skipField(); // salt
    skipField(); // HMAC key
    at += 4 + 4; // hash algorithm and length
    skipField(); // second HMAC key
    BlobParts parts;
    parts.dataSize = dwordAt(blob, at);
    parts.data = at + 4;
    at = parts.data + parts.dataSize;
    parts.signSize = dwordAt(blob, at);
    parts.sign = at + 4;
    return parts;
}

} // namespace

WIN32_TEST(secretsSurviveTheRoundTrip)
{
    // The GBK secret is two literals because the digits after \xEB would otherwise join the hex
    // escape. The explicit length 10 keeps the NUL and what follows it: 3 + 1 + 6 bytes.
    const std::string secrets[] = {
        "",
        "p@ss word",
        "\xC3\xDC\xC2\xEB"
        "123", // GBK
        std::string("nul\0inside", 10),
        std::string(10239, 'x'), // the longest value the file hands back
    };
    for (const std::string& secret : secrets) {
        const std::optional<std::string> value = protectSecretValue(secret);
        REQUIRE(value.has_value());
        CHECK(value->starts_with(kProtectedTag));
        // Under four bytes a secret could turn up in the encoded text by chance, so the search
        // counts only for longer ones.
        CHECK(secret.size() < 4 || value->find(secret) == std::string::npos);
        // The value becomes one "name=value" line of the credentials file, which a line break
        // would split.
        CHECK(value->find_first_of("\r\n") == std::string::npos);
        CHECK_EQ(unprotectSecretValue(*value).value_or("<refused>"), secret);
    }
}

WIN32_TEST(blobOfAnotherEntropyIsRefused)
{
    const std::optional<Blob> foreign = protectBytes("secret", "another program's entropy");
    REQUIRE(foreign.has_value());
    // Opening it with its own entropy first proves the blob sound, so the refusals that follow
    // come from the entropy alone.
    CHECK_EQ(unprotectBytes(*foreign, "another program's entropy").value_or("<refused>"), std::string("secret"));
    CHECK(!unprotectBytes(*foreign, kPasswordEntropy).has_value());
    // The same blob in its tagged text form, so the tag can't be the reason for the refusal.
    CHECK(!unprotectSecretValue(valueOfBlob(*foreign)).has_value());

    const std::optional<Blob> none = protectBytes("secret", "");
    REQUIRE(none.has_value());
    CHECK(!unprotectBytes(*none, kPasswordEntropy).has_value());
}

WIN32_TEST(damagedBlobIsRefused)
{
    const std::optional<Blob> blob = protectBytes("a remembered password", kPasswordEntropy);
    REQUIRE(blob.has_value());
    // Leaves room for the 44 header bytes partsOf skips and for the 8 bytes cut off the end below.
    REQUIRE(blob->size() > 64);
    struct Damage {
        const char* what;
        Blob bytes;
    };
    const BlobParts parts = partsOf(*blob);
    // The signature is the last field, so its end must meet the blob's end. If the walk had gone
    // astray, the flipped bits would land in some other field and the case would test something
    // else.
    REQUIRE(parts.dataSize > 0 && parts.signSize > 0 && parts.sign + parts.signSize == blob->size());
    Blob data = *blob;
    // XOR with a single bit is sure to change the byte; for 32 bytes of data it hits the one at
    // index 16 of the field.
    data[parts.data + parts.dataSize / 2] ^= std::byte{0x01};
    Blob sign = *blob;
    sign[parts.sign + parts.signSize / 2] ^= std::byte{0x80};
    Blob cut(blob->begin(), blob->end() - 8);
    const Damage damages[] = {{"one bit of the encrypted data", data},
                              {"one bit of the signature", sign},
                              {"cut short", cut},
                              {"empty", Blob{}}};
    for (const Damage& damage : damages) {
        if (unprotectBytes(damage.bytes, kPasswordEntropy).has_value()) {
            // Recorded by hand instead of with CHECK, so that the message names the kind of
            // damage.
            recordFailure(__FILE__, __LINE__, std::string("accepted a blob damaged: ") + damage.what);
        }
    }
}

WIN32_TEST(onlyTheWrittenTextFormIsTakenForABlob)
{
    const std::optional<std::string> value = protectSecretValue("secret");
    REQUIRE(value.has_value());
    // Cut from a value that is itself good, so the texts built on it below can fail only by their
    // form.
    const std::string base64 = value->substr(kProtectedTag.size());
    const std::string refused[] = {
        base64,                                       // no tag: a plain password
        "{qilan-secretbox}" + base64,                 // another backend's tag
        std::string(kProtectedTag),                   // nothing after the tag
        std::string(kProtectedTag) + "\r\n" + base64, // line breaks the decoder would skip
        std::string(kProtectedTag) + base64.substr(0, 10) + " " + base64.substr(10),
        std::string(kProtectedTag) + base64 + "!",
    };
    for (const std::string& text : refused) {
        if (unprotectSecretValue(text).has_value()) {
            recordFailure(__FILE__, __LINE__, "took for a protected value: " + text);
        }
    }
    const std::optional<Blob> blob = blobOfValue(*value);
    REQUIRE(blob.has_value());
    // Decoding and encoding again must give the identical text, so a blob has one written form.
    CHECK_EQ(valueOfBlob(*blob), *value);
}

WIN32_TEST(credentialsFileWrittenOnWindowsReadsBack)
{
    TempDir dir;
    // Beside the executable, named after it with "配置.ini"; the test's own folder stands in.
    const std::filesystem::path file = dir.path() / wide("qilan-study\xE9\x85\x8D\xE7\xBD\xAE.ini");
    const std::string password = "\xC3\xDC\xC2\xEB-2024 x";
    const std::optional<std::string> stored = protectSecretValue(password);
    REQUIRE(stored.has_value());

    std::optional<std::string> content = withProfileValue("", kStudentName, kStudentName, "20240001");
    REQUIRE(content.has_value());
    // Builds on the content of the first call; starting from an empty text again would drop the
    // student number.
    content = withProfileValue(*content, kPasswordName, kPasswordName, *stored);
    REQUIRE(content.has_value());
    REQUIRE(writeFileBytes(file, *content));

    const std::string onDisk = fileBytes(file);
    CHECK(onDisk.find(password) == std::string::npos);
    // Compares whole bytes: section and key share a name, sections stand in the order they were
    // added, each line ends in CRLF and no blank line parts them.
    CHECK_EQ(onDisk, "[" + kStudentName + "]\r\n" + kStudentName + "=20240001\r\n[" + kPasswordName + "]\r\n" +
                         kPasswordName + "=" + *stored + "\r\n");
    // Both values are taken from the bytes read back, not from the content still in memory.
    CHECK_EQ(profileValue(onDisk, kStudentName, kStudentName), std::string("20240001"));
    CHECK_EQ(unprotectSecretValue(profileValue(onDisk, kPasswordName, kPasswordName)).value_or("<refused>"), password);
}
