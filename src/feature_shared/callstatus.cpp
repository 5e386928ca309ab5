#include "feature_shared/callstatus.h"

#include "feature_shared/statusindfixed.h"

namespace {

/// Where the cause type stands when the cause is the first optional sub-block.
constexpr std::size_t kCauseTypeOffset = 22;

template <class Indication>
std::optional<CCallStatus> ReadAs(Orv::ByteView message, IDLogInterface* log)
{
    Indication indication;
    if (!indication.TrySetData(message))
        return std::nullopt;

    Orv::Log(log, "Call status indication received: ");
    indication.SetData(message);
    CCallStatus status{indication.GetCallId(), indication.GetStatus().GetStatus(),
                       indication.GetMode().GetMode(), std::nullopt};
    if (indication.GetCauseCount() > 0) {
        const long type = Orv::At(message, kCauseTypeOffset);
        status.cause = CCallCause{type & 0xF, type >> 4, indication.GetCause(0).GetCause()};
    }
    return status;
}

} // namespace

std::optional<CCallStatus> ReadCallStatus(Orv::ByteView message, IDLogInterface* log)
{
    const std::optional<CCallStatus> status = ReadAs<CStatusIndFixed_000_000>(message, log);
    return status ? status : ReadAs<CStatusIndFixed_004_044>(message, log);
}
