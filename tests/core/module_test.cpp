#include "com/variant.h"
#include "support/coretest.h"
#include "support/hang.h"

#include <thread>

namespace {

using Module = CCoreTest;
using Root = CCoreTest;

struct CClass
{
    const char* name;
    const CLSID& id;
    std::vector<IID> duals; ///< The first stands for IDispatch.
    bool takesAccess;
    const IID* events;
};

const CClass kClasses[] = {
    {"Qos99ReqInfo", CLSID_Qos99ReqInfo, {IID_IQos99ReqInfo}, false, nullptr},
    {"CircuitSwitchedData",
     CLSID_CircuitSwitchedData,
     {IID_ICircuitSwitchedData},
     true,
     &DIID__ICircuitSwitchedDataEvents},
    {"GprsData", CLSID_GprsData, {IID_IGprsData, IID_IGprsData2}, true, &DIID__IGprsDataEvents},
    {"Qos", CLSID_QualityOfServiceParameters, {IID_IQualityOfServiceParameters}, false, nullptr},
    {"Modification",
     CLSID_ContextModificationParameters,
     {IID_IContextModificationParameters},
     false,
     nullptr},
    {"Activation", CLSID_ContextActivationParameters, {IID_IContextActivationParameters}, false, nullptr},
    {"GpdsData", CLSID_GpdsData, {IID_IGpdsData}, true, &DIID__IGpdsDataEvents},
    {"DataTest", CLSID_DataTest, {IID_IDataTest}, true, &DIID__IDataTestEvents},
    {"Sim", CLSID_Sim, {IID_ISim}, true, &DIID__ISimEvents},
    {"CallControl", CLSID_CallControl, {IID_ICallControl, IID_ICallControl2}, true, nullptr},
    {"PhoneSocket",
     CLSID_PhoneSocket,
     {IID_IPhoneSocket, IID_IPhoneSocket2, IID_IPhoneSocket3},
     true,
     &DIID__IPhoneSocketEvents},
};

Com::CPtr<IUnknown> Query(const Com::CPtr<IUnknown>& object, REFIID iid)
{
    Com::CPtr<IUnknown> result;
    const HRESULT code = object->QueryInterface(iid, result.PutVoid());
    EXPECT_EQ(code, result ? S_OK : E_NOINTERFACE);
    return result;
}

HRESULT Call(IDispatch& object, const wchar_t* name, VARIANT& result, EXCEPINFO* exception = nullptr)
{
    DISPID id = 0;
    auto* names = const_cast<wchar_t*>(name);
    DISPPARAMS none{};
    const HRESULT found = object.GetIDsOfNames(IID_NULL, &names, 1, 0, &id);
    return FAILED(found) ? found
                         : object.Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                         &result, exception, nullptr);
}

TEST_F(Module, EachClassHasItsInterfacesAndOneIdentity)
{
    for (const CClass& each : kClasses) {
        SCOPED_TRACE(each.name);
        EXPECT_TRUE(dll.CanUnloadNow());
        const auto object = dll.Create<IUnknown>(each.id, nullptr);
        EXPECT_FALSE(dll.CanUnloadNow());

        const auto errors = CLoadedDll::Query<ISupportErrorInfo>(object);
        for (const IID& dual : each.duals) {
            ASSERT_TRUE(Query(object, dual));
            EXPECT_EQ(Query(Query(object, dual), IID_IUnknown).Get(), object.Get());
            EXPECT_EQ(errors->InterfaceSupportsErrorInfo(dual), S_OK);
        }
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ISetSubsystemAccess), S_FALSE);
        EXPECT_EQ(Query(object, IID_IDispatch).Get(), Query(object, each.duals.front()).Get());
        EXPECT_EQ(static_cast<bool>(Query(object, IID_ISetSubsystemAccess)), each.takesAccess);
        EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

        const auto container = object.As<IConnectionPointContainer>();
        ASSERT_EQ(static_cast<bool>(container), each.events != nullptr);
        if (Com::CPtr<IConnectionPoint> point; container) {
            EXPECT_OK(container->FindConnectionPoint(*each.events, point.Put()));
        }
    }
}

TEST_F(Module, AFactoryIsSharedAndKeepsTheDllLoadedWhileHeldOrLocked)
{
    Com::CPtr<IClassFactory> first;
    Com::CPtr<IClassFactory> second;
    ASSERT_OK(dll.GetClassObject(CLSID_Sim, IID_IClassFactory, first.PutVoid()));
    ASSERT_OK(dll.GetClassObject(CLSID_Sim, IID_IClassFactory, second.PutVoid()));
    EXPECT_EQ(first.Get(), second.Get());
    second.Reset();
    EXPECT_FALSE(dll.CanUnloadNow());

    for (const bool lock : {true, false}) {
        ASSERT_OK(dll.GetClassObject(CLSID_Sim, IID_IClassFactory, first.PutVoid()));
        EXPECT_OK(first->LockServer(lock));
        first.Reset();
        EXPECT_EQ(dll.CanUnloadNow(), !lock);
    }
}

TEST_F(Module, ARefusedCreationGivesNullAndLeavesNothingAlive)
{
    void* out = this;
    const auto refuses = [&](HRESULT result, HRESULT code) {
        return std::exchange(out, this) == nullptr && result == code;
    };
    for (const CLSID& child : {CLSID_Sms, CLSID_CallTest2, CLSID_ActiveCall, CLSID_CallTime})
        EXPECT_TRUE(refuses(dll.GetClassObject(child, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE));
    EXPECT_TRUE(refuses(dll.GetClassObject(CLSID_Sim, IID_ISim, &out), E_NOINTERFACE));
    EXPECT_EQ(dll.GetClassObject(CLSID_Sim, IID_IClassFactory, nullptr), E_POINTER);

    Com::CPtr<IClassFactory> factory;
    ASSERT_OK(dll.GetClassObject(CLSID_Sim, IID_IClassFactory, factory.PutVoid()));
    EXPECT_TRUE(refuses(factory->CreateInstance(factory.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION));
    EXPECT_TRUE(refuses(factory->CreateInstance(nullptr, IID_ISms, &out), E_NOINTERFACE));
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISim, nullptr), E_POINTER);
    factory.Reset();
    EXPECT_TRUE(dll.CanUnloadNow());
}

TEST_F(Module, LateBindingCarriesResultsAndErrorTexts)
{
    const auto root = Create<ICallControl2>(CLSID_CallControl);
    Com::CVariant sim;
    EXPECT_EQ(Call(*root.As<IDispatch>(), L"Sim", sim), DISP_E_UNKNOWNNAME);
    ASSERT_OK(Call(*root, L"sim", sim));
    ASSERT_EQ(sim.vt, VT_DISPATCH);

    Com::CVariant imsi;
    ExpectImsiRequest().Reply(kImsiResponse);
    ASSERT_OK(Call(*sim.pdispVal, L"ReadImsi", imsi));
    EXPECT_EQ(Com::View(imsi.bstrVal), L"226010000000123");

    Com::CVariant nothing;
    EXCEPINFO exception{};
    ExpectImsiRequest().Reply("F0 17 00");
    EXPECT_EQ(Call(*sim.pdispVal, L"ReadImsi", nothing, &exception), DISP_E_EXCEPTION);
    Com::CBstr description;
    Com::CBstr source;
    *description.Put() = exception.bstrDescription;
    *source.Put() = exception.bstrSource;
    EXPECT_EQ(static_cast<DWORD>(exception.scode), 0x8403002E);
    EXPECT_THAT(description.ToString(), testing::HasSubstr(L"not authenticated"));
    EXPECT_THAT(source.ToString(), testing::EndsWith(L") : Error: "));
}

TEST_F(Module, WithoutItsTypeLibraryOnlyLateBindingFails)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    Com::CPtr<ITypeInfo> info;
    {
        const auto patch =
            PATCH_IMPORT(dll.Get(), LoadRegTypeLib, [](const auto&...) { return TYPE_E_LIBNOTREGISTERED; });
        Com::CVariant imsi;
        EXPECT_EQ(Call(*sim, L"ReadImsi", imsi), TYPE_E_LIBNOTREGISTERED);
        EXPECT_EQ(sim->GetTypeInfo(0, 0, info.Put()), TYPE_E_LIBNOTREGISTERED);
        ExpectImsiRequest().Reply(kImsiResponse);
        EXPECT_OK(ReadImsi(sim));
    }
    EXPECT_OK(sim->GetTypeInfo(0, 0, info.Put()));
    EXPECT_EQ(sim->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
}

TEST_F(Root, NeedsTheHostBeforeItLooksAtItsArgument)
{
    const auto root = dll.Create<ICallControl2>(CLSID_CallControl, nullptr);
    EXPECT_FAILS(root->get_Sim(nullptr), 0x840E0005, "SetSubsystemAccess");
    root->get_Sim(nullptr);

    ASSERT_EQ(root.As<ISetSubsystemAccess>()->SetSubsystemAccess(host.GetAccess()), S_OK);
    EXPECT_FAILS_WITHOUT_TEXT(root->get_Sim(nullptr), E_POINTER);
    EXPECT_THAT(TakeLog(), testing::IsEmpty());
}

TEST_F(Root, KeepsItsOwnChildWhichMayOutliveIt)
{
    auto root = Create<ICallControl2>(CLSID_CallControl);
    const ISim* const first = Get(root, &ICallControl2::get_Sim).Get();
    EXPECT_THAT(TakeLog(), testing::ElementsAre("3 class CSim: Instance: 0, Constructing object class CSim"));

    const auto sim = Get(root, &ICallControl2::get_Sim);
    EXPECT_EQ(sim.Get(), first);
    EXPECT_NE(Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_Sim).Get(), first);
    EXPECT_EQ(host.log->Count("Instance: 1, Destroying object"), 1U);

    root.Reset();
    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));
}

TEST_F(Root, MakesOneChildForTwoThreadsThatAskAtOnce)
{
    const auto root = Create<ICallControl2>(CLSID_CallControl);
    Com::CPtr<ISim> second;
    std::jthread rival;
    const Com::CEvent rivalArrived;

    // While the first child is being connected, the rival gets as far as the lock, or else right through.
    std::atomic<bool> started = false;
    const DWORD ownThread = GetCurrentThreadId();
    const auto patch = PATCH_IMPORT(dll.Get(), EnterCriticalSection, [&](CRITICAL_SECTION* section) {
        if (TryEnterCriticalSection(section))
            return;
        if (GetCurrentThreadId() != ownThread)
            rivalArrived.Set();
        EnterCriticalSection(section);
    });
    host.hook.Set([&](auto...) {
        if (!started.exchange(true)) {
            rival = std::jthread([&] {
                root->get_Sim(second.Put());
                rivalArrived.Set();
            });
            EXPECT_EQ(rivalArrived.Wait(kPatienceMs), WAIT_OBJECT_0);
        }
        return S_OK;
    });

    const auto first = Get(root, &ICallControl2::get_Sim);
    JoinWithin(rival, kPatienceMs, "the rival request");
    host.hook.Set(nullptr);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(host.log->Count("Constructing object"), 1U);
}

} // namespace
