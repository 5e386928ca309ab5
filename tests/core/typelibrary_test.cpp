// Scripts and other people's tools bind to the type library and the headers, not to our code: each member
// must keep its slot, its kind and its arguments. The tables below are written by hand, never derived from
// the IDL, so that a slip in either shows.

#include "com/text.h"
#include "support/loadeddll.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Members = std::vector<std::string>;

Members operator+(Members first, const Members& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Dual interfaces, their methods from slot 7 on: "get_" and "put_" for properties, "out" for output
// arguments.

const Members kCallControl = {"get_Sms(out ISms**)", "get_CallTest(out ICallTest2**)",
                              "get_DataTest(out IDataTest**)"};

const Members kCallTest2 = {
    "Dial(long, BSTR, BSTR, BSTR, out IActiveCall**)",
    "WaitForIncomingCall(out IActiveCall**)",
    "get_Timeout(out long*)",
    "put_Timeout(long)",
    "GetCallStatus(long, out long*)",
};
const Members kCallTest3 = kCallTest2 + Members{"SetSimlessMode(long)"};

const Members kGprsData = {
    "OpenConnection(BSTR, BSTR, BSTR, long, IQos99ReqInfo*)",
    "CloseConnection(long)",
    "ReserveNewPhoneSocket(long, long, out IPhoneSocket**)",
    "Ping(long, long, long, BSTR)",
    "Attach(long, out long*)",
    "Detach()",
    "get_OwnIpAddress(out BSTR*)",
    "get_LinkIdentifier(out long*)",
    "put_LinkIdentifier(long)",
    "CreateNewQos99ReqInfo(out IQos99ReqInfo**)",
};

// The socket's methods, in the order that all three versions keep around their differences.
const Members kSocketAddress = {"Connect(BSTR, long)", "Bind(BSTR, long)"};
const Members kSocketStrings = {"SetSocketOptionLingerTime(long, long)", "Close(long)",
                                "ReceiveString(long, out BSTR*)", "SendString(BSTR)"};
const Members kSocketFiles = {"ReceiveFile(BSTR, long)", "SendFile(BSTR)"};
const Members kSocketProperties = {"get_SocketDescriptor(out long*)", "get_LinkIdentifier(out long*)",
                                   "put_LinkIdentifier(long)"};

Members Properties(const std::vector<std::string>& names, const std::string& type = "long")
{
    Members members;
    for (const std::string& name : names) {
        members.push_back("get_" + name + "(out " + type + "*)");
        members.push_back("put_" + name + '(' + type + ')');
    }
    return members;
}

const Members kQos99 =
    Properties({"TrafficClass", "DeliveryOrder", "DeliveryOfErroneousSdus", "ResidualBer", "SduErrorRatio",
                "TrafficHandlingPriority", "TransferDelay", "MaximumSduSize", "MaximumBitRateForUplink",
                "MaximumBitRateForDownlink", "GuaranteedBitRateForUplink", "GuaranteedBitRateForDownlink"});
const std::string kQos = "IQualityOfServiceParameters*";
const std::string kCreateQos = "CreateQualityOfServiceParameters(out IQualityOfServiceParameters**)";

const std::map<std::string, Members> kDuals = {
    {"ICallControl", kCallControl},
    {"ICallControl2", kCallControl + Members{"get_Sim(out ISim**)"}},
    {"ISim", {"ReadImsi(out BSTR*)"}},
    {"ISms", {"SendSmsMessage(BSTR, BSTR, BSTR, long)", "DeleteSmsMessage(long)"}},
    {"ICallTest2", kCallTest2},
    {"ICallTest3", kCallTest3},
    {"ICallTest4", kCallTest3 + Members{"GetCallTimes(long, long, out ICallTimes**)"}},
    {"IActiveCall",
     {"AnswerCall()", "ReleaseCall()", "RejectIncomingCall()", "get_Id(out long*)", "get_Cause(out long*)",
      "get_Type(out long*)", "get_Status(out long*)", "WaitForAnswer()", "SendDtmf(long, BSTR)",
      "Hold(long)"}},
    {"ICallTimes",
     {"get_Count(out long*)", "get_Item(long, out ICallTime**)", "get__NewEnum(out IUnknown**)"}},
    {"ICallTime", {"get_TimerId(out long*)", "get_Time(out long*)"}},
    {"IDataTest",
     {"CreateNewGprsDataTest(out IGprsData**)", "GetGpdsData(out IGpdsData**)",
      "GetCircuitSwitchedData(out ICircuitSwitchedData**)"}},
    {"IGprsData", kGprsData},
    {"IGprsData2", kGprsData + Members{"ResetSockets()"}},
    {"ICircuitSwitchedData",
     {"OpenConnection(BSTR, BSTR, BSTR, long, BSTR)", "CloseConnection(long)",
      "ReserveNewPhoneSocket(long, long, out IPhoneSocket**)", "get_PeerIpAddress(out BSTR*)",
      "get_OwnIpAddress(out BSTR*)", "get_LinkIdentifier(out long*)", "put_LinkIdentifier(long)"}},
    {"IPhoneSocket", kSocketAddress + Members{"Listen(out IPhoneSocket**)"} + kSocketStrings + kSocketFiles +
                         kSocketProperties},
    {"IPhoneSocket2", kSocketAddress + Members{"Listen()", "Accept(out IPhoneSocket2**)"} + kSocketStrings +
                          kSocketFiles + kSocketProperties},
    {"IPhoneSocket3",
     kSocketAddress + Members{"Listen()", "Accept(out IPhoneSocket3**)"} + kSocketStrings +
         Members{"ReceiveFile(BSTR, long, long)", "SendFile(BSTR, long, long)"} + kSocketProperties +
         Members{"SetSocketOption(long, long, long)", "GetSocketOption(long, long, out long*)"}},
    {"IQos99ReqInfo", kQos99},
    {"IGpdsData",
     {"CreateContextIdentifier(out long*)", "ActivateContext(long, IContextActivationParameters*)",
      "CheckActivateContextParameters(IContextActivationParameters*)",
      "ModifyContext(long, IContextModificationParameters*)", "DeactivateContext(long)",
      "SendData(long, BSTR, SAFEARRAY(unsigned char)*)",
      "CreateContextActivationParameters(out IContextActivationParameters**)",
      "CreateContextModificationParameters(out IContextModificationParameters**)",
      "ContextIPAddress(long, out BSTR*)", "ContextStatus(long, out long*)", "AttachStatus(out long*)"}},
    {"IContextActivationParameters",
     Properties({"ContextType", "PrimaryContextIdentifier", "HeaderCompression", "DataCompression",
                 "IpAddressType"}) +
         Properties({"StaticIPAddress", "AccessPointName", "Username", "Password"}, "BSTR") +
         Properties({"ProtocolReleaseType", "PppMode", "PdpType", "Authentication"}) +
         Properties({"RequestedQos", "MinimumQos"}, kQos) + Members{kCreateQos}},
    {"IContextModificationParameters", Properties({"ProtocolReleaseType", "ContextType"}) +
                                           Properties({"RequestedQos"}, kQos) + Members{kCreateQos}},
    {"IQualityOfServiceParameters", kQos99 + Properties({"SourceDescriptor", "SignallingIndication"})},
};

// Event interfaces: each event with its dispatch id, by which the DLL fires it.
const std::map<std::string, Members> kEvents = {
    {"_ISimEvents", {}},
    {"_ISmsEvents", {"1 SmsMemoryFull()", "2 SmsMessageReceived(BSTR)", "3 SmsSendStatus(long)"}},
    {"_ICallTest2Events",
     {"1 IncomingCall(IActiveCall*)", "2 CallStatusChanged(long, long, long, long, long, long)",
      "3 DtmfStatusChanged(long, long)"}},
    {"_IActiveCallEvents", {}},
    {"_IDataTestEvents", {}},
    {"_IGprsDataEvents",
     {"1 OnNetworkStatus(long, long, long)", "2 OnPingStatus(long, long, long, long, long, long, long)",
      "3 OnPingReply(long, long, long, long, long)"}},
    {"_ICircuitSwitchedDataEvents",
     {"1 OnNetworkStatus(long, long, long)", "2 OnCallStatus(long, long, long, long, long, long)"}},
    {"_IPhoneSocketEvents",
     {"2 OnDataTransferStarted(long, long)", "3 OnDataReceived(long, long, long, double)",
      "4 OnDataSent(long, long, long, double)", "5 OnDataTransferCompleted(long, long, long, BSTR, long)",
      "6 OnFlowControl(long, long, long)"}},
    {"_IGpdsDataEvents", {"1 OnIndication(long, long, BSTR)"}},
};

void Check(HRESULT result)
{
    if (FAILED(result))
        throw std::runtime_error("A type library call failed");
}

std::string NameOf(ITypeInfo& info, MEMBERID member = MEMBERID_NIL)
{
    Com::CBstr name;
    Check(info.GetDocumentation(member, name.Put(), nullptr, nullptr, nullptr));
    return Com::ToAnsi(name.ToString());
}

Com::CPtr<ITypeInfo> Referenced(ITypeInfo& info, HREFTYPE type)
{
    Com::CPtr<ITypeInfo> result;
    Check(info.GetRefTypeInfo(type, result.Put()));
    return result;
}

std::string TypeName(ITypeInfo& info, const TYPEDESC& type)
{
    switch (type.vt) {
    case VT_PTR:
        return TypeName(info, *type.lptdesc) + '*';
    case VT_SAFEARRAY:
        return "SAFEARRAY(" + TypeName(info, *type.lptdesc) + ')';
    case VT_USERDEFINED:
        return NameOf(*Referenced(info, type.hreftype));
    case VT_I4:
        return "long";
    case VT_UI1:
        return "unsigned char";
    case VT_R8:
        return "double";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_UNKNOWN:
        return "IUnknown*";
    case VT_DISPATCH:
        return "IDispatch*";
    case VT_HRESULT:
        return "HRESULT";
    case VT_VOID:
        return "void";
    default:
        return "vt" + std::to_string(type.vt);
    }
}

struct CTypeAttributes
{
    void operator()(TYPEATTR* attributes) const { info->ReleaseTypeAttr(attributes); }
    ITypeInfo* info;
};

std::unique_ptr<TYPEATTR, CTypeAttributes> AttributesOf(ITypeInfo& info)
{
    TYPEATTR* attributes = nullptr;
    Check(info.GetTypeAttr(&attributes));
    return {attributes, CTypeAttributes{&info}};
}

/// One member as the tables write it, and where it is.
struct CMember
{
    std::string text;
    std::string result;
    std::size_t slot;
    MEMBERID id;
};

std::vector<CMember> MembersOf(ITypeInfo& info)
{
    std::vector<CMember> members;
    for (UINT index = 0; index < AttributesOf(info)->cFuncs; ++index) {
        FUNCDESC* function = nullptr;
        Check(info.GetFuncDesc(index, &function));
        const auto release = [&info](FUNCDESC* each) { info.ReleaseFuncDesc(each); };
        const std::unique_ptr<FUNCDESC, decltype(release)> owner(function, release);

        std::string text = function->invkind == INVOKE_PROPERTYGET      ? "get_"
                           : function->invkind == INVOKE_PROPERTYPUT    ? "put_"
                           : function->invkind == INVOKE_PROPERTYPUTREF ? "putref_"
                                                                        : "";
        text += NameOf(info, function->memid) + '(';
        for (SHORT parameter = 0; parameter < function->cParams; ++parameter) {
            const ELEMDESC& each = function->lprgelemdescParam[parameter];
            text += parameter == 0 ? "" : ", ";
            text += (each.paramdesc.wParamFlags & PARAMFLAG_FOUT) != 0 ? "out " : "";
            text += TypeName(info, each.tdesc);
        }
        members.push_back({text + ')', TypeName(info, function->elemdescFunc.tdesc),
                           static_cast<std::size_t>(function->oVft) / sizeof(void*), function->memid});
    }
    return members;
}

Com::CPtr<ITypeLib> LoadTypeLibrary()
{
    Com::CPtr<ITypeLib> library;
    Check(LoadTypeLibEx((StageDirectory() + L"zv_callcontrol.tlb").c_str(), REGKIND_NONE, library.Put()));
    return library;
}

void ExpectDual(ITypeInfo& dispatch, const Members& expected)
{
    EXPECT_NE(AttributesOf(dispatch)->wTypeFlags & TYPEFLAG_FDUAL, 0);

    // The vtable half of a dual interface.
    HREFTYPE half = 0;
    Check(dispatch.GetRefTypeOfImplType(-1, &half));
    const Com::CPtr<ITypeInfo> info = Referenced(dispatch, half);
    HREFTYPE base = 0;
    Check(info->GetRefTypeOfImplType(0, &base));
    EXPECT_EQ(NameOf(*Referenced(*info, base)), "IDispatch");

    Members actual;
    for (const CMember& member : MembersOf(*info)) {
        EXPECT_EQ(member.slot, 7 + actual.size()) << member.text;
        EXPECT_EQ(member.result, "HRESULT") << member.text;
        actual.push_back(member.text);
    }
    EXPECT_EQ(actual, expected);
}

void ExpectEvents(ITypeInfo& info, const Members& expected)
{
    EXPECT_EQ(AttributesOf(info)->wTypeFlags & TYPEFLAG_FDUAL, 0);
    Members actual;
    for (const CMember& member : MembersOf(info)) {
        EXPECT_EQ(member.result, "void") << member.text;
        actual.push_back(std::to_string(member.id) + ' ' + member.text);
    }
    EXPECT_EQ(actual, expected);
}

TEST(TypeLibrary, EveryInterfaceHasItsMembersInTheirSlots)
{
    const Com::CPtr<ITypeLib> library = LoadTypeLibrary();
    std::set<std::string> seen;
    for (UINT index = 0; index < library->GetTypeInfoCount(); ++index) {
        TYPEKIND kind{};
        Check(library->GetTypeInfoType(index, &kind));
        if (kind == TKIND_COCLASS)
            continue;
        Com::CPtr<ITypeInfo> info;
        Check(library->GetTypeInfo(index, info.Put()));
        const std::string name = NameOf(*info);
        SCOPED_TRACE(name);
        seen.insert(name);

        const bool dual = (AttributesOf(*info)->wTypeFlags & TYPEFLAG_FDUAL) != 0;
        if (kind == TKIND_DISPATCH && dual && kDuals.contains(name))
            ExpectDual(*info, kDuals.at(name));
        else if (kind == TKIND_DISPATCH && !dual && kEvents.contains(name))
            ExpectEvents(*info, kEvents.at(name));
        else
            ADD_FAILURE() << "An interface that no table describes";
    }
    for (const auto* table : {&kDuals, &kEvents}) {
        for (const auto& [name, members] : *table)
            EXPECT_TRUE(seen.contains(name)) << name << " is missing";
    }
}

TEST(TypeLibrary, ACollectionOffersItsEnumeratorForForEach)
{
    Com::CPtr<ITypeInfo> info;
    Check(LoadTypeLibrary()->GetTypeInfoOfGuid(IID_ICallTimes, info.Put()));
    auto* name = const_cast<wchar_t*>(L"_NewEnum");
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
    EXPECT_EQ(id, DISPID_NEWENUM);
}

/// The vtable slot of a virtual method, from the member pointer of the Itanium C++ ABI that MinGW follows.
template <class Method>
std::size_t SlotOf(Method method)
{
    static_assert(sizeof(method) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t address = 0;
    std::memcpy(&address, &method, sizeof(address));
    return (address - 1) / sizeof(void*);
}

// The host's interfaces. Their slots count from 0, IUnknown's three first; the casts fix the arguments too.
#define HOST_SLOT(interface, method, ...)                                                                    \
    {#interface "::" #method,                                                                                \
     SlotOf<HRESULT (STDMETHODCALLTYPE interface::*)(__VA_ARGS__)>(&interface::method)}

TEST(HostInterfaces, EachMethodIsInItsSlotWithItsArguments)
{
    const std::map<std::string, std::size_t> actual = {
        HOST_SLOT(ISubsystemAccess, GetSubsystem, REFGUID, IUnknown**),
        HOST_SLOT(ISetSubsystemAccess, SetSubsystemAccess, ISubsystemAccess*),
        HOST_SLOT(IProductSubsystem, GetDiagnosticLog, IUnknown**),
        HOST_SLOT(IConnectionSubsystem, GetConnection, IUnknown**),
        HOST_SLOT(IConnection, GetStreamConnection, IUnknown**),
        HOST_SLOT(IIndicationSubsystem, CreateIndicationManager, IUnknown**),
        HOST_SLOT(IIndicationManager, Unsubscribe),
        HOST_SLOT(IIndicationManager, Subscribe, LONG),
        // The product configuration, read as a chain of objects.
        HOST_SLOT(IProductConfiguration, GetStore, IConfigurationStore**),
        HOST_SLOT(IConfigurationStore, GetActiveProfile, IConfigurationProfile**),
        HOST_SLOT(IConfigurationProfile, GetSettings, IConfigurationSettings**),
        HOST_SLOT(IConfigurationSettings, GetBoolean, BSTR, VARIANT_BOOL*),
    };
    const std::map<std::string, std::size_t> expected = {
        {"ISubsystemAccess::GetSubsystem", 3},      {"ISetSubsystemAccess::SetSubsystemAccess", 3},
        {"IProductSubsystem::GetDiagnosticLog", 8}, {"IConnectionSubsystem::GetConnection", 7},
        {"IConnection::GetStreamConnection", 7},    {"IIndicationSubsystem::CreateIndicationManager", 10},
        {"IIndicationManager::Unsubscribe", 7},     {"IIndicationManager::Subscribe", 8},
        {"IProductConfiguration::GetStore", 9},     {"IConfigurationStore::GetActiveProfile", 7},
        {"IConfigurationProfile::GetSettings", 10}, {"IConfigurationSettings::GetBoolean", 10},
    };
    EXPECT_EQ(actual, expected);

    // The log's writer: the level and the constant 32 first. Its slots are ours to choose.
    using Text = const char*;
    static_assert(
        std::is_same_v<decltype(&IDiagnosticLogWriter::WriteMessage),
                       HRESULT (STDMETHODCALLTYPE IDiagnosticLogWriter::*)(LONG, LONG, Text, Text)>);
    static_assert(
        std::is_same_v<decltype(&IDiagnosticLogWriter::WriteErrorMessage),
                       HRESULT (STDMETHODCALLTYPE IDiagnosticLogWriter::*)(LONG, LONG, Text, HRESULT, Text)>);
    static_assert(
        std::is_same_v<decltype(&IDiagnosticLogWriter::WriteTraceMessage),
                       HRESULT (STDMETHODCALLTYPE IDiagnosticLogWriter::*)(LONG, LONG, Text, LONG, Text)>);
    static_assert(std::is_same_v<decltype(&IDiagnosticLogWriter::WriteMessage3),
                                 HRESULT (STDMETHODCALLTYPE IDiagnosticLogWriter::*)(
                                     LONG, LONG, Text, LONG, const BYTE*, LONG, Text)>);
}

TEST(LateBinding, ASetOfAnObjectPropertyReachesItsSetter)
{
    const CLoadedDll dll;
    const auto parameters =
        dll.Create<IContextActivationParameters>(CLSID_ContextActivationParameters, nullptr);
    Com::CPtr<IQualityOfServiceParameters> qos;
    ASSERT_EQ(parameters->CreateQualityOfServiceParameters(qos.Put()), S_OK);

    auto* name = const_cast<wchar_t*>(L"RequestedQos");
    DISPID id = 0;
    ASSERT_EQ(parameters->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    VARIANT value{};
    value.vt = VT_DISPATCH;
    value.pdispVal = qos.Get();
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS arguments{&value, &named, 1, 1};
    EXPECT_EQ(
        parameters->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &arguments, nullptr, nullptr, nullptr),
        S_OK);

    Com::CPtr<IQualityOfServiceParameters> stored;
    ASSERT_EQ(parameters->get_RequestedQos(stored.Put()), S_OK);
    EXPECT_EQ(stored.Get(), qos.Get());
}

} // namespace
