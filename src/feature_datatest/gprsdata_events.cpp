// The network status of a GPRS link: indications on the host's thread, events on the worker's.

#include "feature_datatest/gprsdata.h"
#include "feature_shared/addresstext.h"

namespace {

namespace Sckt = Orv::ServerApi::Sckt;

void LogStatusText(IDLogInterface* log, std::uint8_t networkStatus, bool raw)
{
    // Only the raw walk of old servers names a disconnection.
    if (networkStatus == kNetworkDisconnected && !raw)
        return;
    if (const char* const text = DescribeNetworkStatus(networkStatus))
        Orv::Log(log, text);
}

} // namespace

void CGprsData::OnIndicationMsg(const VARIANT& message, long resource)
{
    GuardedIndication("CGprsData::OnIndicationMsg", [&] {
        if (resource != Sckt::kResource)
            return;
        const Orv::Bytes bytes = BytesOf(message);
        if (bytes.empty())
            return;

        std::optional<CNetworkStatus> status =
            DecodeNetworkStatus(bytes, m_socketServerVersion, GetLogInterface());
        if (!status)
            return;
        // A link is told by its reservation id too: a message too short to have one is faulty.
        if (status->IsRaw())
            status->reservationId = Sckt::CRawNetworkStatus(bytes).GetReservationId();
        // Link 0 and reservation 0 are everybody's.
        const std::uint8_t linkId = m_linkId;
        const std::uint8_t reservationId = m_reservationId;
        if ((status->linkId != 0 && status->linkId != linkId) ||
            (status->reservationId != 0 && status->reservationId != reservationId))
            return;

        if (!status->IsRaw())
            LogNetworkStatusReceived(GetLogInterface(), *status);
        LogNetworkStatusQueued(GetLogInterface(), *status);
        m_worker.Post(std::move(*status));
    });
}

void CGprsData::FireNetworkStatus(const CNetworkStatus& status)
{
    if (status.IsRaw()) {
        ReadRawStatus(status);
    } else {
        LogStatusText(GetLogInterface(), status.networkStatus, false);
        if (!status.address.empty())
            SetOwnIpAddress(status.address);
    }
    Log("Success. Network indication detected. Event fired for client.");
    Fire(DISPID_GPRSDATA_ONNETWORKSTATUS, long{status.linkId}, long{status.networkStatus},
         long{status.bearerStatus});
}

void CGprsData::ReadRawStatus(const CNetworkStatus& status)
{
    Log("Vec data indication received");
    for (const CRawSubBlock& subBlock : ReadRawSubBlocks(status.raw)) {
        Log("*** SubBlockID =", static_cast<char>(subBlock.id), " at ", static_cast<char>(subBlock.length));
        if (subBlock.id == CRawSubBlock::kOwnAddress) {
            SetOwnIpAddress(subBlock.address);
            Log("*** Own Ip address set for socket server version above 004.004");
        } else if (subBlock.id == CRawSubBlock::kLinkAddress) {
            SetOwnIpAddress(subBlock.address);
            Log("*** Own Ip address set for socket server below 004.004");
        }
    }
    LogStatusText(GetLogInterface(), status.networkStatus, true);
}

void CGprsData::SetOwnIpAddress(Orv::ByteView address)
{
    const std::wstring text = FormatDottedAddress(address);
    m_ownIpAddress.Set(text.empty() ? std::nullopt : std::optional(text));
    Log("Client address: ", text);
}
