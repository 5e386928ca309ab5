#pragma once

#include "com/lock.h"
#include "com/object.h"
#include "simulator/phone/phone.h"

#include "idl/zv_simulator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Simulator {

/// Is told of a call before it is served, on the caller's thread. A failure becomes the call's result.
class CCallHook
{
public:
    using Function = std::function<HRESULT(std::string_view call, std::span<const DWORD> arguments)>;

    void Set(Function function)
    {
        m_function.Set(function ? std::make_shared<Function>(std::move(function)) : nullptr);
    }

    HRESULT operator()(std::string_view call, std::span<const DWORD> arguments = {}) const
    {
        const std::shared_ptr<const Function> function = m_function.Get();
        return function ? (*function)(call, arguments) : S_OK;
    }

private:
    Com::CLocked<std::shared_ptr<const Function>> m_function;
};

/// The cable between the transport's streams and a phone.
class CLink final : public Com::CObject<IPhoneLink>
{
public:
    STDMETHODIMP Plug(IPhoneLinkEnd* end, const wchar_t* name) override;
    STDMETHODIMP_(void) Unplug(IPhoneLinkEnd* end) override;
    STDMETHODIMP Send(const BYTE* bytes, DWORD size) override;
    STDMETHODIMP OnCall(const char* function, const DWORD* arguments, DWORD count) override;

    /// Without a phone, what is sent is lost.
    void Connect(IPhone* phone) noexcept { m_phone = phone; }

    void Deliver(const Bytes& message);
    /// See IPhoneLinkEnd::OnSilence.
    void DeliverSilence(Byte object);

    /// Of the streams that are registered now, oldest first.
    std::vector<std::wstring> GetStreamNames();

    /// Sees the transport's exports under their names, with their numeric arguments.
    CCallHook hook;

private:
    struct CEnd
    {
        IPhoneLinkEnd* end;
        std::wstring name;
    };

    std::atomic<IPhone*> m_phone = nullptr;
    /// Held during a delivery: the transport is unloaded as soon as its last stream has been unplugged.
    Com::CCriticalSection m_endsLock;
    std::vector<CEnd> m_ends GUARDED_BY(m_endsLock);
};

} // namespace Simulator
