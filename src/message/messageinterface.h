#pragma once

#include "message/bytes.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace Orv::Communication {

enum EMessageType : std::uint8_t {
    kRawMessage = 2,     ///< No header handling.
    kLinkMessage = 3,    ///< Has the 8-byte link header.
    kServiceMessage = 5, ///< Has the link header, a transaction id and a message id.
};

/// What a stream needs of anything it sends or receives. A message belongs to one thread.
class CMessageInterface
{
public:
    virtual ~CMessageInterface() = default;

    virtual BytesPtr GetData() = 0;
    virtual void SetData(ByteView bytes) = 0;
    virtual int GetType() const = 0;
    virtual void SetTimeStamp(std::uint64_t /*timeStamp*/) {}
    virtual std::uint64_t GetTimeStamp() const { return 0; }

    /// The bytes of the last GetData that may go on the wire and nowhere else.
    virtual std::span<const CByteRange> GetSecrets() const { return {}; }

protected:
    CMessageInterface() = default;
    CMessageInterface(const CMessageInterface&) = default;
    CMessageInterface& operator=(const CMessageInterface&) = default;
};

/// A copy of `bytes` that is fit for a log or an error text: every secret byte is 0.
inline Bytes WithoutSecrets(ByteView bytes, std::span<const CByteRange> secrets)
{
    Bytes masked(bytes.begin(), bytes.end());
    for (const auto& [offset, size] : secrets) {
        if (offset < masked.size())
            std::fill_n(&masked[offset], std::min(size, masked.size() - offset), std::uint8_t{0});
    }
    return masked;
}

} // namespace Orv::Communication
