#include "faults/operations.h"

#include "com/text.h"
#include "support/fixture.h"
#include "support/hex.h"

namespace {

/// As a host makes an object, with every step's result, and connects it when the setting has an access
/// object. `object` is set only when all have succeeded.
HRESULT CreateObject(const CSetting& setting, REFCLSID id, Com::CPtr<IUnknown>& object)
{
    Com::CPtr<IClassFactory> factory;
    Com::CPtr<IUnknown> created;
    HRESULT result = setting.dll.GetClassObject(id, IID_IClassFactory, factory.PutVoid());
    if (SUCCEEDED(result))
        result = factory->CreateInstance(nullptr, IID_IUnknown, created.PutVoid());
    if (SUCCEEDED(result) && setting.access)
        result = CLoadedDll::Query<ISetSubsystemAccess>(created)->SetSubsystemAccess(setting.access);
    if (SUCCEEDED(result))
        object = std::move(created);
    return result;
}

template <class I>
Com::CPtr<I> As(IUnknown* object)
{
    return CLoadedDll::Query<I>(Com::CPtr<IUnknown>(object));
}

Com::CPtr<IUnknown> MakeSim(const CSetting& setting)
{
    const auto root = setting.dll.Create<ICallControl2>(CLSID_CallControl, setting.access);
    Com::CPtr<ISim> sim;
    if (root->get_Sim(sim.Put()) != S_OK || !sim)
        throw std::runtime_error("No SIM object");
    return sim.As<IUnknown>();
}

Com::CPtr<IDataTest> DataTestOf(const CSetting& setting)
{
    const auto root = setting.dll.Create<ICallControl2>(CLSID_CallControl, setting.access);
    Com::CPtr<IDataTest> dataTest;
    if (root->get_DataTest(dataTest.Put()) != S_OK || !dataTest)
        throw std::runtime_error("No data test object");
    return dataTest;
}

Com::CPtr<IUnknown> MakeGprsData(const CSetting& setting)
{
    Com::CPtr<IGprsData> gprs;
    if (DataTestOf(setting)->CreateNewGprsDataTest(gprs.Put()) != S_OK || !gprs)
        throw std::runtime_error("No GPRS object");
    return gprs.As<IUnknown>();
}

/// Waits for the event of an opened link, when `opened` is S_OK.
template <class Events>
HRESULT AwaitOpening(CEventRecorder<Events>& events, HRESULT opened)
{
    if (FAILED(opened))
        return opened;
    for (CRecordedEvent event = events.NextEvent(); event.thread != 0; event = events.NextEvent()) {
        if (event.text.starts_with("1(") && event.text.ends_with(", 128, 0)"))
            return opened;
    }
    return E_ABORT;
}

/// The healthy phone's link to "internet", open: the event of its opening has come.
HRESULT OpenGprs(const Com::CPtr<IGprsData>& gprs)
{
    try {
        CEventRecorder<_IGprsDataEvents> events(gprs);
        Com::CPtr<IQos99ReqInfo> qos;
        HRESULT result = gprs->CreateNewQos99ReqInfo(qos.Put());
        if (SUCCEEDED(result))
            result = gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0, qos.Get());
        return AwaitOpening(events, result);
    } catch (const std::runtime_error&) {
        // The events could not be advised.
        return E_OUTOFMEMORY;
    }
}

Com::CPtr<IUnknown> MakeOpenGprsData(const CSetting& setting)
{
    Com::CPtr<IUnknown> gprs = MakeGprsData(setting);
    if (const HRESULT result = OpenGprs(As<IGprsData>(gprs.Get())); result != S_OK)
        throw std::runtime_error("The GPRS link does not open: " + std::to_string(result));
    return gprs;
}

template <class I>
std::function<Com::CPtr<IUnknown>(const CSetting&)> MakeValueObject(REFCLSID id)
{
    return
        [id](const CSetting& setting) { return setting.dll.Create<I>(id, nullptr).template As<IUnknown>(); };
}

/// Puts `value` through IDispatch, as a script would, and reads it back.
COutcome PutAndGetByName(IUnknown* object, const wchar_t* name, long value)
{
    const auto dispatch = As<IDispatch>(object);
    auto* nameText = const_cast<wchar_t*>(name);
    DISPID id = 0;
    COutcome outcome{dispatch->GetIDsOfNames(IID_NULL, &nameText, 1, LOCALE_USER_DEFAULT, &id)};
    if (FAILED(outcome.result))
        return outcome;

    Com::CVariant argument(value);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&argument, &named, 1, 1};
    outcome.result = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put, nullptr,
                                      nullptr, nullptr);
    if (FAILED(outcome.result))
        return outcome;

    Com::CVariant read;
    DISPPARAMS none{};
    outcome.result = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &read,
                                      nullptr, nullptr);
    outcome.whole = read.vt == VT_I4 && read.lVal == value;
    return outcome;
}

COutcome GetSim(const CSetting& setting, IUnknown* /*none*/)
{
    Com::CPtr<IUnknown> root;
    COutcome outcome{CreateObject(setting, CLSID_CallControl, root)};
    if (FAILED(outcome.result))
        return outcome;
    Com::CPtr<ISim> sim;
    outcome.result = As<ICallControl2>(root.Get())->get_Sim(sim.Put());
    outcome.whole = static_cast<bool>(sim);
    return outcome;
}

COutcome ReadImsi(const CSetting& /*setting*/, IUnknown* sim)
{
    Com::CBstr imsi;
    const HRESULT result = As<ISim>(sim)->ReadImsi(imsi.Put());
    return {result, imsi.Get() && imsi.ToString() == L"001010123456789"};
}

/// A socket of the open link, connected to the phone's echoing peer, that sends a text and gets it back.
COutcome ConnectSendAndReceive(const CSetting& /*setting*/, IUnknown* gprs)
{
    Com::CPtr<IPhoneSocket> socket;
    COutcome outcome{As<IGprsData>(gprs)->ReserveNewPhoneSocket(17, 4, socket.Put())};
    if (FAILED(outcome.result))
        return outcome;
    if (!socket)
        return {E_POINTER};
    Com::CBstr text;
    outcome.result = socket->Connect(Text(L"10.0.0.1"), 5001);
    if (SUCCEEDED(outcome.result))
        outcome.result = socket->SendString(Text(L"hello"));
    if (SUCCEEDED(outcome.result))
        outcome.result = socket->ReceiveString(5, text.Put());
    // The phone has 63 socket descriptors, which it gives out in turn: one left open would be shared later.
    const HRESULT closed = socket->Close(0);
    if (SUCCEEDED(outcome.result))
        outcome.result = closed;
    outcome.whole = outcome.result == S_OK && text.Get() && text.ToString() == L"hello";
    return outcome;
}

COutcome ReadImsiToNowhere(const CSetting& /*setting*/, IUnknown* sim)
{
    return {As<ISim>(sim)->ReadImsi(nullptr)};
}

COutcome PutTransferDelay(const CSetting& /*setting*/, IUnknown* object)
{
    const auto qos = As<IQualityOfServiceParameters>(object);
    long delay = 0;
    COutcome outcome{qos->put_TransferDelay(4000)};
    if (SUCCEEDED(outcome.result))
        outcome.result = qos->get_TransferDelay(&delay);
    outcome.whole = delay == 4000;
    return outcome;
}

COutcome PutWrongTrafficClass(const CSetting& /*setting*/, IUnknown* object)
{
    return {As<IQualityOfServiceParameters>(object)->put_TrafficClass(5)};
}

COutcome PutTrafficClassByName(const CSetting& /*setting*/, IUnknown* object)
{
    return PutAndGetByName(object, L"TrafficClass", 2);
}

COutcome PutAccessPointName(const CSetting& /*setting*/, IUnknown* object)
{
    const auto parameters = As<IContextActivationParameters>(object);
    Com::CBstr name;
    COutcome outcome{parameters->put_AccessPointName(Text(L"internet.example"))};
    if (SUCCEEDED(outcome.result))
        outcome.result = parameters->get_AccessPointName(name.Put());
    outcome.whole = name.Get() && name.ToString() == L"internet.example";
    return outcome;
}

COutcome CreateQos(const CSetting& /*setting*/, IUnknown* object)
{
    Com::CPtr<IQualityOfServiceParameters> qos;
    const HRESULT result =
        As<IContextActivationParameters>(object)->CreateQualityOfServiceParameters(qos.Put());
    return {result, static_cast<bool>(qos)};
}

COutcome PutRequestedQos(const CSetting& setting, IUnknown* object)
{
    Com::CPtr<IUnknown> qos;
    COutcome outcome{CreateObject({setting.dll, nullptr}, CLSID_QualityOfServiceParameters, qos)};
    if (FAILED(outcome.result))
        return outcome;
    const auto parameters = As<IContextModificationParameters>(object);
    Com::CPtr<IQualityOfServiceParameters> read;
    outcome.result = parameters->put_RequestedQos(As<IQualityOfServiceParameters>(qos.Get()).Get());
    if (SUCCEEDED(outcome.result))
        outcome.result = parameters->get_RequestedQos(read.Put());
    outcome.whole = read && read.As<IUnknown>().Get() == qos.Get();
    return outcome;
}

} // namespace

const std::vector<COperation>& Operations()
{
    using Qos = IQualityOfServiceParameters;
    using Activation = IContextActivationParameters;
    using Modification = IContextModificationParameters;
    static const std::vector<COperation> operations{
        {.name = "CallControl.get_Sim", .make = nullptr, .run = GetSim},
        {.name = "Sim.ReadImsi", .make = MakeSim, .run = ReadImsi},
        {.name = "Sim.ReadImsi without a place", .make = MakeSim, .run = ReadImsiToNowhere, .fails = true},
        // To come, once they hold (each was a row, and showed what it says):
        //  - Sms.SendSmsMessage: a failed allocation late in the send, or in the release after it, leaves a
        //    worker thread running, with an event; the soak too leaves a thread and handles now and then.
        //  - GprsData.OpenConnection, Ping and CloseConnection, and CircuitSwitchedData.OpenConnection and
        //    CloseConnection: the same under a failed allocation, and under a failed transport call, thread
        //    or event while the link's opening event is on its way.
        //  - CallTest.Dial with WaitForAnswer and ReleaseCall, and GpdsData.ActivateContext with
        //    ContextIPAddress and DeactivateContext: the same under a failed allocation; and the one phone's
        //    seven call ids and ten context ids run out when the soak's objects work at once.
        //  - Events: every object of a class gets the indications of all, and a send or a ping fires some of
        //    its own, which the soak takes as events out of order.
        {.name = "PhoneSocket.Connect, SendString and ReceiveString",
         .make = MakeOpenGprsData,
         .run = ConnectSendAndReceive},
        {.name = "QualityOfServiceParameters.TransferDelay",
         .make = MakeValueObject<Qos>(CLSID_QualityOfServiceParameters),
         .run = PutTransferDelay},
        {.name = "QualityOfServiceParameters.TrafficClass refused",
         .make = MakeValueObject<Qos>(CLSID_QualityOfServiceParameters),
         .run = PutWrongTrafficClass,
         .fails = true},
        {.name = "Qos99ReqInfo.TrafficClass through IDispatch",
         .make = MakeValueObject<IQos99ReqInfo>(CLSID_Qos99ReqInfo),
         .run = PutTrafficClassByName},
        {.name = "ContextActivationParameters.AccessPointName",
         .make = MakeValueObject<Activation>(CLSID_ContextActivationParameters),
         .run = PutAccessPointName},
        {.name = "ContextActivationParameters.CreateQualityOfServiceParameters",
         .make = MakeValueObject<Activation>(CLSID_ContextActivationParameters),
         .run = CreateQos},
        {.name = "ContextModificationParameters.RequestedQos",
         .make = MakeValueObject<Modification>(CLSID_ContextModificationParameters),
         .run = PutRequestedQos},
    };
    return operations;
}
