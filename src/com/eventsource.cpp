#include "com/eventsource.h"

#include "com/dispatch.h"
#include "com/enumerator.h"
#include "com/object.h"
#include "com/wait.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace Com {
namespace {

CPtr<IGlobalInterfaceTable> GlobalInterfaceTable() noexcept
{
    CPtr<IGlobalInterfaceTable> table;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(table.Put()));
    return table;
}

/// Before the first sink is registered, and so before the first call into a sink's apartment. The marshalling
/// runtime loads the allocator of its proxies and stubs at its first allocation, and Wine's marks it loaded
/// before the allocator's address is there: a second thread that allocates meanwhile calls address zero. In a
/// sink's apartment that fails the call that hands a firer its proxy, as if the sink had crashed, so the
/// event is lost, and the failure's clean-up frees a block twice. One allocation made here, while every other
/// thread that registers a sink waits for it, leaves no second thread to meet the half-loaded allocator.
void LoadMarshallingAllocator() noexcept
{
    static const bool loaded = [] {
        NdrOleFree(NdrOleAllocate(1));
        return true;
    }();
    static_cast<void>(loaded);
}

/// Which thread of a single-threaded apartment runs the events of which firing threads. A firing thread
/// waits for its event to return, so a wait on the serving thread for the firer would wait for itself.
CCriticalSection g_servingLock;
std::vector<std::pair<DWORD, DWORD>> g_servings GUARDED_BY(g_servingLock);

/// Counts the calling thread as serving `firers` while it lives. Where memory runs out, it serves nobody,
/// and a wait for a firer then waits out its time as it would without this.
class CServing
{
public:
    explicit CServing(const std::vector<DWORD>& firers) noexcept : m_firers(firers)
    {
        const Orv::CScopedLock lock(g_servingLock);
        try {
            for (const DWORD firer : firers) {
                g_servings.emplace_back(GetCurrentThreadId(), firer);
                ++m_count;
            }
        } catch (...) {
            // As many as were counted are taken back.
        }
    }
    CServing(const CServing&) = delete;
    CServing& operator=(const CServing&) = delete;
    ~CServing()
    {
        const Orv::CScopedLock lock(g_servingLock);
        for (std::size_t i = 0; i < m_count; ++i) {
            const auto found = std::ranges::find(g_servings, std::pair{GetCurrentThreadId(), m_firers[i]});
            if (found != g_servings.end())
                g_servings.erase(found);
        }
    }

private:
    const std::vector<DWORD>& m_firers;
    std::size_t m_count = 0;
};

DWORD WINAPI ReleasingThread(void* proxy) noexcept
{
    {
        const CApartment apartment;
        delete static_cast<CPtr<IDispatch>*>(proxy);
    }
    FreeLibraryAndExitThread(ThisModule(), 0);
}

} // namespace

/// Stands for a client's sink inside the client's apartment, where the proxy brings each event. While the
/// sink runs, its thread counts as inside the event, so that a final release from there does not wait for
/// itself.
class CConnectionPoint::CApartmentSink final : public CObject<CUntyped<IDispatch>>
{
public:
    CApartmentSink(CGate& gate, CPtr<IDispatch> sink) noexcept : m_gate(&gate), m_sink(std::move(sink)) {}

    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* arguments,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) noexcept override
    {
        CGate* const gate = m_gate;
        if (!gate)
            return RPC_E_DISCONNECTED;
        const CGate::CPass inside(*gate, CGate::CPass::CNested{});
        // A firer cannot say which of the calls on their way this is: the thread serves them all.
        std::vector<DWORD> firers;
        try {
            const Orv::CScopedLock lock(m_callersLock);
            firers = m_callers;
        } catch (...) {
            firers.clear();
        }
        const CServing serving(firers);
        return m_sink->Invoke(id, iid, locale, flags, arguments, result, exception, argumentError);
    }

    /// Once the connection has gone, and with it, it may be, the gate.
    void Detach() noexcept { m_gate = nullptr; }

    /// Of a firing thread, around its call through the proxy: plain memory, no call into the apartment.
    void BeginCall() noexcept
    {
        const Orv::CScopedLock lock(m_callersLock);
        try {
            m_callers.push_back(GetCurrentThreadId());
        } catch (...) {
            // Not counted: a wait of the sink's thread for this one then waits out its time.
        }
    }
    void EndCall() noexcept
    {
        const Orv::CScopedLock lock(m_callersLock);
        if (const auto found = std::ranges::find(m_callers, GetCurrentThreadId()); found != m_callers.end())
            m_callers.erase(found);
    }

private:
    std::atomic<CGate*> m_gate;
    const CPtr<IDispatch> m_sink;
    CCriticalSection m_callersLock;
    std::vector<DWORD> m_callers GUARDED_BY(m_callersLock);
};

/// A firing thread's call into a sink of another apartment, for as long as it is on its way.
class CConnectionPoint::CCrossing
{
public:
    explicit CCrossing(const CConnection& connection) noexcept
        : m_local(connection.global && !connection.global->IsOnItsThread() ? connection.global->m_local.Get()
                                                                           : nullptr)
    {
        if (m_local)
            m_local->BeginCall();
    }
    CCrossing(const CCrossing&) = delete;
    CCrossing& operator=(const CCrossing&) = delete;
    ~CCrossing()
    {
        if (m_local)
            m_local->EndCall();
    }

private:
    CApartmentSink* const m_local;
};

bool IsServingEventsOf(DWORD firer) noexcept
{
    const Orv::CScopedLock lock(g_servingLock);
    return std::ranges::find(g_servings, std::pair{GetCurrentThreadId(), firer}) != g_servings.end();
}

CConnectionPoint::CGlobalSink::CGlobalSink(CGate& gate, CPtr<IDispatch> sink)
    : m_local(Make<CApartmentSink>(gate, std::move(sink)))
{
    LoadMarshallingAllocator();
    const CPtr<IGlobalInterfaceTable> table = GlobalInterfaceTable();
    // IDispatch, whose proxy is always at hand; that of an event interface would need the type library.
    const HRESULT result =
        table ? table->RegisterInterfaceInGlobal(m_local->GetUnknown(), IID_IDispatch, &m_cookie)
              : REGDB_E_CLASSNOTREG;
    if (FAILED(result)) {
        m_local->Detach();
        throw std::system_error(result, std::system_category(), "RegisterInterfaceInGlobal");
    }
}

CConnectionPoint::CGlobalSink::~CGlobalSink()
{
    m_local->Detach();
    if (const CPtr<IGlobalInterfaceTable> table = GlobalInterfaceTable())
        table->RevokeInterfaceFromGlobal(m_cookie);
    if (!m_shared || !IsInSingleThreadedApartment())
        return;
    // The shared proxy is of the multithreaded apartment, so a thread of that apartment releases it, while
    // this one dispatches the release, which may come into its own apartment. The thread holds the module.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(ThisModule()),
                            &module))
        return;
    auto* const proxy = new (std::nothrow) CPtr<IDispatch>(std::move(m_shared));
    const CHandle releaser(proxy ? CreateThread(nullptr, 0, &ReleasingThread, proxy, 0, nullptr) : nullptr);
    if (releaser)
        WaitDispatching(releaser.get(), kReleaseMs);
    else {
        delete proxy;
        FreeLibrary(module);
    }
}

CPtr<IDispatch> CConnectionPoint::CGlobalSink::Get() const noexcept
{
    // Every thread of the multithreaded apartment shares one proxy, held to the end: releasing a proxy is a
    // call into the sink's apartment, which an event would otherwise leave behind it.
    const bool shared = !IsInSingleThreadedApartment();
    if (shared) {
        const Orv::CScopedLock lock(m_lock);
        if (m_shared)
            return m_shared;
    }
    CPtr<IDispatch> sink;
    if (const CPtr<IGlobalInterfaceTable> table = GlobalInterfaceTable())
        table->GetInterfaceFromGlobal(m_cookie, IID_PPV_ARGS(sink.Put()));
    if (shared && sink) {
        const Orv::CScopedLock lock(m_lock);
        if (!m_shared)
            m_shared = sink;
    }
    return sink;
}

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
        // Every other apartment reaches a single-threaded one's sink through a proxy only.
        CConnection connection{0, events, nullptr};
        if (m_sinks == ESinks::kInTheirApartment && IsInSingleThreadedApartment())
            connection.global = std::make_shared<const CGlobalSink>(m_gate, events);

        Connections before; // Released after the lock.
        const Orv::CScopedLock lock(m_lock);
        auto after = m_connections ? *m_connections : std::vector<CConnection>();
        connection.cookie = ++m_lastCookie;
        after.push_back(std::move(connection));
        before = std::exchange(m_connections, std::make_shared<const decltype(after)>(std::move(after)));
        *cookie = m_lastCookie;
        return S_OK;
    } catch (const std::system_error& failure) {
        return static_cast<HRESULT>(failure.code().value());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) noexcept
{
    // The frame of the method, as every method of the object has one: letting go of a single-threaded
    // client's sink dispatches, and the client may let go of the object meanwhile.
    const CPtr<IConnectionPointContainer> frame(&m_container);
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
        return CONNECTDATA{Reach(connection).Detach(), connection.cookie};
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

    for (const CConnection& connection : *connections) {
        // An earlier sink may have unadvised this one. What a sink answers is its own affair: each gets the
        // event all the same.
        if (!IsConnected(connection.cookie))
            continue;
        // Null when the sink's apartment has ended: it is left out, as a sink that fails.
        if (const CPtr<IDispatch> sink = Reach(connection)) {
            DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
            const CCrossing crossing(connection);
            sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                         nullptr);
        }
    }
}

CPtr<IDispatch> CConnectionPoint::Reach(const CConnection& connection) noexcept
{
    return connection.global && !connection.global->IsOnItsThread() ? connection.global->Get()
                                                                    : connection.sink;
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
