#include "messages/decodables.h"

#include "message/header.h"
#include "zv_server/helpers/exception.h"

#include <sstream>
#include <stdexcept>

using namespace Orv;
using namespace Orv::ServerApi;

namespace {

/// What TrySetData must answer when SetData raises the code. Nothing for a code that no input may cause.
std::optional<bool> IsOwnMessage(ErrorCode code)
{
    switch (code) {
    case ZV_E_CODEC_SHORT_MESSAGE:
    case ZV_E_CODEC_WRONG_RESOURCE:
    case ZV_E_CODEC_WRONG_MESSAGE_ID:
    case ZV_E_CODEC_WRONG_VALUE:
        return false;
    case ZV_E_CODEC_COUNT_RANGE:
    case ZV_E_CODEC_WRONG_LENGTH:
    case ZV_E_CODEC_UNKNOWN_SUB_BLOCK:
    case ZV_E_CODEC_PEEK_PAST_END:
    case ZV_E_CODEC_BLOCK_END:
    case ZV_E_CODEC_BLOCK_LENGTH:
    case ZV_E_CODEC_READ_PAST_END:
    case ZV_E_CODEC_VERSION_RANGE:
    case ZV_E_CODEC_SERVICE_NOT_IDENTIFIED:
    case ZV_E_CODEC_ENTITY_NOT_REACHABLE:
    case ZV_E_CODEC_SERVICE_NOT_AUTHENTICATED:
        return true;
    default:
        return std::nullopt;
    }
}

std::string Describe(const char* fault, ErrorCode code)
{
    std::ostringstream text;
    text << fault << "; SetData's code is " << std::hex << std::uppercase << code;
    return text.str();
}

} // namespace

void MendLength(Bytes& message)
{
    if (message.size() < Header::kUncountedSize)
        return;
    const std::size_t length = message.size() - Header::kUncountedSize;
    message[Header::kLength] = static_cast<std::uint8_t>(length >> 8);
    message[Header::kLength + 1] = static_cast<std::uint8_t>(length);
}

std::optional<std::string> FindFault(const CDecodable& type, ByteView bytes, ECheck check,
                                     std::optional<CXasVersion> version)
{
    const auto make = [&] {
        auto object = type.make();
        if (version)
            object->SetVersion(*version);
        return object;
    };
    // An allocation of just this size, so that the sanitizer sees a read beyond either end.
    const Bytes input(bytes.begin(), bytes.end());

    ErrorCode code = 0;
    std::optional<bool> isOwn = true;
    try {
        make()->SetData(input);
    } catch (const CException& error) {
        code = error.GetCode();
        isOwn = IsOwnMessage(code);
    }

    if (!isOwn.has_value())
        return Describe("no decoding error", code);
    if (check == ECheck::kTrySetDataToo && make()->TrySetData(input) != *isOwn)
        return Describe("TrySetData gives the wrong answer", code);
    return std::nullopt;
}

std::optional<std::string> FindBytesFault(const CView& view, const CViewBytes& bytes)
{
    const bool inside = view.Has(bytes.count) &&
                        view.GetStart() + bytes.offset + view.Read(bytes.count) <= view.GetBytes().size();
    try {
        const ByteView read = view.ReadBytes(bytes);
        if (!inside || read.size() != view.Read(bytes.count))
            return "counted bytes past the end raised no error, or are not as many as their count";
    } catch (const std::out_of_range&) {
        if (inside)
            return "counted bytes inside the bytes raised an error";
    }
    return std::nullopt;
}

std::optional<std::string> FindFieldFault(const CView& view, const CViewField& field, EPastEnd rule)
{
    const auto fault = [&](const char* text) {
        std::ostringstream description;
        description << text << " at offset " << view.GetStart() + field.offset << " of " << field.bits
                    << " bits";
        return description.str();
    };
    const bool inside = view.Has(field);
    const bool beyond = view.GetStart() + field.offset >= view.GetBytes().size();
    try {
        const std::uint32_t value = view.Read(field);
        if (!inside && rule == kErrorPastEnd)
            return fault("a read past the end raised no error");
        if (field.bits < 32 && value >> field.bits != 0)
            return fault("a value wider than its field");
        if (beyond && value != 0)
            return fault("a read past the end gave no zeros");
    } catch (const std::out_of_range&) {
        if (inside || rule == kZerosPastEnd)
            return fault("a read by zeros or inside the bytes raised an error");
    }
    return std::nullopt;
}
