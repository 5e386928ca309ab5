#pragma once

// Message tests compare hex text, so that a failure reads like a trace.

#include "support/hex.h"
#include "zv_server/helpers/generated.h"

#include <array>
#include <cstdio>
#include <string>

/// A whole message from a server. `body` begins with the message id.
inline Orv::Bytes Message(std::uint8_t resource, const std::string& body)
{
    Orv::Bytes bytes = FromHex("00 10 00 00 00 00 00 00 | 00 | " + body);
    bytes[3] = resource;
    bytes[4] = static_cast<std::uint8_t>((bytes.size() - 6) >> 8);
    bytes[5] = static_cast<std::uint8_t>(bytes.size() - 6);
    return bytes;
}

/// The bytes of a sub-block or structure, or of a whole request.
inline std::string Encoded(Orv::Communication::CMessageInterface& object)
{
    return ToHex(*object.GetData());
}

inline std::string Encoded(Orv::Communication::CMessageInterface&& object)
{
    return Encoded(object);
}

/// The bytes of a request from its message id on.
inline std::string Body(Orv::Communication::CMessageInterface& request)
{
    return ToHex(Orv::Slice(*request.GetData(), 9));
}

inline std::string Body(Orv::Communication::CMessageInterface&& request)
{
    return Body(request);
}

template <class T>
T Decoded(Orv::ByteView bytes)
{
    T object;
    object.SetData(bytes);
    return object;
}

template <class T>
T Decoded(Orv::ByteView bytes, Orv::ServerApi::CXasVersion version)
{
    T object;
    object.SetXasVersion(version);
    object.SetData(bytes);
    return object;
}

/// What the action raises, as "code: insert | insert", or else "no error".
template <class Action>
std::string ErrorOf(Action action)
{
    try {
        action();
        return "no error";
    } catch (const Orv::ServerApi::CException& error) {
        std::array<char, 9> code{};
        std::snprintf(code.data(), code.size(), "%08X", static_cast<unsigned>(error.GetCode()));
        return code.data() + (error.GetDescription().empty() ? "" : ": " + error.GetDescription());
    }
}

/// The code alone.
template <class Action>
std::string CodeOf(Action action)
{
    return ErrorOf(action).substr(0, 8);
}
