#include "simulator/phone/healthyphone.h"

#include "simulator/phone/servers.h"

#include <stdexcept>

namespace Simulator {

CHealthyPhone::CHealthyPhone(IPc& pc) : m_pc(pc)
{
    AddSimServer(*this);
    AddSmsServers(*this);
    const auto packetData = std::make_shared<CPacketData>();
    AddGpdsServer(*this, packetData);
    AddPipeService(*this, packetData);
    AddCallServers(*this);
    AddLinkServer(*this);
    AddSocketServer(*this);
}

void CHealthyPhone::On(Byte resource, Byte messageId, Handler handler)
{
    if (!m_handlers.emplace(std::pair{resource, messageId}, std::move(handler)).second)
        throw std::logic_error("Two servers want the same request");
}

void CHealthyPhone::DropCallsAndContexts()
{
    m_thread.Post([this] {
        m_unheard.clear();
        for (const auto& forget : m_drops)
            forget();
    });
    m_thread.Flush();
}

void CHealthyPhone::Listening(std::string what)
{
    m_thread.Post([this, what = std::move(what)] {
        const auto found = m_unheard.find(what);
        if (found == m_unheard.end())
            return;
        auto [milliseconds, task] = std::move(found->second);
        m_unheard.erase(found);
        After(milliseconds, std::move(task));
    });
}

void CHealthyPhone::AfterListening(std::string what, DWORD milliseconds, CTaskThread::Task task)
{
    if (m_awaitsListeners)
        m_unheard.insert_or_assign(std::move(what), std::pair(milliseconds, std::move(task)));
    else
        After(milliseconds, std::move(task));
}

void CHealthyPhone::Always(Byte resource, Byte messageId, Bytes body)
{
    On(resource, messageId, [this, body = std::move(body)](const Bytes& request) { Reply(request, body); });
}

void CHealthyPhone::OnMessage(Bytes message)
{
    m_thread.Post([this, request = std::move(message)] { Serve(request); });
}

void CHealthyPhone::Serve(const Bytes& request)
{
    const auto found = m_handlers.find({request.at(kResource), request.at(kMessageId)});
    if (found != m_handlers.end())
        found->second(request);
    else
        Reply(request, ServiceNotIdentified(request[kMessageId], 0));
}

} // namespace Simulator
