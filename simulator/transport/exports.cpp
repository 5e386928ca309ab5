// cmn_vrd.dll: a transport library whose cable is the simulated host's IPhoneLink.

#include "com/text.h"
#include "simulator/transport/stream.h"

#include <atomic>
#include <bitset>
#include <initializer_list>
#include <map>

namespace {

using Simulator::CTransportStream;
using Simulator::SetTransportError;
using Settings = CTransportStream::CSettings;
using StreamPtr = Com::CPtr<CTransportStream>;

/// Like a real one, the library's success is not S_OK.
constexpr HRESULT kOk = 0x04000000;

Com::CCriticalSection g_lock; ///< Guards the four below.
// Handles only count up, so the last entry belongs to the newest stream; VRDGetUTID relies on
// that.
std::map<DWORD, StreamPtr> g_streams;
DWORD g_lastHandle = 0;
std::bitset<256> g_objectIds{1}; ///< 0 is nobody's.
BYTE g_lastObjectId = 0;

// Atomic, since VRDGetUTID increments it without holding g_lock.
std::atomic<BYTE> g_lastTransactionId = 0;

StreamPtr FindStream(DWORD handle)
{
    // The lock covers the lookup only. The caller gets its own pointer and works on the stream
    // without g_lock.
    const Orv::CScopedLock lock(g_lock);
    const auto found = g_streams.find(handle);
    return found == g_streams.end() ? nullptr : found->second;
}

/// In turn, so that a late answer to a stream that is gone does not reach its successor. 0 when none is left.
BYTE TakeObjectId()
{
    const Orv::CScopedLock lock(g_lock);
    // Without this check the search below would never end once all the ids are taken.
    if (g_objectIds.all())
        return 0;
    // The BYTE wraps from 255 to 0, whose bit is always set, so the search goes on at 1.
    while (g_objectIds[g_lastObjectId])
        ++g_lastObjectId;
    g_objectIds[g_lastObjectId] = true;
    // The next search starts behind this id: after 1 is given out it begins at 2, even if 1 has
    // been released by then.
    return g_lastObjectId++;
}

void ReleaseObjectId(CTransportStream& stream)
{
    // Reading and clearing the id in one step means that a second release finds 0 and frees
    // nothing.
    const BYTE id =
        stream.WithSettings([](Settings& settings) { return std::exchange(settings.objectId, 0); });
    const Orv::CScopedLock lock(g_lock);
    // A real id becomes free. For id 0 the bit is set again, so it stays reserved.
    g_objectIds[id] = id == 0;
}

/// The frame of every export. `body` returns an HRESULT, or nothing.
template <class Body>
HRESULT Serve(const char* function, const StreamPtr& stream, std::span<const DWORD> arguments,
              Body body) noexcept
{
    try {
        // The link hears of each call before it takes effect and can make it fail, in which case
        // `body` does not run. An unknown handle arrives here as a null stream and gives E_HANDLE.
        HRESULT result =
            stream ? stream->link->OnCall(function, arguments.data(), static_cast<DWORD>(arguments.size()))
                   : E_HANDLE;
        if (FAILED(result))
            SetTransportError(L"Simulated transport: " + Com::ToWide(function) + L" failed.");
        else if constexpr (std::is_void_v<decltype(body(*stream))>)
            body(*stream);
        else
            result = body(*stream);
        // Whatever success code came back, the caller sees kOk; failures pass through unchanged.
        return FAILED(result) ? result : kOk;
    } catch (...) {
        // No exception may leave through the C interface, so each one ends as this code.
        return E_OUTOFMEMORY;
    }
}

template <class Body>
HRESULT Serve(const char* function, DWORD handle, std::initializer_list<DWORD> arguments, Body body) noexcept
{
    return Serve(function, FindStream(handle), std::span(arguments), body);
}

template <class Change>
HRESULT Configure(const char* function, DWORD handle, std::initializer_list<DWORD> arguments,
                  Change change) noexcept
{
    // WithSettings gets `change` itself, and since this lambda returns nothing, Serve reports
    // success once the change is made.
    return Serve(function, handle, arguments, [&](CTransportStream& stream) { stream.WithSettings(change); });
}

} // namespace

extern "C" {

HRESULT WINAPI VRDRegister(IUnknown* connection, DWORD* handle, const wchar_t* name, DWORD mode)
try {
    auto link = Com::CPtr<IUnknown>(connection).As<IPhoneLink>();
    if (!link) {
        SetTransportError(L"Simulated transport: The connection is not that of the simulated host.");
        return E_NOINTERFACE;
    }

    const auto created = Com::Make<CTransportStream>(std::move(link));
    return Serve(__func__, created, {&mode, 1}, [&](CTransportStream& stream) {
        const HRESULT result = stream.link->Plug(&stream, name);
        if (SUCCEEDED(result)) {
            const Orv::CScopedLock lock(g_lock);
            // The handle is written only after the link has accepted the plug; on failure
            // `*handle` keeps its old value.
            g_streams[*handle = ++g_lastHandle] = created;
        }
        return result;
    });
} catch (...) {
    return E_OUTOFMEMORY;
}

HRESULT WINAPI VRDUnregister(DWORD handle)
{
    // The stream goes even when the call is made to fail, since its owner cannot try again.
    const HRESULT result = Serve(__func__, handle, {}, [](CTransportStream&) {});
    // Looked up anew, because Serve keeps its own pointer to itself. An unknown handle skips the
    // cleanup and returns the E_HANDLE from above.
    if (const StreamPtr stream = FindStream(handle)) {
        // Unplugged first, so that the object id becomes free for others only after the link has
        // been told to let go of this stream.
        stream->link->Unplug(stream.Get());
        ReleaseObjectId(*stream);
        // Declared after `stream`, the lock is released before that pointer is, so the pointer's
        // release does not run under g_lock.
        const Orv::CScopedLock lock(g_lock);
        g_streams.erase(handle);
    }
    return result;
}

HRESULT WINAPI VRDSend(DWORD handle, const BYTE* bytes, DWORD size, DWORD type, DWORD mode, DWORD timeOut,
                       void*, void*, void*, DWORD* /*context*/)
{
    return Serve(__func__, handle, {type, mode, timeOut},
                 [&](CTransportStream& stream) { return stream.link->Send(bytes, size); });
}

HRESULT WINAPI VRDCancelSend(DWORD handle, DWORD value)
{
    // No send is ever pending.
    return Serve(__func__, handle, {value}, [](CTransportStream&) {});
}

HRESULT WINAPI VRDReceive(DWORD handle, BYTE** buffer, DWORD* capacity, DWORD* length, DWORD*, DWORD*,
                          DWORD timeOut, HANDLE event, void*, void*)
{
    // Without a buffer the call does not receive: it only registers the event for arrivals.
    if (!buffer)
        return Serve(__func__, handle, {timeOut},
                     [&](CTransportStream& stream) { stream.SetArrivalEvent(event); });
    return Serve(__func__, handle, {timeOut}, [&](CTransportStream& stream) {
        return stream.Receive(*buffer, *capacity, *length, timeOut);
    });
}

HRESULT WINAPI VRDClearBuffer(DWORD handle)
{
    return Serve(__func__, handle, {}, [](CTransportStream& stream) { stream.ClearQueue(); });
}

HRESULT WINAPI VRDGetRxMessageCount(DWORD handle, DWORD* count)
{
    return Serve(__func__, handle, {}, [&](CTransportStream& stream) { *count = stream.CountQueue(); });
}

HRESULT WINAPI VRDDefineFilter(DWORD handle, const DWORD* words, DWORD count)
{
    return Serve(__func__, FindStream(handle), {words, count}, [&](CTransportStream& stream) {
        // Checked before anything changes, so a rejected filter leaves the previous one in force.
        if (!CTransportStream::IsValidFilter({words, count}))
            return E_INVALIDARG;
        stream.WithSettings([&](Settings& settings) {
            // The words are copied, so the caller may reuse its array. Defining a filter also
            // switches it on.
            settings.filter.assign(words, words + count);
            settings.filterEnabled = true;
        });
        return S_OK;
    });
}

HRESULT WINAPI VRDEnableUserFilter(DWORD handle, BOOLEAN on)
{
    return Configure(__func__, handle, {on}, [&](Settings& settings) { settings.filterEnabled = on; });
}

HRESULT WINAPI VRDClearFilter(DWORD handle)
{
    // Only the words go; filterEnabled stays as it was.
    return Configure(__func__, handle, {}, [](Settings& settings) { settings.filter.clear(); });
}

HRESULT WINAPI VRDGetObjectID(DWORD handle, BYTE* id)
{
    return Serve(__func__, handle, {}, [&](CTransportStream& stream) {
        // The old id goes back first, so a stream never holds two, and asking again works even
        // when all 255 were taken.
        ReleaseObjectId(stream);
        *id = TakeObjectId();
        stream.WithSettings([&](Settings& settings) { settings.objectId = *id; });
        return *id != 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    });
}

HRESULT WINAPI VRDEnableObjectIDFilter(DWORD handle, BOOLEAN on)
{
    return Configure(__func__, handle, {on}, [&](Settings& settings) { settings.objectIdFilter = on; });
}

HRESULT WINAPI VRDReleaseObjectID(DWORD handle)
{
    return Serve(__func__, handle, {}, &ReleaseObjectId);
}

HRESULT WINAPI VRDGetUTID(BYTE* id)
{
    // It comes without a handle, so it is told to the link of the newest stream.
    const StreamPtr newest = [] {
        const Orv::CScopedLock lock(g_lock);
        // Without any stream the pointer is null, and Serve answers E_HANDLE without touching
        // `*id`.
        return g_streams.empty() ? nullptr : g_streams.rbegin()->second;
    }();
    return Serve(__func__, newest, {}, [&](CTransportStream&) { *id = ++g_lastTransactionId; });
}

HRESULT WINAPI VRDSetOnReceivedCallBack(DWORD handle, CTransportStream::Callback callback, void* context)
{
    // Callback and context are set in one change, so that they belong together.
    return Configure(__func__, handle, {}, [&](Settings& settings) {
        settings.callback = callback;
        settings.context = context;
    });
}

HRESULT WINAPI VRDReleaseCallBack(DWORD handle, DWORD kind)
{
    return Configure(__func__, handle, {kind}, [](Settings& settings) { settings.callback = nullptr; });
}

HRESULT WINAPI VRDEnableTimeStamp(DWORD handle, BOOLEAN on)
{
    return Configure(__func__, handle, {on}, [&](Settings& settings) { settings.timeStamps = on; });
}

// The DLL looks these up but never calls them, so their arguments are not known.

HRESULT WINAPI VRDCancelReceive()
{
    // This and the three exports below bypass Serve, so the link is not told of them.
    return E_NOTIMPL;
}

HRESULT WINAPI VRDSubscribeEvents()
{
    return E_NOTIMPL;
}

HRESULT WINAPI VRDUnSubscribeEvents()
{
    return E_NOTIMPL;
}

HRESULT WINAPI VRDSetOnSentCallBack()
{
    return E_NOTIMPL;
}

} // extern "C"
