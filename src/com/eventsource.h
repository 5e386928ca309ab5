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

/// The one connection point of an object. It has its own identity, but shares its container's life.
class CConnectionPoint final : public IConnectionPoint
{
public:
    CConnectionPoint(IConnectionPointContainer& container, REFIID events) noexcept
        : m_container(container), m_events(events)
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
    struct CConnection
    {
        DWORD cookie;
        CPtr<IDispatch> sink;
    };
    /// Replaced whole and never changed, so that an event holds its sinks without copying them.
    using Connections = std::shared_ptr<const std::vector<CConnection>>;

    Connections GetConnections() noexcept;
    bool IsConnected(DWORD cookie) noexcept;

    IConnectionPointContainer& m_container;
    const IID& m_events;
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
    explicit CConnectionPointContainer(REFIID events) noexcept : m_point(*this, events) {}

private:
    CConnectionPoint m_point;
};

/// The part of a CObject that fires the events of a dispinterface.
template <class Events>
class CEventSource : public CConnectionPointContainer
{
protected:
    CEventSource() noexcept : CConnectionPointContainer(__uuidof(Events)) {}
};

} // namespace Com
