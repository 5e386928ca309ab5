/*
 * Joins the two ends of the cable: Send carries bytes from a stream to the phone, while Deliver
 * and DeliverSilence go to every plugged end. Streams enter and leave the list through Plug and
 * Unplug.
 */
#include "simulator/host/link.h"

namespace Simulator {

STDMETHODIMP CLink::Plug(IPhoneLinkEnd* end, const wchar_t* name)
{
    const Orv::CScopedLock lock(m_endsLock);
    m_ends.push_back({end, name});
    return S_OK;
}

STDMETHODIMP_(void) CLink::Unplug(IPhoneLinkEnd* end)
{
    const Orv::CScopedLock lock(m_endsLock);
    std::erase_if(m_ends, [&](const CEnd& each) { return each.end == end; });
}

STDMETHODIMP CLink::Send(const BYTE* bytes, DWORD size)
{
    // Read once, so that a Connect(nullptr) on another thread cannot come between the test and the
    // call.
    if (IPhone* const phone = m_phone)
        phone->OnMessage({bytes, bytes + size});
    return S_OK;
}

STDMETHODIMP CLink::OnCall(const char* function, const DWORD* arguments, DWORD count)
{
    return hook(function, {arguments, count});
}

void CLink::Deliver(const Bytes& message)
{
    const Orv::CScopedLock lock(m_endsLock);
    // An end must not plug or unplug from here, as that would change m_ends under the loop.
    for (const CEnd& each : m_ends)
        each.end->OnMessage(message.data(), static_cast<DWORD>(message.size()));
}

void CLink::DeliverSilence(Byte object)
{
    const Orv::CScopedLock lock(m_endsLock);
    for (const CEnd& each : m_ends)
        each.end->OnSilence(object);
}

std::vector<std::wstring> CLink::GetStreamNames()
{
    const Orv::CScopedLock lock(m_endsLock);
    std::vector<std::wstring> names;
    names.reserve(m_ends.size());
    for (const CEnd& each : m_ends)
        names.push_back(each.name);
    return names;
}

} // namespace Simulator
