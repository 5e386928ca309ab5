// The DLL's exports. Loading it runs no code of ours: everything below is constant data.

#include "com/classfactory.h"
#include "com/dispatch.h"
#include "feature_datatest/circuitswitcheddata.h"
#include "feature_datatest/datatest.h"
#include "feature_datatest/gprsdata.h"
#include "feature_datatest/phonesocket.h"
#include "feature_datatest/qos99reqinfo.h"
#include "feature_gpdsdata/contextactivationparameters.h"
#include "feature_gpdsdata/contextmodificationparameters.h"
#include "feature_gpdsdata/gpdsdata.h"
#include "feature_gpdsdata/qualityofserviceparameters.h"
#include "feature_sim/zv_feature_sim.h"
#include "module/callcontrol.h"

#include <array>

namespace {

using Com::CClassFactory;

/// The classes that a client can create. zv_register enters them in the registry.
constinit std::array g_objectMap{
    CClassFactory::For<CQos99ReqInfo>(CLSID_Qos99ReqInfo),
    CClassFactory::For<CPhoneSocket>(CLSID_PhoneSocket),
    CClassFactory::For<CCircuitSwitchedData>(CLSID_CircuitSwitchedData),
    CClassFactory::For<CGprsData>(CLSID_GprsData),
    CClassFactory::For<CQualityOfServiceParameters>(CLSID_QualityOfServiceParameters),
    CClassFactory::For<CContextModificationParameters>(CLSID_ContextModificationParameters),
    CClassFactory::For<CContextActivationParameters>(CLSID_ContextActivationParameters),
    CClassFactory::For<CGpdsData>(CLSID_GpdsData),
    CClassFactory::For<CDataTest>(CLSID_DataTest),
    CClassFactory::For<CSim>(CLSID_Sim),
    CClassFactory::For<CCallControl>(CLSID_CallControl),
};

} // namespace

const GUID& Com::TypeLibraryId() noexcept
{
    return LIBID_ZvCallControlLib;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, void* /*reserved*/)
{
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID id, REFIID iid, void** object)
{
    return CClassFactory::Find(g_objectMap, id, iid, object);
}

STDAPI DllCanUnloadNow()
{
    return Com::IsModuleLocked() ? S_FALSE : S_OK;
}
