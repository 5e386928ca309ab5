#include "links/linktest.h"

namespace {

using testing::ElementsAre;

class HealthyPhone : public CLinkTest
{};

TEST_F(HealthyPhone, OpensLinksPingsAndHandsOutSockets)
{
    UseHealthyPhone();
    const Com::CPtr<IGprsData> gprs = NewGprsData();
    Recorder events(gprs);
    EXPECT_OK(
        gprs->OpenConnection(Text(L"internet"), Text(L"user"), Text(L"password"), 1, NewQos(gprs).Get()));
    EXPECT_EQ(LinkId(gprs), 1);
    EXPECT_EQ(events.Next(), "1(1, 128, 0)");
    EXPECT_EQ(OwnAddress(gprs), L"10.0.0.2");
    for (const char* line :
         {"Socket status: 128", "Socket Server starts to open the network.",
          "***                         OnIndicationMsg. Ver8.2 ",
          "Network status 8.02 indication received: 128", "Network opened indication received",
          "Client address: 10.0.0.2", "Success. Network indication detected. Event fired for client."})
        EXPECT_TRUE(LogHas(line)) << line;

    EXPECT_OK(gprs->Ping(2, 32, 1000, Text(L"10.0.0.1")));
    EXPECT_THAT(events.Until(2),
                ElementsAre("3(1, 4, 32, 5, 0)", "3(1, 4, 32, 5, 0)", "2(1, 2, 2, 5, 5, 5, 0)"));

    Com::CPtr<IPhoneSocket> first;
    Com::CPtr<IPhoneSocket> second;
    EXPECT_OK(gprs->ReserveNewPhoneSocket(17, 4, first.Put()));
    EXPECT_OK(gprs->ReserveNewPhoneSocket(6, 4, second.Put()));
    long descriptor = 0;
    EXPECT_OK(second->get_SocketDescriptor(&descriptor));
    EXPECT_EQ(descriptor, 2);

    EXPECT_OK(gprs->CloseConnection(0));
    EXPECT_EQ(events.Next(), "1(1, 129, 0)");
    EXPECT_FAILS(gprs->CloseConnection(0), 0x841C0716);

    const auto circuit = Get(dataTest, &IDataTest::GetCircuitSwitchedData);
    CircuitRecorder circuitEvents(circuit);
    EXPECT_OK(circuit->OpenConnection(Text(L"+3581234"), Text(L""), Text(L""), 0, Text(L"ATZ")));
    EXPECT_EQ(circuitEvents.Next(), "1(2, 128, 0)");
    EXPECT_EQ(OwnAddress(circuit), L"10.0.0.2");
    EXPECT_OK(circuit->CloseConnection(0));
    EXPECT_EQ(circuitEvents.Next(), "1(2, 129, 0)");
}

} // namespace
