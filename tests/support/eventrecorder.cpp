#include "support/eventrecorder.h"

#include "com/text.h"
#include "com/wait.h"
#include "support/apartment.h"
#include "support/results.h"

#include <iterator>
#include <sstream>

namespace {

void Describe(const VARIANT& argument, std::ostream& text, CRecordedEvent& event)
{
    if (argument.vt == VT_I4) {
        text << argument.lVal;
    } else if (argument.vt == VT_R8) {
        text << std::showpoint << argument.dblVal;
    } else if (argument.vt == VT_BSTR) {
        text << (argument.bstrVal ? '"' + Com::ToAnsi(Com::View(argument.bstrVal)) + '"' : "null");
    } else if (argument.vt == VT_DISPATCH) {
        text << (argument.pdispVal ? "object" : "null");
        event.objects.emplace_back(argument.pdispVal);
    } else {
        text << "type " << argument.vt;
    }
}

} // namespace

HRESULT CEventQueue::Record(DISPID id, const DISPPARAMS& arguments)
{
    CRecordedEvent event{id, {}, {}, GetCurrentThreadId()};
    std::ostringstream text;
    text << id << '(';
    for (UINT i = arguments.cArgs; i-- > 0;) {
        Describe(arguments.rgvarg[i], text, event);
        text << (i > 0 ? ", " : "");
    }
    event.text = text.str() + ')';
    if (m_reaction)
        m_reaction(event);

    const Orv::CScopedLock lock(m_lock);
    m_events.push_back(std::move(event));
    m_added.NotifyAll();
    return S_OK;
}

CRecordedEvent CEventQueue::NextEvent()
{
    // A single-threaded client's events come in only while its thread dispatches.
    if (Com::IsInSingleThreadedApartment() && !PumpUntil([&] { return !IsEmpty(); }))
        return {};

    const Orv::CScopedLock lock(m_lock);
    if (!m_added.Wait(m_lock, kPatienceMs, [&] { return !m_events.empty(); }))
        return {};
    CRecordedEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

std::vector<std::string> CEventQueue::Until(DISPID id)
{
    std::vector<std::string> texts;
    for (;;) {
        const CRecordedEvent event = NextEvent();
        texts.push_back(event.text);
        if (event.id == id || event.thread == 0)
            return texts;
    }
}

std::vector<CRecordedEvent> CEventQueue::TakeAll()
{
    std::deque<CRecordedEvent> taken;
    {
        const Orv::CScopedLock lock(m_lock);
        // A queue's index of its pieces only ever grows, so a long run's would stay.
        taken.swap(m_events);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

bool CEventQueue::IsEmpty()
{
    const Orv::CScopedLock lock(m_lock);
    return m_events.empty();
}
