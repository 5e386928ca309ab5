#pragma once

#include "simulator/phone/phone.h"
#include "simulator/phone/taskthread.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Simulator {

/// A phone on which everything works. Its servers run on the phone's one thread, and so need no locks.
class CHealthyPhone final : public IPhone
{
public:
    using Handler = std::function<void(const Bytes& request)>;

    explicit CHealthyPhone(IPc& pc);

    void OnMessage(Bytes message) override;
    /// Waits until every request so far has been served.
    void Flush() { m_thread.Flush(); }
    /// The network ends every call and context at once, and says nothing of it: for a test whose requests
    /// may have lost their answers, and with them the ids of what they made. Returns once they are gone.
    void DropCallsAndContexts();

    // For the servers. A `body` begins with the message id.

    /// Only while the phone is being put together.
    void On(Byte resource, Byte messageId, Handler handler);
    /// What a server forgets when the network drops everything. Also only while the phone is put together.
    void OnDrop(std::function<void()> forget) { m_drops.push_back(std::move(forget)); }
    /// For a request whose answer is always the same.
    void Always(Byte resource, Byte messageId, Bytes body);

    void Reply(const Bytes& request, const Bytes& body) { m_pc.Send(Response(request, body)); }
    void Send(const Bytes& message) { m_pc.Send(message); }
    void Indicate(Byte resource, const Bytes& body) { m_pc.Indicate(Message(resource, body)); }
    void After(DWORD milliseconds, CTaskThread::Task task)
    {
        m_thread.Post(std::move(task), milliseconds / m_hurry);
    }

    /// Divides every delay of the phone, such as that of an answer or of a link's opening, by `factor`: for a
    /// test that makes many calls which wait for one.
    void Hurry(DWORD factor) { m_hurry = factor; }

    /// From now on, a call is answered and a link opens only once its client has said that it listens. A
    /// hurried phone would otherwise answer a call before the client has made the object that hears the
    /// answer, or open a link before the client knows its id, whenever a busy machine holds the client up.
    void AwaitListeners() { m_awaitsListeners = true; }
    /// The client of `what` hears it now: the phone goes on with it after its delay.
    void Listening(std::string what);
    static std::string CallName(unsigned id) { return "call " + std::to_string(id); }
    static std::string LinkName(unsigned id) { return "link " + std::to_string(id); }

    /// For the servers: runs `task` after `milliseconds`, counted from when the client of `what` listens,
    /// if the phone awaits listeners. What ends before then must be forgotten.
    void AfterListening(std::string what, DWORD milliseconds, CTaskThread::Task task);
    void Forget(const std::string& what) { m_unheard.erase(what); }

    /// How much the socket server's character generator sends to a connection that is made from now on.
    std::atomic<std::size_t> generatedBytes = std::size_t{8} * 1024 * 1024;

private:
    void Serve(const Bytes& request);

    IPc& m_pc;
    std::map<std::pair<Byte, Byte>, Handler> m_handlers;
    std::vector<std::function<void()>> m_drops;
    std::atomic<DWORD> m_hurry = 1;
    std::atomic<bool> m_awaitsListeners = false;
    /// What waits for its client, with its delay; on the phone's thread only.
    std::map<std::string, std::pair<DWORD, CTaskThread::Task>> m_unheard;
    CTaskThread m_thread; ///< Last, so that it stops before the servers go.
};

} // namespace Simulator
