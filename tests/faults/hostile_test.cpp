#include "faults/faulttest.h"

#include <iostream>

namespace {

class Hostile : public CFaultTest
{
protected:
    Hostile() : CFaultTest(HostileSeed()) { host.log->Discard(); }
};

/// Takes events until the one that is looked for. Those of the hostile messages may come first.
bool Delivers(CEventQueue& events, const std::string& expected)
{
    for (CRecordedEvent event = events.NextEvent(); event.thread != 0; event = events.NextEvent()) {
        if (event.text == expected)
            return true;
    }
    return false;
}

TEST_F(Hostile, EveryCallReturnsAndEveryObjectThenServesAndDelivers)
{
    const std::uint64_t messages = FromEnvironment("ZV_HOSTILE_MESSAGES", 400);
    std::cout << "Hostile phone: seed " << HostileSeed() << ", " << messages
              << " messages (ZV_HOSTILE_SEED and ZV_HOSTILE_MESSAGES set them)" << std::endl;

    const std::vector<COperation>& operations = Operations();
    std::vector<Com::CPtr<IUnknown>> objects;
    std::vector<std::shared_ptr<CEventQueue>> listeners;
    for (const COperation& operation : operations) {
        objects.push_back(operation.make ? operation.make(Setting()) : nullptr);
        listeners.push_back(operation.events ? operation.events->listen(objects.back()) : nullptr);
    }

    std::mt19937 choose(HostileSeed());
    std::uint64_t calls = 0;
    std::uint64_t failures = 0;
    pc.SetHostile(true);
    for (; pc.CountSpoiled() < messages; ++calls) {
        const std::size_t row = choose() % operations.size();
        failures += FAILED(Run(operations[row], objects[row].Get()).result) ? 1 : 0;
        if (calls % 4 == 0)
            watchdog.Watch("the hostile indications", [&] { pc.Provoke(); });
    }
    EndHostility();
    std::cout << "Hostile phone: " << calls << " calls, " << failures << " of them failed" << std::endl;

    for (std::size_t row = 0; row < operations.size(); ++row) {
        const COperation& operation = operations[row];
        SCOPED_TRACE(operation.name);
        const COutcome outcome = Run(operation, objects[row].Get());
        if (operation.fails) {
            EXPECT_TRUE(FAILED(outcome.result));
        } else {
            EXPECT_OK(outcome.result);
            EXPECT_TRUE(outcome.whole);
        }
        if (operation.events) {
            EXPECT_TRUE(Delivers(*listeners[row], operation.events->indicate(pc, 1)));
        }
    }
}

} // namespace
