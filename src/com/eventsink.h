#pragma once

#include "com/dispatch.h"
#include "com/gate.h"
#include "com/object.h"

#include <functional>
#include <utility>

namespace Com {

/// Listens to the events of a dispinterface. The source holds a small object of its own, so it may go on
/// calling that after the listener is gone.
template <class Events>
class CEventSink
{
public:
    /// Runs on the source's thread. The arguments stand last first.
    using Handler = std::function<HRESULT(DISPID, const DISPPARAMS&)>;

    CEventSink() noexcept = default;
    CEventSink(const CEventSink&) = delete;
    CEventSink& operator=(const CEventSink&) = delete;
    ~CEventSink() { Unadvise(); }

    HRESULT Advise(IUnknown* source, Handler handler)
    {
        Unadvise();
        const auto container = CPtr<IUnknown>(source).As<IConnectionPointContainer>();
        if (!container)
            return E_NOINTERFACE;

        CPtr<IConnectionPoint> point;
        m_receiver = Make<CReceiver>(std::move(handler));
        HRESULT result = container->FindConnectionPoint(__uuidof(Events), point.Put());
        if (SUCCEEDED(result))
            result = point->Advise(m_receiver->GetUnknown(), &m_cookie);
        if (SUCCEEDED(result))
            m_point = std::move(point);
        return result;
    }

    /// When this returns, the handler neither runs on another thread nor will run again.
    void Unadvise() noexcept
    {
        if (const CPtr<CReceiver> receiver = std::move(m_receiver))
            receiver->gate.Close(INFINITE);
        // A source that has already let go of the sink leaves nothing to undo.
        if (const CPtr<IConnectionPoint> point = std::move(m_point))
            point->Unadvise(m_cookie);
    }

private:
    class CReceiver final : public CObject<CUntyped<Events>>
    {
    public:
        explicit CReceiver(Handler handler) : m_handler(std::move(handler)) {}

        STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* arguments, VARIANT*, EXCEPINFO*,
                            UINT*) noexcept override
        {
            const CMethodFrame frame(*this);
            const CGate::CPass pass(gate);
            try {
                return pass ? m_handler(id, arguments ? *arguments : DISPPARAMS{}) : S_OK;
            } catch (...) {
                return E_UNEXPECTED;
            }
        }

        CGate gate;

    private:
        const Handler m_handler;
    };

    CPtr<CReceiver> m_receiver;
    CPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

} // namespace Com
