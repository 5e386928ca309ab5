#pragma once

#include "com/gate.h"
#include "com/lock.h"
#include "com/ptr.h"
#include "com/variant.h"

#include <array>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Com {

/// How a connection point calls the sinks that single-threaded apartments advise.
enum class ESinks {
    /// In their own apartment, through a proxy, as COM's rules have it.
    kInTheirApartment,
    /// Directly on the firing thread: only for sinks that are known to take calls from any thread.
    kDirect,
};

/// Whether the calling thread runs, in its own single-threaded apartment, an event that thread `firer` is
/// firing at a sink there. `firer` then waits for the calling thread, as if the caller were `firer` itself.
bool IsServingEventsOf(DWORD firer) noexcept;

/// The one connection point of an object. It has its own identity, but shares its container's life.
class CConnectionPoint final : public IConnectionPoint
{
public:
    CConnectionPoint(IConnectionPointContainer& container, REFIID events, ESinks sinks)
        : m_container(container), m_events(events), m_sinks(sinks)
    {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return m_container.AddRef(); }
    STDMETHODIMP_(ULONG) Release() noexcept override { return m_container.Release(); }

    STDMETHODIMP GetConnectionInterface(IID* iid) noexcept override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) noexcept override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) noexcept override;
    STDMETHODIMP Unadvise(DWORD cookie) noexcept override;
    STDMETHODIMP EnumConnections(IEnumConnections** enumerator) noexcept override;

    const IID& GetEventsId() const noexcept { return m_events; }
    /// Calls each sink in the order of connection, outside every lock. Reverses `arguments`.
    void Fire(DISPID id, std::span<CVariant> arguments);
    bool Close(DWORD milliseconds) noexcept { return m_gate.Close(milliseconds); }

private:
    class CApartmentSink;
    class CCrossing;

    /// A sink of a single-threaded apartment, kept in the global interface table, which gives every other
    /// apartment a proxy into it. Revoked with the last connection that holds it.
    class CGlobalSink
    {
    public:
        /// On the sink's own thread. Throws the failure of the table.
        CGlobalSink(CGate& gate, CPtr<IDispatch> sink);
        CGlobalSink(const CGlobalSink&) = delete;
        CGlobalSink& operator=(const CGlobalSink&) = delete;
        ~CGlobalSink();

        /// The sink as the calling thread may call it; null when its apartment can no longer be reached.
        CPtr<IDispatch> Get() const noexcept;
        bool IsOnItsThread() const noexcept { return m_thread == GetCurrentThreadId(); }

    private:
        friend class CCrossing;

        /// For the release of the shared proxy from a single-threaded apartment.
        static constexpr DWORD kReleaseMs = 3000;

        const DWORD m_thread = GetCurrentThreadId();
        const CPtr<CApartmentSink> m_local;
        DWORD m_cookie = 0;
        mutable CCriticalSection m_lock; ///< Guards the member below.
        mutable CPtr<IDispatch> m_shared;
    };

    struct CConnection
    {
        DWORD cookie;
        CPtr<IDispatch> sink; ///< As the client gave it.
        /// Of a sink of a single-threaded apartment, which no other thread calls directly; else null.
        std::shared_ptr<const CGlobalSink> global;
    };
    /// Replaced whole and never changed, so that an event holds its sinks without copying them.
    using Connections = std::shared_ptr<const std::vector<CConnection>>;

    Connections GetConnections() noexcept;
    /// The sink, as the calling thread may call it. Null when it cannot be reached.
    static CPtr<IDispatch> Reach(const CConnection& connection) noexcept;
    bool IsConnected(DWORD cookie) noexcept;

    IConnectionPointContainer& m_container;
    const IID& m_events;
    const ESinks m_sinks;
    CGate m_gate;
    CCriticalSection m_lock; ///< Guards the two members below.
    Connections m_connections GUARDED_BY(m_lock);
    DWORD m_lastCookie GUARDED_BY(m_lock) = 0;
};

class CConnectionPointContainer : public IConnectionPointContainer
{
public:
    using Interface = IConnectionPointContainer;

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** enumerator) noexcept override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept override;

    /// Each argument is anything that makes a CVariant. The sinks' results are ignored. A sink may unadvise,
    /// or release the object: it then lives on until its own threads have been stopped.
    template <class... Arguments>
    void Fire(DISPID id, Arguments&&... arguments)
    {
        std::array<CVariant, sizeof...(Arguments)> variants{CVariant(std::forward<Arguments>(arguments))...};
        m_point.Fire(id, variants);
    }

    bool CloseEventGate(DWORD milliseconds) noexcept { return m_point.Close(milliseconds); }

protected:
    CConnectionPointContainer(REFIID events, ESinks sinks) : m_point(*this, events, sinks) {}

private:
    CConnectionPoint m_point;
};

/// The part of a CObject that fires the events of a dispinterface.
template <class Events, ESinks sinks = ESinks::kInTheirApartment>
class CEventSource : public CConnectionPointContainer
{
protected:
    CEventSource() : CConnectionPointContainer(__uuidof(Events), sinks) {}
};

} // namespace Com
