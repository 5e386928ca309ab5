#include "faults/operations.h"

#include "com/text.h"
#include "support/fixture.h"
#include "support/hex.h"
#include "support/poll.h"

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

/// The object that `method` of `parent` gives out, which must be there: else "No " and `what` is thrown.
template <class Parent, class I, class Child>
Com::CPtr<Child> ChildOf(const Com::CPtr<Parent>& parent, HRESULT (STDMETHODCALLTYPE I::*method)(Child**),
                         const char* what)
{
    Com::CPtr<Child> child;
    if ((parent.Get()->*method)(child.Put()) != S_OK || !child)
        throw std::runtime_error(std::string("No ") + what);
    return child;
}

Com::CPtr<ICallControl2> RootOf(const CSetting& setting)
{
    return setting.dll.Create<ICallControl2>(CLSID_CallControl, setting.access);
}

Com::CPtr<IUnknown> MakeSim(const CSetting& setting)
{
    return ChildOf(RootOf(setting), &ICallControl2::get_Sim, "SIM object").As<IUnknown>();
}

template <class Events>
CEvents EventsOf(std::function<std::string(Simulator::IPc&, int)> indicate)
{
    return {[](const Com::CPtr<IUnknown>& object) -> std::shared_ptr<CEventQueue> {
                return std::make_shared<CEventRecorder<Events>>(object);
            },
            std::move(indicate)};
}

Com::CPtr<IUnknown> MakeSms(const CSetting& setting)
{
    return ChildOf(RootOf(setting), &ICallControl2::get_Sms, "SMS object").As<IUnknown>();
}

/// A received message whose text is one letter, by number: a deliver with only its common data.
std::string IndicateReceivedSms(Simulator::IPc& phone, int number)
{
    const char letter = static_cast<char>('A' + number % 26);
    phone.Indicate(Simulator::Message(
        Simulator::kSmsServer,
        FromHex("04 00 00 00 00 00 01 | 00 18 00 00 00 00*7 00 00 00 01 | 80 08 01 00 " +
                ToHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(letter)}) + " 00 00 00")));
    return std::string("2(\"") + letter + "\")";
}

Com::CPtr<IUnknown> MakeCallTest(const CSetting& setting)
{
    return ChildOf(RootOf(setting), &ICallControl2::get_CallTest, "call test object").As<IUnknown>();
}

/// The status of a call that is answered, of a call id by number.
std::string IndicateCallStatus(Simulator::IPc& phone, int number)
{
    const int id = 1 + number % 7;
    phone.Indicate(Simulator::Message(
        Simulator::kCallServer,
        FromHex("0F " + ToHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x80 + id)}) +
                " 02 0A 04 08 00 07 04 01 00 00")));
    return "2(" + std::to_string(id) + ", 8, 0, 0, -1, -1)";
}

Com::CPtr<IDataTest> DataTestOf(const CSetting& setting)
{
    return ChildOf(RootOf(setting), &ICallControl2::get_DataTest, "data test object");
}

Com::CPtr<IUnknown> MakeGprsData(const CSetting& setting)
{
    return ChildOf(DataTestOf(setting), &IDataTest::CreateNewGprsDataTest, "GPRS object").As<IUnknown>();
}

/// A network status of link 0, which every link object of the bearer takes as its own.
template <std::uint8_t kBearer>
std::string IndicateNetworkStatus(Simulator::IPc& phone, int number)
{
    const auto status = static_cast<std::uint8_t>(number % 100);
    phone.Indicate(Simulator::Message(
        Simulator::kSocketServer,
        FromHex("2A " + ToHex(std::vector<std::uint8_t>{kBearer, status}) + " 00 00 00 00 00 00 04 00")));
    return "1(0, " + std::to_string(status) + ", 0)";
}

Com::CPtr<IUnknown> MakeCircuitSwitchedData(const CSetting& setting)
{
    return ChildOf(DataTestOf(setting), &IDataTest::GetCircuitSwitchedData, "circuit-switched object")
        .As<IUnknown>();
}

/// Lets the phone open the link that `link` has asked for, now that the object knows the link's id and so
/// takes the link's indications as its own.
template <class Link>
HRESULT ListenToLink(const CSetting& setting, Link& link)
{
    long id = 0;
    const HRESULT result = link.get_LinkIdentifier(&id);
    if (SUCCEEDED(result))
        setting.phone.Listening(Simulator::CHealthyPhone::LinkName(static_cast<unsigned>(id)));
    return result;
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
HRESULT OpenGprs(const CSetting& setting, const Com::CPtr<IGprsData>& gprs)
{
    try {
        CEventRecorder<_IGprsDataEvents> events(gprs);
        Com::CPtr<IQos99ReqInfo> qos;
        HRESULT result = gprs->CreateNewQos99ReqInfo(qos.Put());
        if (SUCCEEDED(result))
            result = gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0, qos.Get());
        if (SUCCEEDED(result))
            result = ListenToLink(setting, *gprs);
        return AwaitOpening(events, result);
    } catch (const std::runtime_error&) {
        // The events could not be advised.
        return E_OUTOFMEMORY;
    }
}

Com::CPtr<IUnknown> MakeOpenGprsData(const CSetting& setting)
{
    Com::CPtr<IUnknown> gprs = MakeGprsData(setting);
    if (const HRESULT result = OpenGprs(setting, As<IGprsData>(gprs.Get())); result != S_OK)
        throw std::runtime_error("The GPRS link does not open: " + std::to_string(result));
    return gprs;
}

Com::CPtr<IUnknown> MakeGpdsData(const CSetting& setting)
{
    return ChildOf(DataTestOf(setting), &IDataTest::GetGpdsData, "GPDS object").As<IUnknown>();
}

/// The modification of a context, by number.
std::string IndicateContextModified(Simulator::IPc& phone, int number)
{
    const auto id = static_cast<std::uint8_t>(number % 11);
    phone.Indicate(Simulator::Message(Simulator::kGpdsServer,
                                      FromHex("2C " + ToHex(std::vector<std::uint8_t>{id}) + " 00")));
    return "1(44, " + std::to_string(id) + ", \"GPDS Context modify indication received\")";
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

COutcome SendSms(const CSetting& /*setting*/, IUnknown* sms)
{
    const HRESULT result = As<ISms>(sms)->SendSmsMessage(Text(L"hi"), Text(L"+123"), Text(L"+1234"), 0);
    return {result, result == S_OK};
}

/// The healthy phone answers a call a second after it is made.
constexpr long kAnsweredStatus = 8;
constexpr HRESULT kCallTimedOut = static_cast<HRESULT>(0x841C010C);

COutcome DialWaitAndRelease(const CSetting& setting, IUnknown* callTest)
{
    Com::CPtr<IActiveCall> call;
    COutcome outcome{As<ICallTest3>(callTest)->Dial(1, Text(L"+4912345"), Text(L""), Text(L""), call.Put())};
    if (FAILED(outcome.result))
        return outcome;
    if (!call)
        return {E_POINTER};
    // The call's object hears the answer from its making on, and knows its call from then.
    if (long id = 0; call->get_Id(&id) == S_OK)
        setting.phone.Listening(Simulator::CHealthyPhone::CallName(static_cast<unsigned>(id)));
    // An answer that comes before the wait begins does not end it, by design, and the hurried phone answers
    // in a few milliseconds. So the row, as a script would, waits only for a call that is not answered yet;
    // a wait that then times out on a call that is answered met the answer in the moment before it began.
    long status = -1;
    if (call->get_Status(&status) != S_OK || status != kAnsweredStatus) {
        const ULONGLONG waited = GetTickCount64();
        outcome.result = call->WaitForAnswer();
        const auto answered = [&] { return call->get_Status(&status) == S_OK && status == kAnsweredStatus; };
        if (outcome.result == kCallTimedOut && answered()) {
            outcome.result = S_OK;
        } else if (outcome.result == kCallTimedOut) {
            // Tells an answer that came late, as it may on a busy machine, from one that was lost.
            const ULONGLONG timedOut = GetTickCount64();
            // Within the watchdog's bound of a whole row.
            constexpr DWORD kLookAgainMs = 15000;
            const bool late = Poll(kLookAgainMs, answered);
            outcome.note =
                "the wait timed out after " + std::to_string(timedOut - waited) + " ms, and " +
                (late ? "the answer came " + std::to_string(GetTickCount64() - timedOut) + " ms later"
                      : "no answer came in the " + std::to_string(kLookAgainMs) + " ms after");
        }
    }
    // A call that is not answered is still released, and a release that failed is asked for again, so that
    // no call is left on the phone: it has only seven.
    const HRESULT released = call->ReleaseCall();
    if (FAILED(released))
        call->ReleaseCall();
    outcome.AndFinally(released);
    outcome.whole = outcome.result == S_OK;
    return outcome;
}

/// The first failure of `steps`, or S_OK.
HRESULT Chain(std::initializer_list<std::function<HRESULT()>> steps)
{
    for (const auto& step : steps) {
        if (const HRESULT result = step(); FAILED(result))
            return result;
    }
    return S_OK;
}

/// Opens the link, pings the phone's peer and closes the link, which then is closed whatever failed. The
/// link opens later, with an event that a hostile phone may spoil: the row does not wait for it.
COutcome OpenPingAndClose(const CSetting& setting, IUnknown* object)
{
    const auto gprs = As<IGprsData>(object);
    Com::CPtr<IQos99ReqInfo> qos;
    COutcome outcome{Chain({
        [&] { return gprs->CreateNewQos99ReqInfo(qos.Put()); },
        [&] { return gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0, qos.Get()); },
        [&] { return ListenToLink(setting, *gprs); },
        [&] { return gprs->Ping(1, 32, 1000, Text(L"10.0.0.1")); },
    })};
    outcome.AndFinally(gprs->CloseConnection(0));
    outcome.whole = outcome.result == S_OK;
    return outcome;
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
    outcome.AndFinally(socket->Close(0));
    outcome.whole = outcome.result == S_OK && text.Get() && text.ToString() == L"hello";
    return outcome;
}

/// A context without PPP, with a dynamic address that the healthy phone gives as 10.0.0.2, activated,
/// asked for its address and deactivated, which frees its id whatever failed.
COutcome ActivateAndDeactivate(const CSetting& /*setting*/, IUnknown* object)
{
    const auto gpds = As<IGpdsData>(object);
    long id = -1;
    Com::CPtr<IContextActivationParameters> parameters;
    Com::CPtr<IQualityOfServiceParameters> requested;
    Com::CPtr<IQualityOfServiceParameters> minimum;
    COutcome outcome{gpds->CreateContextIdentifier(&id)};
    if (FAILED(outcome.result))
        return outcome;
    Com::CBstr address;
    outcome.result = Chain({
        [&] { return gpds->CreateContextActivationParameters(parameters.Put()); },
        [&] { return parameters->CreateQualityOfServiceParameters(requested.Put()); },
        [&] { return parameters->CreateQualityOfServiceParameters(minimum.Put()); },
        [&] { return parameters->put_RequestedQos(requested.Get()); },
        [&] { return parameters->put_MinimumQos(minimum.Get()); },
        [&] { return parameters->put_PppMode(2); },
        [&] { return parameters->put_PdpType(0x21); },
        [&] { return parameters->put_ContextType(0); },
        [&] { return parameters->put_AccessPointName(Text(L"internet")); },
        [&] { return parameters->put_DataCompression(0); },
        [&] { return parameters->put_HeaderCompression(0); },
        [&] { return parameters->put_IpAddressType(1); },
        [&] { return parameters->put_ProtocolReleaseType(0); },
        [&] { return parameters->put_Authentication(0); },
        [&] { return gpds->ActivateContext(id, parameters.Get()); },
        [&] { return gpds->ContextIPAddress(id, address.Put()); },
    });
    outcome.AndFinally(gpds->DeactivateContext(id));
    outcome.whole = outcome.result == S_OK && address.Get() && address.ToString() == L"10.0.0.2";
    return outcome;
}

/// The link opens later, with an event that a hostile phone may spoil: the row does not wait for it.
COutcome DialAndHangUp(const CSetting& setting, IUnknown* object)
{
    const auto circuit = As<ICircuitSwitchedData>(object);
    COutcome outcome{circuit->OpenConnection(Text(L"+3581234"), Text(L""), Text(L""), 0, Text(L"ATZ"))};
    if (SUCCEEDED(outcome.result))
        outcome.result = ListenToLink(setting, *circuit);
    outcome.AndFinally(circuit->CloseConnection(0));
    outcome.whole = outcome.result == S_OK;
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
    COutcome outcome{
        CreateObject({setting.dll, nullptr, setting.phone}, CLSID_QualityOfServiceParameters, qos)};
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
        {.name = "Sms.SendSmsMessage",
         .make = MakeSms,
         .run = SendSms,
         .events = EventsOf<_ISmsEvents>(IndicateReceivedSms)},
        {.name = "CallTest.Dial, ActiveCall.WaitForAnswer and ReleaseCall",
         .make = MakeCallTest,
         .run = DialWaitAndRelease,
         .events = EventsOf<_ICallTest2Events>(IndicateCallStatus)},
        {.name = "GprsData.OpenConnection, Ping and CloseConnection",
         .make = MakeGprsData,
         .run = OpenPingAndClose,
         .events = EventsOf<_IGprsDataEvents>(IndicateNetworkStatus<2>)},
        {.name = "PhoneSocket.Connect, SendString and ReceiveString",
         .make = MakeOpenGprsData,
         .run = ConnectSendAndReceive},
        {.name = "GpdsData.ActivateContext, ContextIPAddress and DeactivateContext",
         .make = MakeGpdsData,
         .run = ActivateAndDeactivate,
         .events = EventsOf<_IGpdsDataEvents>(IndicateContextModified)},
        {.name = "CircuitSwitchedData.OpenConnection and CloseConnection",
         .make = MakeCircuitSwitchedData,
         // No events: a network status must name the link, whose id the phone gives anew at each opening.
         .run = DialAndHangUp},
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
