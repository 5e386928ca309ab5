#pragma once

#include <compare>
#include <cstdint>

namespace Orv::ServerApi {

/// A server's protocol version, ordered by the major number first.
class CXasVersion
{
public:
    constexpr CXasVersion() noexcept = default;
    constexpr CXasVersion(std::uint16_t major, std::uint16_t minor) noexcept : m_major(major), m_minor(minor)
    {}

    constexpr std::uint16_t GetMajor() const noexcept { return m_major; }
    constexpr std::uint16_t GetMinor() const noexcept { return m_minor; }

    friend constexpr auto operator<=>(const CXasVersion&, const CXasVersion&) noexcept = default;

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
};

/// The versions in which a layout is valid: from `first`, up to but without `end`.
struct CVersionWindow
{
    CXasVersion first;
    CXasVersion end;

    constexpr bool Contains(CXasVersion version) const noexcept { return version >= first && version < end; }
};

} // namespace Orv::ServerApi
