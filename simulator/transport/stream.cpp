#include "simulator/transport/stream.h"

#include "com/errorinfo.h"
#include "simulator/transport/plain.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Simulator {
namespace {

constexpr auto kTimedOut = static_cast<HRESULT>(0x84009004);
constexpr std::size_t kReceiverObject = 6;

// A filter is tests of four words each, with a joining word between one and the next.
constexpr DWORD kOffset = 0x10000001;
constexpr DWORD kValue = 0x10000002;
constexpr DWORD kAnd = 0x10000200;
constexpr DWORD kOr = 0x10000400;
constexpr std::size_t kTestStride = 5;

} // namespace

void SetTransportError(const std::wstring& description) noexcept
{
    if (!IsPlainTransport())
        Com::SetError(description);
}

bool CTransportStream::IsValidFilter(std::span<const DWORD> words) noexcept
{
    if ((words.size() + 1) % kTestStride != 0)
        return false;
    for (std::size_t i = 0; i < words.size(); i += kTestStride) {
        if (words[i] != kOffset || words[i + 2] != kValue ||
            (i > 0 && words[i - 1] != kAnd && words[i - 1] != kOr))
            return false;
    }
    return true;
}

bool CTransportStream::PassesFilter(std::span<const BYTE> message) const noexcept
{
    const std::vector<DWORD>& words = m_settings.filter;
    bool passes = true;
    for (std::size_t i = 0; m_settings.filterEnabled && i < words.size(); i += kTestStride) {
        const bool holds = words[i + 1] < message.size() && message[words[i + 1]] == words[i + 3];
        passes = i > 0 && words[i - 1] == kOr ? passes || holds : passes && holds;
    }
    return passes;
}

STDMETHODIMP_(void) CTransportStream::OnMessage(const BYTE* bytes, DWORD size)
{
    Callback callback = nullptr;
    void* context = nullptr;
    {
        const Orv::CScopedLock lock(m_lock);
        // A message too short to name its receiver is anybody's.
        if (m_settings.objectIdFilter && size > kReceiverObject &&
            bytes[kReceiverObject] != m_settings.objectId)
            return;
        m_queue.push_back({{bytes, bytes + size}, false});
        // The event is the DLL's, and open while it is set on the stream.
        if (m_settings.event)
            SetEvent(m_settings.event);
        callback = m_settings.callback;
        context = m_settings.context;
    }
    m_arrived.NotifyAll();
    if (callback)
        callback(size, 0, 0, 0, context);
}

STDMETHODIMP_(void) CTransportStream::OnSilence(BYTE object)
{
    const Orv::CScopedLock lock(m_lock);
    if (!m_settings.objectIdFilter || object == m_settings.objectId) {
        m_queue.push_back({{}, true});
        // A receive that waits for the event must get as far as the time-out. The event is open, as above.
        if (m_settings.event)
            SetEvent(m_settings.event);
        m_arrived.NotifyAll();
    }
}

HRESULT CTransportStream::Receive(BYTE*& buffer, DWORD& capacity, DWORD& length, DWORD timeOut)
{
    CArrival arrival{{}, true};
    const Orv::CScopedLock lock(m_lock);
    const bool arrived = m_arrived.Wait(m_lock, timeOut, [&] {
        m_lock.AssumeHeld();
        while (!m_queue.empty() && !m_queue.front().isSilence && !PassesFilter(m_queue.front().bytes))
            m_queue.pop_front();
        return !m_queue.empty();
    });
    if (arrived) {
        arrival = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (arrival.isSilence) {
        SetTransportError(L"Simulated transport: The phone did not answer in time.");
        return kTimedOut;
    }

    // The high word first.
    const std::array<DWORD, 2> timeStamp{0, m_settings.timeStamps ? GetTickCount() : 0};
    const auto size = static_cast<DWORD>(arrival.bytes.size());
    const DWORD needed = size + (m_settings.timeStamps ? DWORD{sizeof(timeStamp)} : 0);
    if (needed > capacity) {
        void* const grown = HeapReAlloc(GetProcessHeap(), 0, buffer, needed);
        if (!grown)
            return E_OUTOFMEMORY;
        buffer = static_cast<BYTE*>(grown);
        capacity = needed;
    }
    std::ranges::copy(arrival.bytes, buffer);
    std::memcpy(buffer + size, timeStamp.data(), needed - size);
    length = size;
    return S_OK;
}

void CTransportStream::ClearQueue()
{
    const Orv::CScopedLock lock(m_lock);
    m_queue.clear();
}

void CTransportStream::SetArrivalEvent(HANDLE event)
{
    const Orv::CScopedLock lock(m_lock);
    m_settings.event = event;
    // A silence that came before stands for a receive that times out, which a wait that starts now must
    // reach. The event is the DLL's, and open while it is set on the stream.
    if (event && std::ranges::count(m_queue, true, &CArrival::isSilence) > 0)
        SetEvent(event);
}

DWORD CTransportStream::CountQueue()
{
    const Orv::CScopedLock lock(m_lock);
    return static_cast<DWORD>(std::ranges::count(m_queue, false, &CArrival::isSilence));
}

} // namespace Simulator
