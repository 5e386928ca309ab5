#include "support/scriptedphone.h"

#include "support/hex.h"
#include "support/results.h"

using namespace Simulator;

namespace {

Bytes Filled(std::string pattern, const char* byte)
{
    for (std::size_t at = 0; (at = pattern.find("??", at)) != std::string::npos;)
        pattern.replace(at, 2, byte);
    return FromHex(pattern);
}

/// The message that `pattern` stands for, given the bytes of `actual` that it leaves open.
Bytes Expected(Byte resource, const std::string& pattern, const Bytes& actual)
{
    // Media, both devices, server, length and receiver object; then the sender object and the transaction id.
    const std::size_t length = Filled(pattern, "00").size() + 3;
    const std::string whole = "00 00 10 " + ToHex(Bytes{resource} + Word(length)) + " 00 ?? ?? " + pattern;
    Bytes expected = Filled(whole, "00");
    const Bytes other = Filled(whole, "FF");
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] != other[i])
            expected[i] = actual[i];
    }
    return expected;
}

} // namespace

CScriptedPhone::CStep::CStep(CHost& host, Byte resource, std::string pattern)
    : m_host(host), m_resource(resource), m_pattern(std::move(pattern))
{}

CScriptedPhone::CStep& CScriptedPhone::CStep::ReplyFrom(Byte resource, const std::string& body)
{
    return Then([this, resource, bytes = FromHex(body)](const Bytes& request) {
        m_host.Send(Message(resource, bytes, request.at(kSenderObject), request.at(kTransactionId)));
    });
}

CScriptedPhone::CStep& CScriptedPhone::CStep::Silence()
{
    return Then([this](const Bytes& request) { m_host.link->DeliverSilence(request.at(kSenderObject)); });
}

CScriptedPhone::CStep& CScriptedPhone::CStep::Indicate(Byte resource, const std::string& body)
{
    return Then(
        [this, message = Message(resource, FromHex(body))](const Bytes&) { m_host.Indicate(message); });
}

CScriptedPhone::CStep& CScriptedPhone::CStep::Then(Action action)
{
    m_actions.push_back(std::move(action));
    return *this;
}

CScriptedPhone::CStep& CScriptedPhone::Expect(Byte resource, std::string request)
{
    const Orv::CScopedLock lock(m_lock);
    return m_steps.emplace_back(m_host, resource, std::move(request));
}

void CScriptedPhone::OnMessage(Bytes message)
{
    const CStep* step = nullptr;
    {
        const Orv::CScopedLock lock(m_lock);
        m_requests.push_back(message);
        if (m_taken < m_steps.size())
            step = &m_steps[m_taken++];
    }
    if (!step) {
        ADD_FAILURE() << "Unexpected request: " << ToHex(message);
        m_host.link->DeliverSilence(message.at(kSenderObject));
        return;
    }

    const Bytes expected = Expected(step->m_resource, step->m_pattern, message);
    if (message != expected)
        ADD_FAILURE() << "Wrong request.\n    sent: " << ToHex(message) << "\nexpected: " << ToHex(expected);
    for (const CStep::Action& action : step->m_actions)
        action(message);

    const Orv::CScopedLock lock(m_lock);
    ++m_finished;
    m_served.NotifyAll();
}

void CScriptedPhone::Indicate(Byte resource, const std::string& body)
{
    m_host.Indicate(Message(resource, FromHex(body)));
    m_host.indications.Flush();
}

void CScriptedPhone::Reply(const std::string& body)
{
    m_host.Send(Response(GetLastRequest(), FromHex(body)));
}

void CScriptedPhone::Silence()
{
    m_host.link->DeliverSilence(GetLastRequest().at(kSenderObject));
}

void CScriptedPhone::WaitUntilDone()
{
    const Orv::CScopedLock lock(m_lock);
    m_served.Wait(m_lock, kPatienceMs, [&] { return m_finished == m_steps.size(); });
    VerifyDone();
}

void CScriptedPhone::VerifyDone()
{
    const Orv::CScopedLock lock(m_lock);
    for (; m_taken < m_steps.size(); ++m_taken, ++m_finished)
        ADD_FAILURE() << "Never sent to server " << int{m_steps[m_taken].m_resource} << ": "
                      << m_steps[m_taken].m_pattern;
}

std::vector<Bytes> CScriptedPhone::GetRequests()
{
    const Orv::CScopedLock lock(m_lock);
    return m_requests;
}

Bytes CScriptedPhone::GetLastRequest()
{
    const Orv::CScopedLock lock(m_lock);
    return m_requests.at(m_requests.size() - 1);
}
