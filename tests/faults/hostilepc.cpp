#include "faults/hostilepc.h"

#include "com/variant.h"

#include <algorithm>
#include <iterator>

using namespace Simulator;

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kLengthField = 4;
/// The length field counts from the receiver object on.
constexpr std::size_t kLengthBase = 6;
/// Beyond what a 16-bit length field can tell.
constexpr std::size_t kOversize = 70000;

void SetLength(Bytes& message)
{
    if (message.size() >= kLengthBase) {
        const std::size_t length = std::min<std::size_t>(message.size() - kLengthBase, 0xFFFF);
        message[kLengthField] = static_cast<Byte>(length >> 8U);
        message[kLengthField + 1] = static_cast<Byte>(length);
    }
}

} // namespace

Bytes CHostilePc::RandomBytes(std::size_t size)
{
    Bytes bytes(size);
    std::ranges::generate(bytes, [&] { return static_cast<Byte>(m_random()); });
    return bytes;
}

std::vector<Bytes> CHostilePc::Spoil(const Bytes& message, bool answer)
{
    enum EKind {
        kGood,
        kTruncated,
        kAltered,
        kAlteredBody,
        kOversized,
        kDuplicated,
        kUnrelated,
        kLost,
        kKinds
    };

    Bytes spoiled = message;
    const bool oversizing = answer && m_oversizing;
    const std::size_t kind = oversizing ? std::size_t{Below(2) == 0 ? kOversized : kGood} : Below(kKinds);
    switch (kind) {
    case kGood:
        return {spoiled};
    case kTruncated:
        spoiled.resize(Below(std::max<std::size_t>(message.size(), 1)));
        if (Below(2) == 0)
            SetLength(spoiled);
        return {spoiled};
    case kAltered:
    case kAlteredBody: {
        const std::size_t from = spoiled.size() > kHeaderSize && Below(3) != 0 ? kHeaderSize : 0;
        for (std::size_t count = 1 + Below(4); count > 0 && spoiled.size() > from; --count)
            spoiled[from + Below(spoiled.size() - from)] = static_cast<Byte>(m_random());
        return {spoiled};
    }
    case kOversized:
        spoiled = spoiled + RandomBytes(oversizing || Below(8) == 0 ? kOversize : 1 + Below(300));
        if (Below(2) == 0)
            SetLength(spoiled);
        return {spoiled};
    case kDuplicated:
        return {spoiled, spoiled};
    case kUnrelated: {
        // Another server's, another transaction's or another message's, or nobody's at all.
        Bytes other = Below(4) == 0 ? RandomBytes(Below(64)) : spoiled;
        if (other.size() > kHeaderSize) {
            other[kResource + Below(2) * (kTransactionId - kResource)] = static_cast<Byte>(m_random());
            other[kMessageId] = static_cast<Byte>(m_random());
        }
        return {other};
    }
    default:
        return {};
    }
}

void CHostilePc::Send(const Bytes& message)
{
    if (!m_hostile) {
        m_host.Send(message);
        return;
    }

    std::vector<Bytes> messages;
    {
        const Orv::CScopedLock lock(m_lock);
        messages = Spoil(message, true);
    }
    for (const Bytes& each : messages)
        m_host.Send(each);
    m_spoiled += messages.size();
    if (message.size() > kReceiverObject)
        m_host.link->DeliverSilence(message[kReceiverObject]);
}

void CHostilePc::Indicate(Bytes message)
{
    if (!m_hostile) {
        m_host.Indicate(std::move(message));
        return;
    }

    std::vector<Bytes> messages;
    {
        const Orv::CScopedLock lock(m_lock);
        messages = Spoil(message, false);
    }
    for (Bytes& each : messages) {
        // The host cannot tell the server of a message that is too short to name one.
        if (each.size() > kResource)
            m_host.Indicate(std::move(each));
    }
    m_spoiled += messages.size();
}

void CHostilePc::Provoke(std::size_t servers)
{
    std::vector<Bytes> unsolicited;
    std::vector<std::pair<long, Bytes>> indications;
    std::vector<std::pair<long, std::size_t>> values;
    {
        const Orv::CScopedLock lock(m_lock);
        // To a stream that may be one of ours.
        Bytes stray = Message(static_cast<Byte>(m_random()), RandomBytes(1 + Below(40)),
                              static_cast<Byte>(Below(16)), static_cast<Byte>(m_random()));
        unsolicited.push_back(stray);

        std::vector<long> subscriptions = m_host.indications.GetSubscriptions();
        if (subscriptions.size() > servers) {
            std::vector<long> chosen;
            std::ranges::sample(subscriptions, std::back_inserter(chosen),
                                static_cast<std::ptrdiff_t>(servers), m_random);
            subscriptions = std::move(chosen);
        }
        for (const long resource : subscriptions) {
            const auto server = static_cast<Byte>(resource);
            for (Bytes& each : Spoil(Message(server, RandomBytes(1 + Below(120))), false))
                indications.emplace_back(resource, std::move(each));
            values.emplace_back(resource, Below(5));
        }
    }

    for (const Bytes& each : unsolicited)
        m_host.Send(each);
    for (auto& [resource, bytes] : indications) {
        if (bytes.size() > kResource)
            bytes[kResource] = static_cast<Byte>(resource);
        m_host.indications.Post(static_cast<Byte>(resource), std::move(bytes));
    }
    m_host.indications.Flush();
    for (const auto& [resource, kind] : values) {
        Com::CVariant value;
        if (kind == 1) {
            value.vt = VT_I4;
            value.lVal = 7;
        } else if (kind == 2) {
            Com::CVariant text(std::wstring_view(L"not bytes"));
            VariantCopy(&value, &text);
        } else if (kind == 3) {
            Com::CVariant empty(std::span<const std::uint8_t>{});
            VariantCopy(&value, &empty);
        } else if (kind == 4) {
            value.vt = VT_ARRAY | VT_I4;
            value.parray = SafeArrayCreateVector(VT_I4, 0, 3);
        }
        m_host.indications.Deliver(resource, value);
    }
    m_spoiled += unsolicited.size() + indications.size() + values.size();
}
