// Network status indications, which the worker turns into the suspension state, and the events that the
// threads doing the work fire.

#include "feature_datatest/phonesocket.h"

namespace {

constexpr long kSocketServer = 43;

enum EEvent : DISPID {
    kTransferStarted = 2,
    kDataReceived = 3,
    kDataSent = 4,
    kTransferCompleted = 5,
    kFlowControl = 6,
};

constexpr std::uint8_t kFlowControlOn = 26;
constexpr std::uint8_t kFlowControlOff = 27;
constexpr std::uint8_t kSuspended = 49;

/// In single precision, as the figures have always been: bits per second over `unit`.
double Rate(long bytes, DWORD milliseconds, float unit) noexcept
{
    if (milliseconds == 0)
        return 0;
    constexpr float kBitsPerByte = 8;
    constexpr float kMillisecondsPerSecond = 1000;
    const float bitsPerMillisecond =
        static_cast<float>(static_cast<DWORD>(bytes)) / static_cast<float>(milliseconds) * kBitsPerByte;
    return bitsPerMillisecond * kMillisecondsPerSecond / unit;
}

} // namespace

void CPhoneSocket::OnIndicationMsg(const VARIANT& message, long resource)
{
    GuardedIndication("CPhoneSocket::OnIndicationMsg", [&] {
        if (resource != kSocketServer)
            return;
        const Orv::Bytes bytes = BytesOf(message);
        if (bytes.empty())
            return;
        const std::optional<CNetworkStatus> status =
            DecodeNetworkStatus(bytes, m_serverVersion, GetLogInterface());
        if (!status)
            return;

        const std::uint8_t linkId = m_linkId;
        if (status->IsRaw()) {
            LogNetworkStatusReceived(GetLogInterface(), *status);
            // A raw record of link 0 concerns every link.
            if (status->linkId != 0 && status->linkId != linkId)
                return;
        } else {
            if (linkId != 0 && status->linkId != linkId) {
                if (status->layout == ENetworkStatusLayout::k006_000)
                    Log("Message was for link ", int{status->linkId}, " and current link is ", int{linkId});
                return;
            }
            LogNetworkStatusReceived(GetLogInterface(), *status);
        }
        m_worker.Post(*status);
        LogNetworkStatusQueued(GetLogInterface(), *status);
    });
}

void CPhoneSocket::OnNetworkStatus(const CNetworkStatus& status)
{
    if (status.IsRaw())
        Log("Vec data indication received, but not handled on socket");
    const std::uint8_t code = status.networkStatus;
    if (const char* const text = DescribeNetworkStatus(code))
        Log(text);
    if (code == kNetworkDisconnected || code == kNetworkSuspensionCleared)
        m_suspension.Clear();
    else if (IsNetworkSuspended(code))
        m_suspension.Suspend();
    Log("Success. Network indication detected.");
}

void CPhoneSocket::FireTransferStarted()
{
    Fire(kTransferStarted, long{m_linkId}, long{m_descriptor});
}

void CPhoneSocket::NotifyDataSent(long bytes, DWORD milliseconds)
{
    constexpr float kKibibit = 1024;
    Log("Data sent event coming for worker thread");
    Fire(kDataSent, long{m_linkId}, long{m_descriptor}, bytes, Rate(bytes, milliseconds, kKibibit));
}

void CPhoneSocket::NotifyDataReceived(long bytes, DWORD milliseconds)
{
    constexpr float kKilobit = 1000;
    Fire(kDataReceived, long{m_linkId}, long{m_descriptor}, bytes, Rate(bytes, milliseconds, kKilobit));
}

void CPhoneSocket::NotifyDataTransferCompleted(long result, const wchar_t* description, long bytes)
{
    Log("Data transfer completed event coming for worker thread");
    Fire(kTransferCompleted, long{m_linkId}, long{m_descriptor}, result,
         description ? Com::CBstr(description) : Com::CBstr(), bytes);
}

void CPhoneSocket::EndTransfer(CTransfer& transfer, const CCompletion& completion)
{
    // The socket that the transfer ran on, even if a Close that waited for its end has closed it since.
    const long linkId = m_linkId;
    const long descriptor = m_descriptor;
    // A client that starts the next transfer from this event finds the last one over.
    transfer.finished.Set();
    transfer.running = false;
    Log("Data transfer completed event coming for worker thread");
    Fire(kTransferCompleted, linkId, descriptor, completion.result,
         completion.description ? Com::CBstr(*completion.description) : Com::CBstr(), completion.bytes);
}

void CPhoneSocket::NotifyFlowControl(std::uint8_t state)
{
    switch (state) {
    case kFlowControlOn:
        Log("Flow control on, waiting situation to be cleared");
        break;
    case kSuspended:
        Log("Flow control on suspended, waiting situation to be cleared");
        break;
    case kFlowControlOff:
        Log("Flow control off");
        break;
    default:
        break;
    }
    Fire(kFlowControl, long{m_linkId}, long{m_descriptor}, long{state});
}
