#pragma once

#include "com/eventsink.h"
#include "com/lock.h"
#include "zv_common/communicationstream/orvcommunicationstream.h"
#include "zv_common/isetsubsystemaccessimpl.h"

#include <memory>
#include <string>

/// Whoever uses a stream holds one of these, so that a connection event cannot free the stream under it.
using StreamPtr = std::shared_ptr<Orv::Communication::CStream>;

using CConnectionEvents = Com::CEventSink<_IConnectionEvents>;

/// An object's link to the host's connection, and its default stream on that. The object's threads ask for
/// the stream; a thread of the host drops it when the connection has been set up again.
class CConnectionClientImpl
{
public:
    /// Never null: it is made when there is none, and a failure to make it is thrown. Hold on to the result
    /// for all the steps of one exchange.
    StreamPtr GetDefaultStream();

    /// A further stream on the current connection, which is the caller's alone.
    StreamPtr CreateStream();

    void DeleteDefaultStream() noexcept;
    /// For the final release. When it returns, no connection event is being handled any more.
    void ReleaseAllStreams() noexcept;

protected:
    CConnectionClientImpl(const ISetSubsystemAccessImpl& access, const std::string& className,
                          IDLogInterface* log);
    ~CConnectionClientImpl() = default;

    virtual void OnNewConnection(IUnknown* /*streamConnection*/) {}
    virtual void OnDefaultStreamDeleted() noexcept {}
    virtual void OnConnectionEvent2() {}
    virtual void OnConnectionEvent4() {}

private:
    StreamPtr InitDefaultStream();
    StreamPtr GetCurrentStream() noexcept;
    Com::CPtr<IUnknown> GetConnectionObject();
    Com::CPtr<IUnknown> GetConnection();
    HRESULT OnConnectionEvent(DISPID id);
    void OnConnectionInitialized() noexcept;

    const ISetSubsystemAccessImpl& m_access;
    IDLogInterface* const m_log;
    const std::wstring m_streamName;
    const std::string m_initTrace;
    const std::string m_releaseTrace;
    const std::string m_eventTrace;

    /// Held while connecting. The host's thread never takes it, since the host may be waiting for that
    /// thread.
    Com::CCriticalSection m_setUpLock;
    Com::CLocked<Com::CPtr<IUnknown>> m_connection;

    Com::CCriticalSection m_streamLock; ///< Guards the two members below, and is held for nothing else.
    StreamPtr m_stream GUARDED_BY(m_streamLock);
    unsigned m_deletions GUARDED_BY(m_streamLock) = 0;

    CConnectionEvents m_events;
};
