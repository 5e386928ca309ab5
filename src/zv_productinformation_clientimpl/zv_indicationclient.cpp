#include "zv_productinformation_clientimpl/zv_indicationclient.h"

#include "com/variant.h"

#include <utility>

IIndicationManager* CIndicationClientImpl::GetIndicationManager()
{
    const Orv::CScopedLock lock(m_managerLock);
    if (m_manager)
        return m_manager.Get();

    const auto subsystem = m_access.GetSubsystem<IIndicationSubsystem>(GUID_IndicationSubsystem);
    Com::CPtr<IUnknown> object;
    Orv::ThrowIfFailed(subsystem->CreateIndicationManager(object.Put()));
    auto manager = object.As<IIndicationManager>();
    Orv::ThrowQueryInterfaceIfFalse(static_cast<bool>(manager), IID_IIndicationManager);

    // As with the connection, a manager that takes no sink is taken as it is: the object then hears of no
    // indications, like one on a host that sends none.
    m_events.Advise(object.Get(),
                    [this](DISPID id, const DISPPARAMS& arguments) { return OnEvent(id, arguments); });
    m_manager = std::move(manager);
    return m_manager.Get();
}

void CIndicationClientImpl::Unsubscribe() noexcept
{
    // The sink goes whatever the manager answers: a final release runs every step. The manager stays until
    // this client goes, so only reading it needs the lock.
    IIndicationManager* manager = nullptr;
    {
        const Orv::CScopedLock lock(m_managerLock);
        manager = m_manager.Get();
    }
    if (manager)
        manager->Unsubscribe();
    m_events.Unadvise();
}

HRESULT CIndicationClientImpl::OnEvent(DISPID id, const DISPPARAMS& arguments)
{
    if (id != DISPID_INDICATION_ONINDICATIONMSG)
        return S_OK;
    if (arguments.cArgs != 2)
        return DISP_E_BADPARAMCOUNT;

    Com::CVariant resource;
    const HRESULT result = VariantChangeType(&resource, &arguments.rgvarg[0], 0, VT_I4);
    if (SUCCEEDED(result))
        m_handler(arguments.rgvarg[1], resource.lVal);
    return result;
}
