#include "com/registry.h"

#include "com/text.h"

namespace Com {

CRegistryKey OpenMachineKey(const char* path) noexcept
{
    HKEY key = nullptr;
    return CRegistryKey(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr);
}

std::optional<CRegistryText> ReadText(const CRegistryKey& key, const char* name, std::size_t maxLength)
{
    CRegistryText value{REG_NONE, std::wstring(maxLength + 1, 0)};
    auto size = static_cast<DWORD>(value.text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), ToWide(name, CP_ACP).c_str(), nullptr, &value.type,
                         reinterpret_cast<BYTE*>(value.text.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;

    const std::size_t length = value.text.find(L'\0');
    if ((value.type != REG_SZ && value.type != REG_EXPAND_SZ) || length > maxLength)
        return std::nullopt;
    value.text.resize(length);
    value.isTerminated = length < size / sizeof(wchar_t);
    return value;
}

} // namespace Com
