// The call server's call timers. Their messages have no generated classes, so their bytes are written and
// read here.

#include "feature_calltest2/calltest2.h"
#include "feature_calltest2/calltime.h"
#include "texts/calltest_codes.h"
#include "zv_common/communicationstream/bytemessage.h"

namespace {

constexpr std::uint8_t kCallServerResource = 1;
constexpr std::uint8_t kTimesRequest = 0x2B;
constexpr std::uint8_t kTimesResponse = 0x2C;
constexpr DWORD kTimesTimeOut = 5000;

constexpr std::size_t kMessageId = 9;
constexpr std::size_t kCount = 15;
constexpr std::size_t kFirstSubBlock = 16;

constexpr std::uint8_t kTimer = 0x17;
constexpr std::uint8_t kOtherTimer = 0x29;
constexpr std::uint8_t kSkipped = 0x32;
constexpr std::size_t kTimerSize = 8;
constexpr std::size_t kSkippedSize = 36;

} // namespace

STDMETHODIMP CCallTest2::GetCallTimes(long selector, long timerType, ICallTimes** times)
{
    return Guarded("CCallTest2::GetCallTimes", [&] {
        Orv::ThrowUnhandledIfFalse(times != nullptr, ZV_E_CALL_BAD_ARGUMENT);
        if (timerType != 1 && timerType != 2)
            return ReportError(ZV_E_CALL_TIMER_TYPE);

        Orv::Communication::CXasMessage request(GetLogInterface(), kCallServerResource, kTimesRequest,
                                                {static_cast<std::uint8_t>(selector), 0x00, 0x01,
                                                 static_cast<std::uint8_t>(timerType), 0x00, 0x00});
        Orv::Communication::CXasMessage response(GetLogInterface(), kCallServerResource, kTimesResponse);
        const StreamPtr stream = GetDefaultStream();
        // It stays so for the object's later requests.
        Orv::ThrowIfFailed(stream->SetTimeOut(Orv::Communication::kReceiveTimeOut, kTimesTimeOut));
        Orv::ThrowIfFailed(stream->MsgIO(request, response));
        if (response.ByteAt(kMessageId) != kTimesResponse)
            return ReportRefusal(ZV_E_CALL_TIMES_REFUSED, request, response);

        const auto collection = Com::Make<CCallTimes>();
        collection->Clear();
        // A short response reads as zeros.
        std::size_t offset = kFirstSubBlock;
        for (unsigned left = response.ByteAt(kCount); left > 0; --left) {
            const std::uint8_t id = response.ByteAt(offset);
            if (id == kSkipped) {
                offset += kSkippedSize;
                continue;
            }
            if (id != kTimer && id != kOtherTimer)
                return ReportError(ZV_E_CALL_TIMES_UNKNOWN);

            constexpr std::size_t kTimerId = 2;
            constexpr std::size_t kTime = 4;
            std::uint32_t time = 0;
            for (std::size_t i = 0; i < sizeof time; ++i)
                time = (time << 8U) | response.ByteAt(offset + kTime + i);
            const auto timer = Com::Make<CCallTime>();
            timer->SetValues(response.ByteAt(offset + kTimerId), static_cast<long>(time));
            collection->Add(timer.Get());
            offset += kTimerSize;
        }
        *times = Com::CPtr<ICallTimes>(collection).Detach();
        return S_OK;
    });
}
