#include "host/win32/version_info.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <vector>

namespace qilan::win32 {

namespace {

struct Translation {
    WORD language;
    WORD codePage;
};

std::wstring stringBlockName(const void* versionData)
{
    void* table = nullptr;
    UINT tableBytes = 0;
    if (VerQueryValueW(versionData, L"\\VarFileInfo\\Translation", &table, &tableBytes) && table &&
        tableBytes >= sizeof(Translation)) {
        const auto* first = static_cast<const Translation*>(table);
        wchar_t name[9];
        std::swprintf(name, std::size(name), L"%04X%04X", first->language, first->codePage);
        return name;
    }
    return L"040904E4";
}

} // namespace

std::wstring ownModulePath()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return std::wstring();
    }
    return std::wstring(path.data(), length);
}

std::wstring fileVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return std::wstring();
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        return std::wstring();
    }
    const std::wstring query = L"\\StringFileInfo\\" + stringBlockName(data.data()) + L"\\FileVersion";
    void* value = nullptr;
    UINT valueChars = 0;
    if (!VerQueryValueW(data.data(), query.c_str(), &value, &valueChars) || !value || valueChars == 0) {
        return std::wstring();
    }
    // The length counts characters and may include the terminating NUL.
    std::wstring version(static_cast<const wchar_t*>(value), valueChars);
    version.resize(std::wcslen(version.c_str()));
    return version;
}

} // namespace qilan::win32
