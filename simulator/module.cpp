// ZvSimulator.Host: the simulated host and a healthy phone, for scripts.

#include "com/classfactory.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "simulator/host/host.h"
#include "simulator/phone/healthyphone.h"

#include <algorithm>
#include <array>

namespace {

struct CWorld
{
    CWorld() { host.link->Connect(&phone); }

    Simulator::CHost host{Simulator::CHost::kWithoutLog};
    Simulator::CHealthyPhone phone{host};
};

/// Never destroyed, and its code never unloaded: objects take no reference to the access object, and a script
/// releases its variables in any order.
CWorld& World()
{
    // Pinning fails only for an address outside every module, which this one is not.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(Com::ThisModule()), &module);
    static auto* const world = new CWorld;
    return *world;
}

class CSimulatedHost final : public Com::CObject<Com::CDual<ISimulatedHost>>
{
public:
    STDMETHODIMP Attach(IUnknown* object) override
    {
        if (!object)
            return E_POINTER;
        // The value objects need no host.
        const auto target = Com::CPtr<IUnknown>(object).As<ISetSubsystemAccess>();
        return target ? target->SetSubsystemAccess(m_access) : S_OK;
    }

    STDMETHODIMP Sleep(long milliseconds) override
    {
        ::Sleep(std::max(milliseconds, 0L));
        return S_OK;
    }

private:
    ISubsystemAccess* const m_access = World().host.GetAccess();
};

constinit std::array g_objectMap{Com::CClassFactory::For<CSimulatedHost>(CLSID_Host)};

} // namespace

const GUID& Com::TypeLibraryId() noexcept
{
    return LIBID_ZvSimulatorLib;
}

STDAPI DllGetClassObject(REFCLSID id, REFIID iid, void** object)
{
    return Com::CClassFactory::Find(g_objectMap, id, iid, object);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}
