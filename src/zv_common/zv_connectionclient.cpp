#include "zv_common/zv_connectionclient.h"

#include "com/scopeguard.h"
#include "com/text.h"
#include "zv_common/diagnostics/errorreport.h"

#include <utility>

namespace {

constexpr DWORD kReceiveBufferSize = 1024;

std::string TraceName(const std::string& className, const char* operation)
{
    return "CConnectionClientImpl<" + className + ">::" + operation;
}

} // namespace

CConnectionClientImpl::CConnectionClientImpl(const ISetSubsystemAccessImpl& access,
                                             const std::string& className, IDLogInterface* log)
    : m_access(access),
      m_log(log),
      m_streamName(Com::ToWide(className, CP_ACP)),
      m_initTrace(TraceName(className, "InitDefaultStream")),
      m_releaseTrace(TraceName(className, "ReleaseAllStreams")),
      m_eventTrace(TraceName(className, "OnConnectionInitialized"))
{}

StreamPtr CConnectionClientImpl::GetCurrentStream() noexcept
{
    const Orv::CScopedLock lock(m_streamLock);
    return m_stream;
}

StreamPtr CConnectionClientImpl::GetDefaultStream()
{
    if (StreamPtr stream = GetCurrentStream())
        return stream;

    const Orv::CScopedLock lock(m_setUpLock);
    const StreamPtr stream = GetCurrentStream();
    return stream ? stream : InitDefaultStream();
}

StreamPtr CConnectionClientImpl::InitDefaultStream()
{
    const Orv::CFunctionTrace trace(m_initTrace.c_str(), m_log);
    const unsigned deletions = [&] {
        const Orv::CScopedLock lock(m_streamLock);
        return m_deletions;
    }();
    StreamPtr stream = CreateStream();

    // After a connection event in between, it may be a stream of the old connection: good for this request
    // only.
    const Orv::CScopedLock lock(m_streamLock);
    if (deletions == m_deletions)
        m_stream = stream;
    return stream;
}

StreamPtr CConnectionClientImpl::CreateStream()
{
    return std::make_shared<Orv::Communication::CStream>(GetConnection().Get(), m_streamName.c_str(),
                                                         kReceiveBufferSize, m_log, 1);
}

Com::CPtr<IUnknown> CConnectionClientImpl::GetConnectionObject()
{
    if (Com::CPtr<IUnknown> connection = m_connection.Get())
        return connection;

    const Orv::CScopedLock lock(m_setUpLock);
    Com::CPtr<IUnknown> connection = m_connection.Get();
    if (connection)
        return connection;

    const auto subsystem = m_access.GetSubsystem<IConnectionSubsystem>(GUID_ConnectionSubsystem);
    Orv::ThrowIfFailed(subsystem->GetConnection(connection.Put()));
    m_connection.Set(connection);
    const Com::COnFailure forget([&] { m_connection.Set(nullptr); });
    // A host that sends no events is good enough.
    m_events.Advise(connection.Get(), [this](DISPID id, const DISPPARAMS&) { return OnConnectionEvent(id); });
    return connection;
}

Com::CPtr<IUnknown> CConnectionClientImpl::GetConnection()
{
    const auto connection = GetConnectionObject().As<IConnection>();
    if (!connection) {
        const HRESULT code = Orv::ReportErrorAndLog(m_log, ZV_E_NO_CONNECTION_INTERFACE);
        throw Orv::CQueryInterfaceException(Orv::LocationText(), &IID_IConnection, code);
    }

    Com::CPtr<IUnknown> streamConnection;
    Orv::ThrowIfFailed(connection->GetStreamConnection(streamConnection.Put()));
    return streamConnection;
}

void CConnectionClientImpl::DeleteDefaultStream() noexcept
{
    StreamPtr stream;
    {
        const Orv::CScopedLock lock(m_streamLock);
        stream = std::exchange(m_stream, nullptr);
        ++m_deletions;
    }
    stream.reset();
    OnDefaultStreamDeleted();
}

void CConnectionClientImpl::ReleaseAllStreams() noexcept
{
    const Orv::CFunctionTrace trace(m_releaseTrace.c_str(), m_log);
    DeleteDefaultStream();
    m_events.Unadvise();
    m_connection.Set(nullptr);
}

HRESULT CConnectionClientImpl::OnConnectionEvent(DISPID id)
{
    if (id == DISPID_CONNECTION_ONCONNECTIONEVENT2)
        OnConnectionEvent2();
    else if (id == DISPID_CONNECTION_ONCONNECTIONINITIALIZED)
        OnConnectionInitialized();
    else if (id == DISPID_CONNECTION_ONCONNECTIONEVENT4)
        OnConnectionEvent4();
    return S_OK;
}

void CConnectionClientImpl::OnConnectionInitialized() noexcept
{
    const Orv::CFunctionTrace trace(m_eventTrace.c_str(), m_log);
    DeleteDefaultStream();
    // Its failure is logged: an event of the host has nobody to answer to.
    Orv::Attempt(m_log, [&] { OnNewConnection(GetConnection().Get()); });
}
