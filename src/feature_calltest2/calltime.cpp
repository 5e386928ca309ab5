#include "feature_calltest2/calltime.h"

#include "com/enumerator.h"
#include "com/variant.h"
#include "texts/calltest_codes.h"

STDMETHODIMP CCallTime::get_TimerId(long* value)
{
    return Guarded("CCallTime::get_TimerId", [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, ZV_E_CALL_BAD_ARGUMENT);
        *value = m_timerId;
    });
}

STDMETHODIMP CCallTime::get_Time(long* value)
{
    return Guarded("CCallTime::get_Time", [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, ZV_E_CALL_BAD_ARGUMENT);
        *value = m_time;
    });
}

HRESULT CCallTime::SetValues(long timerId, long time) noexcept
{
    m_timerId = timerId;
    m_time = time;
    return S_OK;
}

STDMETHODIMP CCallTimes::get_Count(long* value)
{
    if (!value)
        return E_POINTER;
    *value = static_cast<long>(m_items.size());
    return S_OK;
}

STDMETHODIMP CCallTimes::get_Item(long index, ICallTime** item)
{
    if (!item)
        return E_POINTER;
    if (index < 1)
        return E_INVALIDARG;
    if (static_cast<std::size_t>(index) > m_items.size())
        return E_FAIL;
    *item = m_items[static_cast<std::size_t>(index) - 1].Copy();
    return S_OK;
}

STDMETHODIMP CCallTimes::get__NewEnum(IUnknown** enumerator) // NOLINT(bugprone-reserved-identifier)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    // Each item holds the collection, so that the enumerator may outlive the client's reference to it.
    const Com::CPtr<ICallTimes> self(this);
    const auto itemAt = [self, this](std::size_t index) {
        return static_cast<VARIANT>(Com::CVariant(m_items[index].As<IDispatch>().Get()).Detach());
    };
    Com::CPtr<IEnumVARIANT> created;
    if (const HRESULT result =
            Com::CEnumerator<IEnumVARIANT, VARIANT>::Create(m_items.size(), itemAt, created.Put());
        FAILED(result))
        return result;
    *enumerator = created.As<IUnknown>().Detach();
    return S_OK;
}

HRESULT CCallTimes::Add(ICallTime* item)
{
    const Orv::CFunctionTrace trace("CCallTimes::Add", GetLogInterface());
    m_items.emplace_back(item);
    return S_OK;
}
