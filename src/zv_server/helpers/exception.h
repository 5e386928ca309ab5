#pragma once

#include "texts/codec_codes.h"
#include "zv_server/helpers/errortext.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <utility>

namespace Orv::ServerApi {

/// Every failure of the message layer.
class CException : public std::exception
{
public:
    CException(std::string location, ErrorCode code, std::string description) noexcept
        : m_location(std::move(location)), m_code(code), m_description(std::move(description))
    {}

    const std::string& GetLocation() const noexcept { return m_location; }
    ErrorCode GetCode() const noexcept { return m_code; }
    const std::string& GetDescription() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_location;
    ErrorCode m_code;
    std::string m_description;
};

/// The name of a function for error texts. It is joined only when an error needs it.
class CFunctionName
{
public:
    constexpr CFunctionName(const char* name) noexcept : m_name(name) {}
    constexpr CFunctionName(const char* className, const char* member) noexcept
        : m_name(className), m_member(member)
    {}

    operator CInsert() const { return m_member ? std::string(m_name) + "::" + m_member : m_name; }

private:
    const char* m_name;
    const char* m_member = nullptr;
};

[[noreturn]] void ThrowError(ErrorCode code, Inserts inserts = {},
                             std::source_location where = std::source_location::current());

[[noreturn]] void ThrowNotImplemented(std::source_location where = std::source_location::current());

void CheckIndex(std::size_t index, std::size_t size, CFunctionName name,
                std::source_location where = std::source_location::current());

void CheckFieldPresent(bool present, CFunctionName name,
                       std::source_location where = std::source_location::current());

} // namespace Orv::ServerApi
