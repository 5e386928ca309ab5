#include "links/linktest.h"

namespace {

using Getter = HRESULT (STDMETHODCALLTYPE IQos99ReqInfo::*)(long*);
using Setter = HRESULT (STDMETHODCALLTYPE IQos99ReqInfo::*)(long);

struct CProperty
{
    const char* name;
    Getter get;
    Setter put;
};

#define ZV_PROPERTY(Name) {#Name, &IQos99ReqInfo::get_##Name, &IQos99ReqInfo::put_##Name}

const CProperty kProperties[] = {
    ZV_PROPERTY(TrafficClass),
    ZV_PROPERTY(DeliveryOrder),
    ZV_PROPERTY(DeliveryOfErroneousSdus),
    ZV_PROPERTY(ResidualBer),
    ZV_PROPERTY(SduErrorRatio),
    ZV_PROPERTY(TrafficHandlingPriority),
    ZV_PROPERTY(TransferDelay),
    ZV_PROPERTY(MaximumSduSize),
    ZV_PROPERTY(MaximumBitRateForUplink),
    ZV_PROPERTY(MaximumBitRateForDownlink),
    ZV_PROPERTY(GuaranteedBitRateForUplink),
    ZV_PROPERTY(GuaranteedBitRateForDownlink),
};

#undef ZV_PROPERTY

class Qos99 : public CLinkTest
{
protected:
    long Value(const CProperty& property)
    {
        long value = -1;
        EXPECT_OK((qos.Get()->*property.get)(&value));
        return value;
    }

    Com::CPtr<IQos99ReqInfo> qos = dll.Create<IQos99ReqInfo>(CLSID_Qos99ReqInfo, nullptr);
};

TEST_F(Qos99, EachValueIsCheckedAsTheNetworkDefinesIt)
{
    // The values that a property takes, and the first ones around them that it refuses.
    const struct
    {
        std::size_t property;
        std::vector<long> accepted;
        std::vector<long> refused;
        DWORD code;
    } cases[] = {
        {0, {1, 4, 255}, {5, -1, 254}, 0x841C0401},
        {1, {2, 255}, {3}, 0x841C0402},
        {2, {3, 255}, {4}, 0x841C0403},
        {3, {0x12, 0x16, 0x43, 0x52, 0x53, 0x68, 0xFF}, {0x11, 0x17, 0x73}, 0x841C0404},
        {4, {0x11, 0x16, 0x73, 0xFF}, {0x10, 0x17, 0x43}, 0x841C0405},
        {5, {3, 255}, {4}, 0x841C0406},
        {6, {1, 4000, 65535}, {4001, -5, 65534}, 0x841C0407},
        {7, {1520, 65535}, {1521}, 0x841C0407},
        {8, {8640}, {8641}, 0x841C0407},
        {9, {8640}, {8641}, 0x841C0407},
        {10, {8640}, {8641}, 0x841C0407},
        {11, {1, 8640}, {8641, -1}, 0x841C0407},
    };
    for (const auto& each : cases) {
        const CProperty& property = kProperties[each.property];
        SCOPED_TRACE(property.name);
        EXPECT_EQ(Value(property), 0);
        for (const long value : each.accepted) {
            EXPECT_OK((qos.Get()->*property.put)(value));
            EXPECT_EQ(Value(property), value);
        }
        // A refusal keeps the last value, and brings no text of its own.
        for (const long value : each.refused)
            EXPECT_FAILS_WITHOUT_TEXT((qos.Get()->*property.put)(value), each.code);
        EXPECT_EQ(Value(property), each.accepted.back());
        EXPECT_OK((qos.Get()->*property.put)(0));
        EXPECT_FAILS((qos.Get()->*property.get)(nullptr), 0x841C0400, "no place to put its value");
    }
}

} // namespace
