#include "support/fixture.h"

#include "com/errorinfo.h"
#include "simulator/transport/plain.h"

using testing::IsEmpty;

CDllTest::CDllTest()
{
    host.link->Connect(&phone);
    host.link->hook.Set(std::bind_front(&CDllTest::OnTransportCall, this));
}

CDllTest::~CDllTest()
{
    const bool unused = dll.WaitUntilUnused(kPatienceMs);
    EXPECT_TRUE(unused) << "An object of the DLL is still alive.";
    phone.VerifyDone();
    EXPECT_THAT(host.link->GetStreamNames(), IsEmpty());
    EXPECT_THAT(host.indications.GetSubscriptions(), IsEmpty());
    if (!unused) {
        // Its threads would run into the host that is about to go.
        std::fflush(stdout);
        std::abort();
    }

    if (m_plainBefore)
        SetEnvironmentVariableW(Simulator::kPlainTransportVariable, *m_plainBefore ? L"1" : nullptr);
    host.link->Connect(nullptr);
    host.link->hook.Set(nullptr);
    m_healthyPhone.reset();
    host.indications.Flush();
    Com::ClearError();
    EXPECT_TRUE(dll.Unload(kPatienceMs));
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

Simulator::CHealthyPhone& CDllTest::UseHealthyPhone()
{
    if (!m_healthyPhone)
        m_healthyPhone.emplace(host);
    host.link->Connect(&*m_healthyPhone);
    return *m_healthyPhone;
}

void CDllTest::UsePlainTransport()
{
    if (!m_plainBefore)
        m_plainBefore = Simulator::IsPlainTransport();
    SetEnvironmentVariableW(Simulator::kPlainTransportVariable, L"1");
}

HRESULT CDllTest::OnTransportCall(std::string_view name, std::span<const DWORD> arguments)
{
    const Orv::CScopedLock lock(m_callsLock);
    m_calls.push_back({std::string(name), {arguments.begin(), arguments.end()}});
    if (!m_failure || m_failure->name != name || m_failure->skipped-- > 0)
        return S_OK;
    return static_cast<HRESULT>(std::exchange(m_failure, std::nullopt)->code);
}

void CDllTest::FailTransportCall(std::string name, DWORD code, int skipped)
{
    const Orv::CScopedLock lock(m_callsLock);
    m_failure = {std::move(name), code, skipped};
}

std::vector<CDllTest::CTransportCall> CDllTest::TakeTransportCalls()
{
    const Orv::CScopedLock lock(m_callsLock);
    return std::exchange(m_calls, {});
}

std::vector<DWORD> CDllTest::TakeTimeOuts()
{
    std::vector<DWORD> timeOuts;
    for (const CTransportCall& call : TakeTransportCalls()) {
        if (call.name == "VRDReceive")
            timeOuts.push_back(call.arguments.at(0));
    }
    return timeOuts;
}
