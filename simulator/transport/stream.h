#pragma once

#include "com/lock.h"
#include "com/object.h"

#include "idl/zv_simulator.h"

#include <deque>
#include <span>
#include <string>
#include <vector>

namespace Simulator {

/// The error information of a failure, unless the transport is to be a plain one (see plain.h).
void SetTransportError(const std::wstring& description) noexcept;

/// One stream of the transport: the messages that have arrived for it. The phone's thread adds to them, and
/// the stream's owner takes them.
class CTransportStream final : public Com::CObject<IPhoneLinkEnd>
{
public:
    using Callback = void(WINAPI*)(DWORD, DWORD, DWORD, DWORD, void* context);

    struct CSettings
    {
        BYTE objectId = 0;
        bool objectIdFilter = false;
        std::vector<DWORD> filter;
        bool filterEnabled = false;
        bool timeStamps = false;
        HANDLE event = nullptr;
        Callback callback = nullptr;
        void* context = nullptr;
    };

    explicit CTransportStream(Com::CPtr<IPhoneLink> phoneLink) noexcept : link(std::move(phoneLink)) {}

    STDMETHODIMP_(void) OnMessage(const BYTE* bytes, DWORD size) override;
    STDMETHODIMP_(void) OnSilence(BYTE object) override;

    /// Drops the messages ahead of the first that passes the filter. `buffer` is a block of the process heap.
    HRESULT Receive(BYTE*& buffer, DWORD& capacity, DWORD& length, DWORD timeOut);
    void ClearQueue();
    DWORD CountQueue();
    /// The event to signal when a message arrives; null for none.
    void SetArrivalEvent(HANDLE event);

    template <class Use>
    auto WithSettings(Use use)
    {
        const Orv::CScopedLock lock(m_lock);
        return use(m_settings);
    }

    static bool IsValidFilter(std::span<const DWORD> words) noexcept;

    const Com::CPtr<IPhoneLink> link;

private:
    struct CArrival
    {
        std::vector<BYTE> bytes;
        bool isSilence;
    };

    bool PassesFilter(std::span<const BYTE> message) const noexcept REQUIRES(m_lock);

    Com::CCriticalSection m_lock; ///< Guards everything below.
    Com::CCondition m_arrived;
    CSettings m_settings GUARDED_BY(m_lock);
    std::deque<CArrival> m_queue GUARDED_BY(m_lock);
};

} // namespace Simulator
