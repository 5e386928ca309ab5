#include "com/eventsource.h"

#include "com/enumerator.h"

#include <algorithm>

namespace Com {

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID iid, void** object) noexcept
{
    return QueryOnly<IConnectionPoint>(this, iid, object);
}

STDMETHODIMP CConnectionPoint::GetConnectionInterface(IID* iid) noexcept
{
    if (!iid)
        return E_POINTER;
    *iid = m_events;
    return S_OK;
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) noexcept
{
    return m_container.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

STDMETHODIMP CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) noexcept
{
    if (cookie)
        *cookie = 0;
    if (!sink || !cookie)
        return E_POINTER;

    CPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(m_events, events.PutVoid())))
        return CONNECT_E_CANNOTCONNECT;

    try {
        Connections before; // Released after the lock.
        const Orv::CScopedLock lock(m_lock);
        auto after = m_connections ? *m_connections : std::vector<CConnection>();
        after.push_back({++m_lastCookie, events});
        before = std::exchange(m_connections, std::make_shared<const decltype(after)>(std::move(after)));
        *cookie = m_lastCookie;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) noexcept
{
    try {
        Connections before; // Released after the lock: a sink's last release runs the client's code.
        const Orv::CScopedLock lock(m_lock);
        if (!IsConnected(cookie))
            return CONNECT_E_NOCONNECTION;
        auto after = *m_connections;
        std::erase_if(after, [&](const CConnection& each) { return each.cookie == cookie; });
        before = std::exchange(m_connections, std::make_shared<const decltype(after)>(std::move(after)));
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** enumerator) noexcept
{
    const Connections connections = GetConnections();
    const auto connectionAt = [connections](std::size_t index) {
        const CConnection& connection = (*connections)[index];
        return CONNECTDATA{connection.sink.Copy(), connection.cookie};
    };
    return CEnumerator<IEnumConnections, CONNECTDATA>::Create(connections ? connections->size() : 0,
                                                              connectionAt, enumerator);
}

CConnectionPoint::Connections CConnectionPoint::GetConnections() noexcept
{
    const Orv::CScopedLock lock(m_lock);
    return m_connections;
}

bool CConnectionPoint::IsConnected(DWORD cookie) noexcept
{
    const Orv::CScopedLock lock(m_lock);
    return m_connections && std::ranges::count(*m_connections, cookie, &CConnection::cookie) != 0;
}

void CConnectionPoint::Fire(DISPID id, std::span<CVariant> arguments)
{
    // The pass outlives the sinks' references, whose release may be the client's last use of the object.
    const CGate::CPass pass(m_gate);
    const Connections connections = pass ? GetConnections() : nullptr;
    if (!connections)
        return;

    // Invoke takes the last argument first.
    for (std::size_t i = 0; i < arguments.size() / 2; ++i)
        std::swap<VARIANT>(arguments[i], arguments[arguments.size() - 1 - i]);

    for (const auto& [cookie, sink] : *connections) {
        DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        // An earlier sink may have unadvised this one. What a sink answers is its own affair: each gets the
        // event all the same.
        if (IsConnected(cookie))
            sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                         nullptr);
    }
}

STDMETHODIMP CConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** enumerator) noexcept
{
    const auto pointAt = [point = CPtr<IConnectionPoint>(&m_point)](std::size_t /*index*/) {
        return point.Copy();
    };
    return CEnumerator<IEnumConnectionPoints, IConnectionPoint*>::Create(1, pointAt, enumerator);
}

STDMETHODIMP CConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) noexcept
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    return iid == m_point.GetEventsId() ? m_point.QueryInterface(IID_PPV_ARGS(point))
                                        : CONNECT_E_NOCONNECTION;
}

} // namespace Com
