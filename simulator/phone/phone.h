#pragma once

#include "simulator/phone/message.h"

namespace Simulator {

/// What lies at the far end of the link.
class IPhone
{
public:
    /// Called on the thread that sends.
    virtual void OnMessage(Bytes message) = 0;

protected:
    ~IPhone() = default;
};

/// The phone's two ways to the PC. Any thread may use them.
class IPc
{
public:
    /// To the stream that the message's receiver object names.
    virtual void Send(const Bytes& message) = 0;
    /// To those who have subscribed to the message's server. They get it later, on a thread of the host.
    virtual void Indicate(Bytes message) = 0;

protected:
    ~IPc() = default;
};

} // namespace Simulator
