#include "faults/faulttest.h"

#include <algorithm>

namespace {

/// The drivers' hurried phone answers a call, and opens a link, a few milliseconds after its response. On a
/// busy machine the client may take longer than that to read the response, and so to make the call's object
/// or to learn the link's id: a phone that did not wait for it would have spoken to nobody.
class HeldUpClient : public CFaultTest
{
protected:
    static const COperation& Row(std::string_view name)
    {
        const std::vector<COperation>& table = Operations();
        const auto found = std::ranges::find(table, name, &COperation::name);
        if (found == table.end())
            throw std::logic_error("No row " + std::string(name));
        return *found;
    }
};

TEST_F(HeldUpClient, StillHearsItsCallAnsweredAndItsLinkOpen)
{
    // Each response reaches the client long after the phone sent it.
    constexpr DWORD kHeldUpMs = 300;
    host.link->hook.Set([](std::string_view call, std::span<const DWORD> /*arguments*/) {
        if (call == "VRDReceive")
            Sleep(kHeldUpMs);
        return S_OK;
    });
    for (const char* name : {"CallTest.Dial, ActiveCall.WaitForAnswer and ReleaseCall",
                             "PhoneSocket.Connect, SendString and ReceiveString"}) {
        SCOPED_TRACE(name);
        const COperation& operation = Row(name);
        // The socket's row makes an open link, and waits for the event of its opening.
        const Com::CPtr<IUnknown> object = operation.make(Setting());
        const COutcome outcome = Run(operation, object.Get());
        EXPECT_OK(outcome.result);
        EXPECT_TRUE(outcome.whole);
    }
}

} // namespace
