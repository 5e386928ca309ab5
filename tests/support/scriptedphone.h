#pragma once

#include "simulator/host/host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

/// A phone that knows which requests must come, in which order, and what to say to each. Any other request
/// fails the test and meets silence.
///
/// Bytes are written as for FromHex, from the message id on; in a request, "??" is any byte. The header is
/// made, and checked, here.
class CScriptedPhone final : public Simulator::IPhone
{
public:
    using Byte = Simulator::Byte;
    using Bytes = Simulator::Bytes;

    /// What follows one request. The actions run in turn on the thread that sends, before its send returns.
    /// So write them all before the request can come.
    class CStep
    {
    public:
        using Action = std::function<void(const Bytes& request)>;

        CStep(Simulator::CHost& host, Byte resource, std::string pattern);

        CStep& Reply(const std::string& body) { return ReplyFrom(m_resource, body); }
        CStep& ReplyFrom(Byte resource, const std::string& body);
        /// The receive that gets this far times out at once.
        CStep& Silence();
        /// It is delivered on the host's thread, and so perhaps only after the request has returned.
        CStep& Indicate(Byte resource, const std::string& body);
        CStep& Then(Action action);

    private:
        friend class CScriptedPhone;

        Simulator::CHost& m_host;
        Byte m_resource;
        std::string m_pattern;
        std::vector<Action> m_actions;
    };

    explicit CScriptedPhone(Simulator::CHost& host) noexcept : m_host(host) {}

    CStep& Expect(Byte resource, std::string request);

    /// Returns when every subscriber has had it.
    void Indicate(Byte resource, const std::string& body);
    // To the stream that sent the last request, as further answers to it.
    void Reply(const std::string& body);
    void Silence();

    /// For requests that come from a thread of the DLL. Fails the test when they do not.
    void WaitUntilDone();
    /// Fails the test when an expected request has not come.
    void VerifyDone();

    /// Whole messages, oldest first.
    std::vector<Bytes> GetRequests();

    void OnMessage(Bytes message) override;

private:
    Bytes GetLastRequest();

    Simulator::CHost& m_host;
    Com::CCriticalSection m_lock; ///< Guards everything below.
    Com::CCondition m_served;
    std::deque<CStep> m_steps;
    std::size_t m_taken = 0;
    std::size_t m_finished = 0;
    std::vector<Bytes> m_requests;
};
