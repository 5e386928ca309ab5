#pragma once

// The requests of a call on the server that carries it. Each server has one set of them, picked when the
// call's type is known, so that the call classes do not ask for the type at every request.

#include "zv_common/communicationstream/orvcommunicationstream.h"
#include "zv_common/diagnostics/log.h"
#include "zv_common/zv_connectionclient.h"

#include <string>

class CActiveCall;

/// What a dial asks for. The number is without its leading plus; that is in the address type.
struct CDialRequest
{
    long type;
    std::wstring number;
    long addressType;
    BSTR destinationSubaddress;
    BSTR originSubaddress;
};

class ICallServer
{
public:
    /// Places the call and gives its call id byte once the phone has made it; a refusal throws, and then the
    /// phone has no call.
    virtual long Dial(const StreamPtr& stream, IDLogInterface* log, const CDialRequest& dial) const = 0;
    virtual void Answer(CActiveCall& call, Orv::Communication::CStream& stream) const = 0;
    virtual void Release(CActiveCall& call, Orv::Communication::CStream& stream, long cause) const = 0;
    virtual void SendDtmf(CActiveCall& call, Orv::Communication::CStream& stream, long pauseLength,
                          const std::wstring& digits) const = 0;
    /// Asks the phone to release a call that no object stands for. `callId` is the whole call id byte. The
    /// answer is not looked at. May throw.
    virtual void ReleaseAbandoned(Orv::Communication::CStream& stream, long callId) const = 0;

protected:
    ~ICallServer() = default;
};

/// The server of calls of `type`, or null when no server carries them.
const ICallServer* CallServerFor(long type) noexcept;

const ICallServer& CallServerRequests() noexcept;
const ICallServer& VipServerRequests() noexcept;
