#include "com/variant.h"
#include "support/coretest.h"
#include "support/hang.h"
#include "zv_common/featureobject.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"

#include <thread>

// At global scope, like the features whose names the log shows.

/// Listens to two servers.
class CListener final : public Com::CObject<CProductApiFeature<CListener>>
{
public:
    void OnIndicationMsg(const VARIANT& message, long resource)
    {
        GuardedIndication("CListener::OnIndicationMsg", [&] { handler(BytesOf(message), resource); });
    }

    std::function<void(const Orv::Bytes&, long)> handler;

private:
    void InitializeFeature() override
    {
        m_sms.Subscribe(kSmsServer);
        m_vip.Subscribe(kVipServer);
    }

    void FinalRelease() noexcept override
    {
        CleanUp([] { throw std::logic_error("first step"); });
        m_sms.Unsubscribe();
        m_vip.Unsubscribe();
        Log("Unsubscribed");
    }

    CIndicationClientImpl m_sms{*this};
    CIndicationClientImpl m_vip{*this};
};

class CParticular final : public Com::CObject<CProductApiFeature<CParticular>>
{
public:
    static constexpr bool kReturnsInitializeFailure = true;

private:
    void InitializeFeature() override { GetDefaultStream(); }
    void FinalRelease() noexcept override { ReleaseAllStreams(); }
};

class CLight final : public Com::CObject<Com::CUntyped<_ISimEvents>, CProductApiFeatureLite<CLight>>
{};

namespace {

using Simulator::CHost;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;

class Feature : public CCoreTest
{
protected:
    void Refuse(std::string_view refused)
    {
        host.hook.Set([=](std::string_view call, auto) { return call == refused ? E_ACCESSDENIED : S_OK; });
    }
};
using Connection = Feature;
using Indications = Feature;
using Children = Feature;

TEST_F(Feature, LogsItsLifeUnderANumberOfItsClass)
{
    const auto unconnected = dll.Create<ISim>(CLSID_Sim, nullptr);
    Create<ICallControl>(CLSID_CallControl);
    Create<ISetSubsystemAccess>(CLSID_Sim)->SetSubsystemAccess(host.GetAccess());
    EXPECT_THAT(TakeLog(), ElementsAre("3 class CSim: Instance: 1, Constructing object class CSim",
                                       "3 class CSim: Instance: 1, Constructing object class CSim",
                                       "3 class CSim: > CConnectionClientImpl<class CSim>::ReleaseAllStreams",
                                       "3 class CSim: < CConnectionClientImpl<class CSim>::ReleaseAllStreams",
                                       "3 class CSim: Instance: 1, Destroying object class CSim"));
}

TEST_F(Feature, LogsTracesTrafficAndErrorsAtTheirLevels)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    TakeLog();
    sim->ReadImsi(nullptr);
    EXPECT_THAT(TakeLog(),
                ElementsAre("3 class CSim: > CSim::ReadImsi",
                            "1 class CSim: Instance: 0, Call control: ReadImsi was given no place to "
                            "put the IMSI. [841c0500]",
                            "3 class CSim: < CSim::ReadImsi"));

    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));
    EXPECT_THAT(
        TakeLog(),
        IsSupersetOf({"3 class CSim: > CConnectionClientImpl<class CSim>::InitDefaultStream",
                      "3 class CSim: > Orv::Communication::CStream::MsgIO",
                      "2 class CSim: Instance: 0, Message sent [out 00 00 10 09 00 05 00 01 01 1D 2D]",
                      "2 class CSim: Instance: 0, Message received [in 00 10 00 09 00 0F 01 00 01 "
                      "1E 2D 01 08 29 62 10 00 00 00 10 32]"}));
}

TEST_F(Feature, WorksSilentlyWhenTheHostGivesNoLog)
{
    for (const char* const refused : {"GetSubsystem", "GetDiagnosticLog"}) {
        Refuse(refused);
        const auto sim = Create<ISim>(CLSID_Sim);
        Refuse("");
        ExpectImsiRequest().Reply(kImsiResponse);
        EXPECT_OK(ReadImsi(sim));
        EXPECT_FAILS(sim->ReadImsi(nullptr), 0x841C0500);
    }
    EXPECT_THAT(TakeLog(), IsEmpty());

    const CHost withoutLog(CHost::kWithoutLog);
    EXPECT_FAILS(dll.Create<ISim>(CLSID_Sim, withoutLog.GetAccess())->ReadImsi(nullptr), 0x841C0500);
}

TEST_F(Feature, TakesANullAccessObjectButCannotWorkWithIt)
{
    const auto sim = dll.Create<ISim>(CLSID_Sim, nullptr);
    EXPECT_OK(sim.As<ISetSubsystemAccess>()->SetSubsystemAccess(nullptr));
    EXPECT_FAILS(ReadImsi(sim), 0x840E0005, "Feature framework: The object is not connected");
}

TEST_F(Feature, ReleasingItKeepsTheTextOfTheCallBefore)
{
    auto sim = Create<ISim>(CLSID_Sim);
    ExpectImsiRequest().Silence();
    const HRESULT result = ReadImsi(sim);
    FailTransportCall("VRDReleaseObjectID", 0x84001234);
    TakeCalls();
    sim.Reset();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(result, 0x84009004, "did not answer");
    EXPECT_THAT(TakeCalls(), ElementsAre("VRDReleaseObjectID", "VRDUnregister"));
}

TEST_F(Connection, OneStreamServesUntilTheConnectionIsSetUpAgain)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    UseHealthyPhone();
    host.FireConnectionEvent(CHost::kConnectionInitialized);
    EXPECT_EQ(host.log->Count("OnConnectionInitialized"), 0U);

    for (int connection = 0; connection < 2; ++connection) {
        for (const DISPID harmless : {2, 4, 5}) {
            EXPECT_OK(ReadImsi(sim));
            host.FireConnectionEvent(static_cast<CHost::EConnectionEvent>(harmless));
        }
        EXPECT_THAT(TakeCalls(), Contains("VRDRegister 9").Times(1));
        EXPECT_THAT(host.link->GetStreamNames(), ElementsAre(L"class CSim"));
        host.FireConnectionEvent(CHost::kConnectionInitialized);
        EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());
    }
    EXPECT_EQ(host.log->Count("CConnectionClientImpl<class CSim>::OnConnectionInitialized"), 2U);
}

TEST_F(Connection, AnEventLeavesARequestItsStreamButNotTheNext)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    const auto reconnect = [&](auto&&...) {
        std::thread firing([&] { host.FireConnectionEvent(CHost::kConnectionInitialized); });
        JoinWithin(firing, kPatienceMs, "a connection event fired during a request");
    };
    ExpectImsiRequest().Then(reconnect).Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));
    EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());

    // The same while the stream is still being made.
    host.link->hook.Set([&](std::string_view call, auto) {
        if (call == "VRDRegister")
            reconnect();
        return S_OK;
    });
    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));
    EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());
}

TEST_F(Connection, ARefusalFailsOneRequestAndTheNextTriesAgain)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    for (const char* const refused : {"GetSubsystem", "GetConnection", "GetStreamConnection"}) {
        Refuse(refused);
        EXPECT_EQ(ReadImsi(sim), E_ACCESSDENIED) << refused;
    }
    Refuse("");
    for (const char* const refused : {"VRDRegister", "VRDGetObjectID", "VRDEnableObjectIDFilter"}) {
        FailTransportCall(refused, 0x84001234);
        EXPECT_FAILS_WITH_TRANSPORT_TEXT(ReadImsi(sim), 0x84001234, refused);
        EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());
    }
    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));

    host.hasFaultyConnection = true;
    EXPECT_FAILS(ReadImsi(Create<ISim>(CLSID_Sim)), 0x840E0006, "IConnection");
    EXPECT_THAT(TakeLog(1), ElementsAre(HasSubstr("[840e0006]")));
}

TEST_F(Indications, EachArrivesOnceWithItsServerUntilTheObjectGoes)
{
    auto listener = CreateFeatureObject<CListener>(host.GetAccess());
    EXPECT_OK(listener->SetSubsystemAccess(host.GetAccess()));
    EXPECT_THAT(host.indications.GetSubscriptions(), ElementsAre(2, 177));

    Strings seen;
    listener->handler = [&](const Orv::Bytes& bytes, long resource) {
        seen.push_back(std::to_string(resource) + ": " + ToHex(Orv::Slice(bytes, 9)));
    };
    phone.Indicate(kVipServer, "0A 0B");
    phone.Indicate(kCallServer, "0C");
    phone.Indicate(kSmsServer, "0D");
    EXPECT_THAT(seen, ElementsAre("177: 0A 0B", "2: 0D"));

    listener.Reset();
    EXPECT_THAT(host.indications.GetSubscriptions(), IsEmpty());
    EXPECT_THAT(TakeLog(1), ElementsAre(HasSubstr("(first step). [840e0504]")));
}

TEST_F(Indications, OneThatDoesNotDecodeIsNoErrorButAnyOtherFailureIs)
{
    const auto listener = CreateFeatureObject<CListener>(host.GetAccess());
    listener->handler = [](auto&&...) { Orv::ServerApi::ThrowError(ZV_E_CODEC_READ_PAST_END, {"Probe"}); };
    phone.Indicate(kSmsServer, "01");
    EXPECT_EQ(host.log->Count("Probe: the message ends"), 1U);
    EXPECT_THAT(TakeLog(1), IsEmpty());

    host.indications.Deliver(kSmsServer, Com::CVariant(5));
    EXPECT_THAT(TakeLog(1), ElementsAre(HasSubstr("[840e03ec]")));
}

TEST_F(Indications, TheFinalReleaseWaitsForOneThatIsUnderWay)
{
    auto listener = CreateFeatureObject<CListener>(host.GetAccess());
    const Com::CEvent entered;
    const Com::CEvent releaseWaits;
    listener->handler = [&](auto&&...) {
        entered.Set();
        EXPECT_EQ(releaseWaits.Wait(kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(host.log->Count("Unsubscribed"), 0U);
    };
    host.Indicate(Simulator::Message(kSmsServer, {1}));
    ASSERT_EQ(entered.Wait(kPatienceMs), WAIT_OBJECT_0);

    // The receiver's gate waits without end for the indication to return.
    const auto patch = PATCH_IMPORT(Com::ThisModule(), WaitForSingleObject,
                                    [&, wait = &WaitForSingleObject](HANDLE handle, DWORD milliseconds) {
                                        if (milliseconds == INFINITE)
                                            releaseWaits.Set();
                                        return wait(handle, milliseconds);
                                    });
    listener.Reset();
    EXPECT_EQ(host.log->Count("Unsubscribed"), 1U);
    releaseWaits.Set();
    host.indications.Flush();
}

TEST_F(Indications, AHostWithoutThemFailsNeitherTheConnectingNorTheRelease)
{
    Refuse("CreateIndicationManager");
    EXPECT_OK(Com::Make<CListener>()->SetSubsystemAccess(host.GetAccess()));
    EXPECT_EQ(host.log->Count("Destroying object class CListener"), 1U);
}

Com::CVariant Array(VARTYPE type, std::vector<SAFEARRAYBOUND> bounds)
{
    Com::CVariant array;
    array.parray = SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data());
    array.vt = VT_ARRAY | type;
    return array;
}

/// Its first index is 5.
Com::CVariant VariantsOf(VARTYPE type, const Orv::Bytes& values)
{
    Com::CVariant array = Array(VT_VARIANT, {{static_cast<ULONG>(values.size()), 5}});
    for (auto* element = static_cast<VARIANT*>(array.parray->pvData); const BYTE value : values) {
        element->vt = type;
        element++->bVal = value;
    }
    return array;
}

TEST_F(Indications, BytesComeFromAnArrayOfBytesOrOfVariantsAndFromNothingElse)
{
    const Orv::Bytes message{1, 2, 0xFF};
    Com::CVariant bytes(message);
    VARIANT toArray{};
    toArray.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    toArray.pparray = &bytes.parray;
    VARIANT toVariant{};
    toVariant.vt = VT_BYREF | VT_VARIANT;
    toVariant.pvarVal = &bytes;

    const auto check = [&](const char* what, const VARIANT& variant, DWORD code, const Orv::Bytes& expected) {
        SCOPED_TRACE(what);
        Orv::Bytes found{9};
        const HRESULT result = ConvertVariantToVector(&variant, &found, &ownLog);
        EXPECT_TRUE(code == S_OK ? IsOk(result) : Fails(result, code));
        EXPECT_EQ(found, expected);
        EXPECT_EQ(TakeLog(1).size(), code == S_OK ? 0U : 1U);
    };
    check("bytes", bytes, S_OK, message);
    check("reference to the array", toArray, S_OK, message);
    check("reference to the variant", toVariant, S_OK, message);
    check("variants", VariantsOf(VT_UI1, message), S_OK, message);
    check("no bytes", Array(VT_UI1, {{0, 0}}), S_OK, {});
    check("no variants", VariantsOf(VT_UI1, {}), 0x840E0003, {});
    check("variants of words", VariantsOf(VT_I2, message), 0x840E03ED, {});
    check("empty", Com::CVariant(), 0x840E03EB, {9});
    check("number", Com::CVariant(5), 0x840E03EC, {9});
    check("words", Array(VT_I2, {{2, 0}}), 0x840E03ED, {9});
    check("table of bytes", Array(VT_UI1, {{2, 0}, {2, 0}}), 0x840E03EE, {9});
    check("table of variants", Array(VT_VARIANT, {{2, 0}, {2, 0}}), 0x840E03EE, {9});
}

TEST_F(Children, ANewOneIsTheCallersAlone)
{
    Com::CPtr<ISetSubsystemAccess> child;
    EXPECT_OK(CreateFeatureObject<CListener>(child.Put(), host.GetAccess()));
    EXPECT_EQ(host.log->Count("Constructing object class CListener"), 1U);
    child.Reset();
    EXPECT_EQ(host.log->Count("Destroying object class CListener"), 1U);

    TakeLog();
    EXPECT_OK(CreateFeatureObject<CListener>(child.Put(), nullptr));
    EXPECT_THAT(host.indications.GetSubscriptions(), IsEmpty());
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(Children, AFailureLeavesTheCacheEmpty)
{
    struct CUnbuildable final : Com::CObject<Com::CUntyped<_ISimEvents>>
    {
        CUnbuildable() { throw std::runtime_error("Unable to create thread"); }
    };
    Com::CPtr<_ISimEvents> out;
    Com::CPtr<_ISimEvents> cache;
    EXPECT_FAILS_WITHOUT_TEXT(GetFeatureObject<CUnbuildable>(out.Put(), cache, nullptr), E_OUTOFMEMORY);
    EXPECT_FAILS(GetFeatureObject<CLight>(out.Put(), cache, host.GetAccess()), 0x840E0007);
    EXPECT_FALSE(cache || out);

    Com::CPtr<ISetSubsystemAccess> particular;
    Com::CPtr<ISetSubsystemAccess> kept;
    FailTransportCall("VRDRegister", 0x84001234);
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(GetFeatureObject<CParticular>(particular.Put(), kept, host.GetAccess()),
                                     0x84001234);
    EXPECT_FALSE(kept || particular);
    EXPECT_OK(GetFeatureObject<CParticular>(particular.Put(), kept, host.GetAccess()));
    EXPECT_TRUE(kept && kept.Get() == particular.Get());
}

} // namespace
