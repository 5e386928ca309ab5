#include "feature_datatest/phonesocket.h"

#include "feature_datatest/socketstatus.h"
#include "zv_common/featureobject.h"

namespace {

constexpr long kSocketServer = 43;

} // namespace

CPhoneSocket::CPhoneSocket()
    : m_worker(
          "CPhoneSocket::FireEvents", GetLogInterface(),
          [this](const CNetworkStatus& status) { OnNetworkStatus(status); }, "SocketFireEvents")
{}

Com::CPtr<CPhoneSocket> CPhoneSocket::Create(ISubsystemAccess* access, const CSetUp& setUp)
{
    auto socket = CreateFeatureObject<CPhoneSocket>(access);
    socket->put_LinkIdentifier(setUp.linkId);
    socket->SetSocketDescriptor(setUp.descriptor);
    socket->SetAddressFamily(setUp.addressFamily);
    socket->SetProtocol(setUp.protocol);
    socket->SetSocketServerVersion(setUp.serverVersion);
    return socket;
}

void CPhoneSocket::InitializeFeature()
{
    m_indications.Subscribe(kSocketServer);
    Orv::ThrowIfFailed(GetDefaultStream()->EnableObjectID(true));
    m_objectIdEnabled = true;
}

void CPhoneSocket::FinalRelease() noexcept
{
    CleanUp([&] {
        Log("Unsubscribing from Indication Manager");
        m_indications.Unsubscribe();
    });
    // The transfers use the streams, and must be over before those go.
    m_releasing.Set();
    CleanUp([&] { StopTransfers(ORVTracing::CThread::kStopTimeOut); });
    if (m_objectIdEnabled)
        CleanUp([&] { Orv::ThrowIfFailed(GetDefaultStream()->EnableObjectID(false)); });
    ReleaseAllStreams();
    m_worker.Stop();
    m_senderThread.Stop(ORVTracing::CThread::kStopTimeOut);
    m_receiverThread.Stop(ORVTracing::CThread::kStopTimeOut);
}

void CPhoneSocket::SetSocketServerVersion(Orv::ServerApi::CXasVersion version) noexcept
{
    Log("Socket server version: ", version.GetMajor(), ".", version.GetMinor());
    m_serverVersion = version;
}

HRESULT CPhoneSocket::GetByte(const char* function, std::uint8_t stored, long* value) noexcept
{
    return Guarded(function, [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, ZV_E_SOCKET_NULL_POINTER);
        *value = stored;
    });
}

STDMETHODIMP CPhoneSocket::get_SocketDescriptor(long* value)
{
    return GetByte("CPhoneSocket::get_SocketDescriptor", m_descriptor, value);
}

STDMETHODIMP CPhoneSocket::get_LinkIdentifier(long* value)
{
    return GetByte("CPhoneSocket::get_LinkIdentifier", m_linkId, value);
}

STDMETHODIMP CPhoneSocket::put_LinkIdentifier(long value)
{
    return Guarded("CPhoneSocket::put_LinkIdentifier", [&] {
        Orv::ThrowUnhandledIfFalse(IsAtMost255(value), ZV_E_SOCKET_BAD_VALUE);
        m_linkId = static_cast<std::uint8_t>(value);
    });
}
