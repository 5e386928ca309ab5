#pragma once

#include "com/platform.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Orv {

/// Builds a line for the log, in the ANSI code page. Numbers are decimal, and a null text adds nothing.
class CLogStream
{
public:
    explicit CLogStream(const char* text = nullptr) { AppendText(text); }

    CLogStream& AppendText(const char* text) { return AppendText(std::string_view(text ? text : "")); }
    CLogStream& AppendText(std::string_view text);
    CLogStream& AppendWide(const wchar_t* text) { return AppendWide(std::wstring_view(text ? text : L"")); }
    CLogStream& AppendWide(std::wstring_view text);
    CLogStream& AppendChar(char character) { return AppendText(std::string_view(&character, 1)); }
    CLogStream& AppendInt(int number) { return AppendLong(number); }
    CLogStream& AppendLong(long number) { return AppendText(std::to_string(number)); }
    CLogStream& AppendUInt64(std::uint64_t number) { return AppendText(std::to_string(number)); }

    /// A `char` is a character, but a byte is a number.
    template <class T>
    CLogStream& Append(const T& value)
    {
        if constexpr (std::same_as<T, char>)
            return AppendChar(value);
        else if constexpr (std::signed_integral<T> || std::is_enum_v<T>)
            return AppendText(std::to_string(static_cast<std::int64_t>(value)));
        else if constexpr (std::unsigned_integral<T>)
            return AppendUInt64(value);
        else if constexpr (std::convertible_to<const T&, std::wstring_view>)
            return AppendWide(value);
        else
            return AppendText(value);
    }

    const std::string& GetText() const noexcept { return m_text; }

private:
    std::string m_text;
};

class CLogRecord : public CLogStream
{
public:
    enum EKind : std::uint8_t { kPlain = 1, kError = 2, kTrace = 3, kLifetime = 5, kMessage = 6 };

    explicit CLogRecord(const char* text = nullptr) : CLogRecord(kPlain, text) {}

    static CLogRecord MakeLifetimeRecord(bool constructing, const char* name);

    /// kError, kTrace and kMessage each stand for one of the classes below.
    EKind GetKind() const noexcept { return m_kind; }

protected:
    CLogRecord(EKind kind, const char* text) : CLogStream(text), m_kind(kind) {}

private:
    EKind m_kind;
};

class CErrorLogRecord : public CLogRecord
{
public:
    explicit CErrorLogRecord(HRESULT code, const char* text = nullptr)
        : CLogRecord(kError, text), m_code(code)
    {}

    HRESULT GetCode() const noexcept { return m_code; }

private:
    HRESULT m_code;
};

class CTraceLogRecord : public CLogRecord
{
public:
    CTraceLogRecord(bool enter, const char* function) : CLogRecord(kTrace, function), m_enter(enter) {}

    bool IsEnter() const noexcept { return m_enter; }

private:
    bool m_enter;
};

/// Borrows the bytes.
class CMessageLogRecord : public CLogRecord
{
public:
    enum EDirection : std::uint8_t { kReceived = 1, kSent = 2 };

    CMessageLogRecord(const std::uint8_t* bytes, int length, const char* text, EDirection direction)
        : CLogRecord(kMessage, text), m_bytes(bytes), m_length(length), m_direction(direction)
    {}

    const std::uint8_t* GetBytes() const noexcept { return m_bytes; }
    int GetLength() const noexcept { return m_length; }
    EDirection GetDirection() const noexcept { return m_direction; }

private:
    const std::uint8_t* m_bytes;
    int m_length;
    EDirection m_direction;
};

} // namespace Orv
