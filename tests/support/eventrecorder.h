#pragma once

#include "com/eventsink.h"
#include "com/lock.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct CRecordedEvent
{
    DISPID id = 0;
    /// As in `3(7, "text", 0.5, object)`. A whole number without more is a VT_I4, and `null` a null BSTR or
    /// object.
    std::string text = "no event";
    std::vector<Com::CPtr<IDispatch>> objects; ///< The arguments that are objects.
    DWORD thread = 0;
};

class CEventQueue
{
public:
    /// Runs inside each event, on the DLL's thread, before the event can be taken.
    using Reaction = std::function<void(const CRecordedEvent&)>;

    /// The oldest event not yet taken. Waits for one.
    CRecordedEvent NextEvent();
    std::string Next() { return NextEvent().text; }
    /// Takes events up to and with the first of this id.
    std::vector<std::string> Until(DISPID id);
    /// Only says something once whatever might fire is known to be over.
    bool IsEmpty();
    /// Takes every event that has come, without waiting, and gives back the room that they took.
    std::vector<CRecordedEvent> TakeAll();

protected:
    explicit CEventQueue(Reaction reaction) noexcept : m_reaction(std::move(reaction)) {}
    HRESULT Record(DISPID id, const DISPPARAMS& arguments);

private:
    const Reaction m_reaction;
    Com::CCriticalSection m_lock;
    Com::CCondition m_added;
    std::deque<CRecordedEvent> m_events;
};

/// Listens to an object's events, and holds a reference to the object while it does.
template <class Events>
class CEventRecorder : public CEventQueue
{
public:
    template <class I>
    explicit CEventRecorder(const Com::CPtr<I>& source, Reaction reaction = {})
        : CEventQueue(std::move(reaction))
    {
        if (FAILED(m_sink.Advise(source.Get(),
                                 [this](DISPID id, const DISPPARAMS& all) { return Record(id, all); })))
            throw std::runtime_error("The object does not have these events");
    }

    void Unadvise() noexcept { m_sink.Unadvise(); }

private:
    Com::CEventSink<Events> m_sink;
};
