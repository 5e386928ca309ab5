#include "calls/calltest.h"

namespace {

using testing::ElementsAre;

class CallTimes : public CCallTestBase
{
protected:
    static std::vector<std::pair<long, long>> Timers(const Com::CPtr<ICallTimes>& times)
    {
        std::vector<std::pair<long, long>> timers;
        Com::CPtr<IUnknown> unknown;
        EXPECT_OK(times->get__NewEnum(unknown.Put()));
        const auto enumerator = unknown.As<IEnumVARIANT>();
        for (Com::CVariant item; enumerator->Next(1, &item, nullptr) == S_OK; VariantClear(&item)) {
            const auto timer = Com::CPtr<IDispatch>(item.pdispVal).As<ICallTime>();
            long id = 0;
            long time = 0;
            EXPECT_OK(timer->get_TimerId(&id));
            EXPECT_OK(timer->get_Time(&time));
            timers.emplace_back(id, time);
        }
        return timers;
    }
};

TEST_F(CallTimes, TheTimersComeInTheOrderGivenAndOthersAreSkipped)
{
    phone.Expect(kCallServer, "2B 02 00 01 01 00 00")
        .Reply("2C 00*5 03 | 17 08 05 00 00 00 01 2C | 32 00*35 | 29 08 07 00 FF FF FF FF");
    Com::CPtr<ICallTimes> times;
    ASSERT_OK(callTest4->GetCallTimes(2, 1, times.Put()));
    EXPECT_THAT(Timers(times), ElementsAre(std::pair{5L, 300L}, std::pair{7L, -1L}));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(5000));

    long count = 0;
    EXPECT_OK(times->get_Count(&count));
    EXPECT_EQ(count, 2);
    Com::CPtr<ICallTime> item;
    EXPECT_OK(times->get_Item(2, item.Put()));
    long id = 0;
    EXPECT_OK(item->get_TimerId(&id));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(item.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_ICallTime), S_OK);
    EXPECT_FAILS(item->get_Time(nullptr), 0x841C0101);
    EXPECT_EQ(times->get_Item(0, item.Put()), E_INVALIDARG);
    EXPECT_EQ(times->get_Item(3, item.Put()), E_FAIL);
    EXPECT_EQ(times->get_Item(1, nullptr), E_POINTER);
    EXPECT_EQ(times->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(times.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_ICallTimes), S_OK);
    EXPECT_EQ(times.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_ICallTime), S_FALSE);

    // None at all, and a selector cut to its low byte; a short response reads as zeros.
    phone.Expect(kCallServer, "2B FF 00 01 02 00 00").Reply("2C");
    ASSERT_OK(callTest4->GetCallTimes(0x1FF, 2, times.Put()));
    EXPECT_THAT(Timers(times), testing::IsEmpty());
}

TEST_F(CallTimes, FailuresSayWhatWasWrong)
{
    Com::CPtr<ICallTimes> times;
    EXPECT_FAILS(callTest4->GetCallTimes(1, 1, nullptr), 0x841C0101);
    EXPECT_FAILS(callTest4->GetCallTimes(1, 3, times.Put()), 0x841C01B5, "1 or 2");
    EXPECT_THAT(phone.GetRequests(), testing::IsEmpty());

    phone.Expect(kCallServer, "2B 01 00 01 01 00 00")
        .Reply("2C 00*5 02 | 17 08 05 00 00 00 01 2C | 18 08 00*6");
    EXPECT_FAILS(callTest4->GetCallTimes(1, 1, times.Put()), 0x841C01B8, "unknown kind");
    phone.Expect(kCallServer, "2B 01 00 01 01 00 00").Reply("F0 01 2B 00");
    EXPECT_FAILS(callTest4->GetCallTimes(1, 1, times.Put()), 0x841C01B6, "Request: ");
    EXPECT_FALSE(times);
}

} // namespace
