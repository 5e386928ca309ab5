#pragma once

// The base of every COM class. A class lists what it is made of:
//
//     class CSim
//         : public Com::CObject<Com::CDual<ISim>, Com::CEventSource<_ISimEvents>, CProductApiFeature<CSim>>
//
// An entry is a plain interface, or a part. A part names the interface it implements as `Interface`;
// `kIsHidden` keeps that from QueryInterface.

#include "com/module.h"
#include "com/ptr.h"

#include <atomic>
#include <concepts>
#include <utility>

namespace Com {

/// Counts references, and ends the object's life after the last one.
class CLifetime : CModuleLock
{
protected:
    CLifetime() noexcept = default;
    virtual ~CLifetime() = default;

    ULONG AddReference() noexcept { return ++m_references; }
    ULONG ReleaseReference() noexcept;

    /// Runs after the last release, while the object is still whole. Each of its steps must run whatever
    /// became of the one before.
    virtual void FinalRelease() noexcept {}

    /// Lets no further event start. False when a client is still inside one after `milliseconds`, or the
    /// calling thread is.
    virtual bool EndEvents(DWORD milliseconds) noexcept = 0;

private:
    friend class CMethodFrame;

    /// False, taking nothing, while the object is still being made: nobody holds it yet, and a method that
    /// runs in its constructor must not end it on return.
    bool TryAddReference() noexcept;

    void Destroy() noexcept;
    void DestroyOnAnotherThread() noexcept;
    static DWORD WINAPI DestroyingThread(void* object) noexcept;

    std::atomic<ULONG> m_references = 0;
};

/// Holds an object from the start of one of its methods to the end. A method that waits dispatching, or
/// fires an event on its caller's thread, lets the client in, who may let go of the object there: the object
/// then ends as the method returns, and not under it. Inside the final release the count is parked far from
/// zero, so a frame there only moves it and puts it back.
class CMethodFrame
{
public:
    explicit CMethodFrame(CLifetime& object) noexcept : m_object(object.TryAddReference() ? &object : nullptr)
    {}
    CMethodFrame(const CMethodFrame&) = delete;
    CMethodFrame& operator=(const CMethodFrame&) = delete;
    ~CMethodFrame()
    {
        if (m_object)
            m_object->ReleaseReference();
    }

private:
    CLifetime* const m_object;
};

/// A part that only adds an interface to those with error information.
template <class I>
struct CErrorInfoFor
{
    static bool HasErrorInfo(REFIID iid) noexcept { return iid == __uuidof(I); }
};

template <class... Parts>
class CObject : public CLifetime, public ISupportErrorInfo, public Parts...
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) noexcept final
    {
        if (!object)
            return E_POINTER;

        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_ISupportErrorInfo)
            *object = GetUnknown();
        else if (!(Find<Parts>(iid, *object) || ...))
            return E_NOINTERFACE;
        AddReference();
        return S_OK;
    }

    STDMETHODIMP_(ULONG) AddRef() noexcept final { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() noexcept final { return ReleaseReference(); }

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) noexcept final
    {
        return (PartHasErrorInfo<Parts>(iid) || ...) ? S_OK : S_FALSE;
    }

    IUnknown* GetUnknown() noexcept { return static_cast<ISupportErrorInfo*>(this); }

private:
    template <class I>
    static bool Offer(I* candidate, REFIID iid, void*& object) noexcept
    {
        // The first dual interface of the list stands for IDispatch.
        if (iid != __uuidof(I) && !(std::derived_from<I, IDispatch> && iid == IID_IDispatch))
            return false;
        object = candidate;
        return true;
    }

    template <class Part>
    bool Find(REFIID iid, void*& object) noexcept
    {
        Part* const part = this;
        if constexpr (!std::derived_from<Part, IUnknown> || requires { requires Part::kIsHidden; })
            return false;
        else if constexpr (requires { typename Part::Interface; })
            return Offer<typename Part::Interface>(part, iid, object);
        else
            return Offer(part, iid, object);
    }

    template <class Part>
    static bool PartHasErrorInfo(REFIID iid) noexcept
    {
        if constexpr (requires { Part::HasErrorInfo(iid); })
            return Part::HasErrorInfo(iid);
        else
            return false;
    }

    template <class Part>
    bool EndEventsOf(DWORD milliseconds) noexcept
    {
        if constexpr (requires(Part& part) { part.CloseEventGate(milliseconds); })
            return Part::CloseEventGate(milliseconds);
        else
            return true;
    }

    bool EndEvents(DWORD milliseconds) noexcept final { return (EndEventsOf<Parts>(milliseconds) && ...); }
};

/// QueryInterface of an object that has one interface, and a life that is not its own.
template <class I>
HRESULT QueryOnly(I* self, REFIID iid, void** object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = iid == IID_IUnknown || iid == __uuidof(I) ? CPtr<I>(self).Detach() : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
}

/// Throws what the constructor throws.
template <class T, class... Arguments>
CPtr<T> Make(Arguments&&... arguments)
{
    return CPtr<T>(new T(std::forward<Arguments>(arguments)...));
}

/// Null when the object cannot be constructed, which a COM caller is told as E_OUTOFMEMORY.
template <class T>
CPtr<T> TryMake() noexcept
{
    try {
        return Make<T>();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Com
