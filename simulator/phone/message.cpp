/*
 * Builds and takes apart the byte vectors that the simulator exchanges with the PC. Message puts a
 * nine-byte header before a body and Response aims it at a request's sender; the other functions
 * make and read the pieces of a body. Nothing here keeps state between calls.
 */
#include "simulator/phone/message.h"

#include <algorithm>
#include <stdexcept>

namespace Simulator {

Bytes Message(Byte resource, const Bytes& body, Byte receiver, Byte transactionId)
{
    constexpr Byte kPcDevice = 0x10;
    // The length counts from the receiver object on.
    const Bytes length = Word(kMessageId - kReceiverObject + body.size());
    // A body of 7 bytes gives the length 9 - 6 + 7 = 10, sent as 0, 10.
    return Bytes{0, kPcDevice, 0, resource, length[0], length[1], receiver, 0, transactionId} + body;
}

Bytes Response(const Bytes& request, const Bytes& body)
{
    return Message(request.at(kResource), body, request.at(kSenderObject), request.at(kTransactionId));
}

Bytes ServiceNotIdentified(Byte messageId, Byte subMessageId)
{
    return {kCommonMessage, kServiceNotIdentified, messageId, subMessageId, 0, 0, 0};
}

Bytes operator+(Bytes first, const Bytes& second)
{
    const std::size_t size = first.size();
    first.resize(size + second.size());
    std::ranges::copy(second, first.data() + size);
    return first;
}

Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    // Subtracting once `offset` is known to fit cannot wrap around, as `offset + size` could.
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw std::out_of_range("The message is too short");
    return {bytes.data() + offset, bytes.data() + offset + size};
}

Bytes Tail(const Bytes& bytes, std::size_t offset)
{
    // For an offset past the end the size wraps, but Slice checks the offset first and throws.
    return Slice(bytes, offset, bytes.size() - offset);
}

Bytes Word(std::size_t value)
{
    return {static_cast<Byte>(value >> 8U), static_cast<Byte>(value)};
}

unsigned WordAt(const Bytes& bytes, std::size_t offset)
{
    return unsigned{bytes.at(offset)} << 8U | bytes.at(offset + 1);
}

Bytes Padded(Bytes bytes)
{
    // 5 bytes become 8, while 8 stay 8.
    bytes.resize((bytes.size() + 3) / 4 * 4);
    return bytes;
}

Bytes SubBlock(Byte id, const Bytes& content)
{
    Bytes block = Padded(Bytes{id, 0} + content);
    // Id, length byte and padding count too: 5 bytes of content give 8.
    block[1] = static_cast<Byte>(block.size());
    return block;
}

} // namespace Simulator
