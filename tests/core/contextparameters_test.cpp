#include "support/coretest.h"

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

/// The values that a number takes, and some around them that it refuses with `code`, bringing no text.
template <class I>
struct CNumberCase
{
    const char* name;
    HRESULT (STDMETHODCALLTYPE I::*get)(long*);
    HRESULT (STDMETHODCALLTYPE I::*put)(long);
    long initial;
    std::vector<long> accepted;
    std::vector<long> refused;
    DWORD code;
};

#define ZV_NUMBER(I, Name) #Name, &I::get_##Name, &I::put_##Name

/// Each value from new, then each value set and kept, each refusal leaving the last, and a getter with no
/// place for its value.
template <class I>
void CheckNumbers(I& object, const std::vector<CNumberCase<I>>& cases, DWORD nullCode)
{
    for (const CNumberCase<I>& each : cases) {
        SCOPED_TRACE(each.name);
        long value = 0x55;
        EXPECT_OK((object.*each.get)(&value));
        EXPECT_EQ(value, each.initial);
        for (const long accepted : each.accepted) {
            EXPECT_OK((object.*each.put)(accepted));
            EXPECT_OK((object.*each.get)(&value));
            EXPECT_EQ(value, accepted);
        }
        for (const long refused : each.refused)
            EXPECT_FAILS_WITHOUT_TEXT((object.*each.put)(refused), each.code) << refused;
        EXPECT_OK((object.*each.get)(&value));
        EXPECT_EQ(value, each.accepted.back());
        EXPECT_FAILS((object.*each.get)(nullptr), nullCode);
    }
}

class Parameters : public CCoreTest
{
protected:
    template <class I>
    Com::CPtr<I> New(REFCLSID id)
    {
        return dll.Create<I>(id, nullptr);
    }

    Com::CPtr<IContextActivationParameters> activation =
        New<IContextActivationParameters>(CLSID_ContextActivationParameters);
};

TEST_F(Parameters, ActivationNumbersAreCheckedAsSet)
{
    using I = IContextActivationParameters;
    CheckNumbers<I>(*activation,
                    {
                        {ZV_NUMBER(I, ContextType), -1, {0, 1, 2}, {3, -1}, 0x841C1503},
                        {ZV_NUMBER(I, PrimaryContextIdentifier), -1, {-5, 300}, {}, 0},
                        {ZV_NUMBER(I, HeaderCompression), -1, {0, 1, 255}, {2, -1, 256}, 0x841C1504},
                        {ZV_NUMBER(I, DataCompression), -1, {0, 255, 1}, {-1, 2}, 0x841C1505},
                        {ZV_NUMBER(I, IpAddressType), -1, {0, 1, -1}, {2, -2}, 0x841C1506},
                        {ZV_NUMBER(I, ProtocolReleaseType), -1, {2, -1, 0}, {3, -2}, 0x841C1502},
                        {ZV_NUMBER(I, PppMode), -1, {0, 2, 1}, {3, -1}, 0x841C1507},
                        {ZV_NUMBER(I, PdpType), -1, {0x01, 0x57, 0xFF, 0x21}, {0x20, 0, -1}, 0x841C1508},
                        {ZV_NUMBER(I, Authentication), -1, {1, -1, 0}, {2, -2}, 0x841C1509},
                    },
                    0x841C1500);
}

TEST_F(Parameters, ActivationTextsHaveTheirLengthsAndTheStaticAddressItsType)
{
    using I = IContextActivationParameters;
    const auto read = [&](HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
        Com::CBstr text;
        EXPECT_OK((activation.Get()->*get)(text.Put()));
        return text.Get() ? "[" + Com::ToAnsi(text.ToString()) + "]" : "null"s;
    };
    for (const auto get :
         {&I::get_StaticIPAddress, &I::get_AccessPointName, &I::get_Username, &I::get_Password})
        EXPECT_EQ(read(get), "null");

    const std::wstring longest(100, L'a');
    EXPECT_OK(activation->put_AccessPointName(Text(L"")));
    EXPECT_EQ(read(&I::get_AccessPointName), "[]");
    EXPECT_OK(activation->put_AccessPointName(Text(longest)));
    EXPECT_FAILS(activation->put_AccessPointName(Text(longest + L'a')), 0x841C1501);
    EXPECT_FAILS(activation->put_AccessPointName(nullptr), 0x841C1500);
    EXPECT_EQ(read(&I::get_AccessPointName), "[" + std::string(100, 'a') + "]");
    // The length counts the whole text, but what is kept ends at its first zero.
    EXPECT_OK(activation->put_AccessPointName(Text(std::wstring_view(L"ab\0cd", 5))));
    EXPECT_EQ(read(&I::get_AccessPointName), "[ab]");

    for (const auto put : {&I::put_Username, &I::put_Password}) {
        EXPECT_FAILS((activation.Get()->*put)(Text(L"")), 0x841C1501);
        EXPECT_FAILS((activation.Get()->*put)(Text(longest + L'a')), 0x841C1501);
        EXPECT_FAILS((activation.Get()->*put)(nullptr), 0x841C1500);
        EXPECT_OK((activation.Get()->*put)(Text(longest)));
    }
    EXPECT_FAILS(activation->get_Password(nullptr), 0x841C1500);

    // An address makes the type static; a dynamic type takes any address, and keeps the one it has.
    long type = 0;
    EXPECT_FAILS(activation->put_StaticIPAddress(Text(L"")), 0x841C1501);
    EXPECT_FAILS(activation->put_StaticIPAddress(nullptr), 0x841C1500);
    EXPECT_OK(activation->get_IpAddressType(&type));
    EXPECT_EQ(type, -1);
    EXPECT_OK(activation->put_StaticIPAddress(Text(L"10.0.0.1")));
    EXPECT_OK(activation->get_IpAddressType(&type));
    EXPECT_EQ(type, 0);
    EXPECT_OK(activation->put_IpAddressType(1));
    EXPECT_OK(activation->put_StaticIPAddress(Text(L"")));
    EXPECT_OK(activation->put_StaticIPAddress(nullptr));
    EXPECT_OK(activation->put_StaticIPAddress(Text(L"10.9.9.9")));
    EXPECT_EQ(read(&I::get_StaticIPAddress), "[10.0.0.1]");
}

TEST_F(Parameters, QosObjectsAreSharedAndMadeNew)
{
    const auto modification = New<IContextModificationParameters>(CLSID_ContextModificationParameters);
    Com::CPtr<IQualityOfServiceParameters> q;
    Com::CPtr<IQualityOfServiceParameters> r;
    EXPECT_OK(activation->CreateQualityOfServiceParameters(q.Put()));
    EXPECT_OK(modification->CreateQualityOfServiceParameters(r.Put()));
    EXPECT_NE(q.Get(), r.Get());
    EXPECT_FAILS(activation->CreateQualityOfServiceParameters(nullptr), 0x841C1500);
    EXPECT_FAILS(modification->CreateQualityOfServiceParameters(nullptr), 0x841C1401);

    // Nothing is stored until the client puts it.
    Com::CPtr<IQualityOfServiceParameters> got;
    EXPECT_OK(activation->get_RequestedQos(got.Put()));
    EXPECT_FALSE(got);
    EXPECT_OK(activation->get_MinimumQos(got.Put()));
    EXPECT_FALSE(got);
    EXPECT_OK(modification->get_RequestedQos(got.Put()));
    EXPECT_FALSE(got);

    EXPECT_FAILS(activation->put_RequestedQos(nullptr), 0x841C1500);
    EXPECT_FAILS(activation->put_MinimumQos(nullptr), 0x841C1500);
    EXPECT_FAILS(activation->get_MinimumQos(nullptr), 0x841C1500);
    EXPECT_FAILS(modification->put_RequestedQos(nullptr), 0x841C1520);
    EXPECT_FAILS(modification->get_RequestedQos(nullptr), 0x841C1520);

    EXPECT_OK(activation->put_RequestedQos(q.Get()));
    EXPECT_OK(q->put_TrafficClass(2));
    EXPECT_OK(activation->get_RequestedQos(got.Put()));
    EXPECT_EQ(got.Get(), q.Get());
    long trafficClass = 0;
    EXPECT_OK(got->get_TrafficClass(&trafficClass));
    EXPECT_EQ(trafficClass, 2);

    // A second object releases the first.
    const auto references = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    got.Reset();
    EXPECT_OK(modification->put_RequestedQos(q.Get()));
    const ULONG held = references(q.Get());
    EXPECT_OK(modification->put_RequestedQos(r.Get()));
    EXPECT_EQ(references(q.Get()), held - 1);

    const auto errors = activation.As<ISupportErrorInfo>();
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IQualityOfServiceParameters), S_OK);
    EXPECT_EQ(
        modification.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IQualityOfServiceParameters),
        S_FALSE);
    EXPECT_EQ(q.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IContextActivationParameters),
              S_FALSE);
}

TEST_F(Parameters, ModificationNumbersHaveCodesOfTheirOwn)
{
    using I = IContextModificationParameters;
    const auto modification = New<I>(CLSID_ContextModificationParameters);
    CheckNumbers<I>(*modification,
                    {
                        {ZV_NUMBER(I, ProtocolReleaseType), -1, {2, -1, 1}, {3, -2}, 0x841C1522},
                        {ZV_NUMBER(I, ContextType), -1, {0, 2}, {-1, 3}, 0x841C1503},
                    },
                    0x841C1500);
}

TEST_F(Parameters, QosValuesAreCheckedWithCodesOfTheirOwn)
{
    using I = IQualityOfServiceParameters;
    const auto qos = New<I>(CLSID_QualityOfServiceParameters);
    CheckNumbers<I>(*qos,
                    {
                        {ZV_NUMBER(I, TrafficClass), 0, {4, 255}, {5, -1}, 0x841CFF01},
                        {ZV_NUMBER(I, DeliveryOrder), 0, {2, 255}, {3}, 0x841CFF02},
                        {ZV_NUMBER(I, DeliveryOfErroneousSdus), 0, {3, 255}, {4}, 0x841CFF03},
                        {ZV_NUMBER(I, ResidualBer), 0, {0x16, 0xFF}, {0x17}, 0x841CFF04},
                        {ZV_NUMBER(I, SduErrorRatio), 0, {0x73, 0xFF}, {0x43}, 0x841CFF05},
                        {ZV_NUMBER(I, TrafficHandlingPriority), 0, {3, 255}, {4}, 0x841CFF06},
                        {ZV_NUMBER(I, TransferDelay), 0, {0, 65535, 4000}, {4001, -1}, 0x841CFF07},
                        {ZV_NUMBER(I, MaximumSduSize), 0, {1520}, {1521}, 0x841CFF07},
                        {ZV_NUMBER(I, MaximumBitRateForUplink), 0, {8640}, {8641}, 0x841CFF07},
                        {ZV_NUMBER(I, MaximumBitRateForDownlink), 0, {8640}, {8641}, 0x841CFF07},
                        {ZV_NUMBER(I, GuaranteedBitRateForUplink), 0, {8640}, {8641}, 0x841CFF07},
                        {ZV_NUMBER(I, GuaranteedBitRateForDownlink), 0, {1}, {8641}, 0x841CFF07},
                        {ZV_NUMBER(I, SourceDescriptor), -1, {0, 255, 1}, {2, -1}, 0x841CFF08},
                        {ZV_NUMBER(I, SignallingIndication), -1, {1, 255, 0}, {3, -1}, 0x841CFF09},
                    },
                    0x841CFF00);
}

#undef ZV_NUMBER

} // namespace
