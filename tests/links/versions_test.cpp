#include "links/linktest.h"

#include <cstdio>

namespace {

class Versions : public CLinkTest
{};

struct CServer
{
    int major;
    int minor;

    bool AtLeast(int otherMajor, int otherMinor) const
    {
        return major != otherMajor ? major > otherMajor : minor >= otherMinor;
    }

    std::string Hex() const
    {
        std::array<char, 8> text{};
        std::snprintf(text.data(), text.size(), "%02X %02X", major, minor);
        return text.data();
    }
};

/// Each side of every version at which a layout changes.
const CServer kServers[] = {{4, 3}, {4, 4}, {5, 9}, {6, 0},  {6, 9}, {7, 0}, {7, 9},
                            {8, 0}, {8, 1}, {8, 2}, {8, 14}, {9, 0}, {10, 1}};

/// What each server sends when a link has opened: from 9.0 the address is in a sub-block of its own.
std::string Opened(const CServer& server, const char* bearer, const char* reservationId)
{
    const char* const address = server.AtLeast(9, 0) ? "DE 08 04 04 0A 00 00 02" : "2F 08 04 04 0A 00 00 02";
    return std::string("2A ") + bearer + " 80 00 00 01 00 01 00 04 " + reservationId + ' ' + address;
}

/// To "internet" as user "user" with password "pw", for traffic class 2 and SDUs of 1500 bytes.
std::string GprsRequest(const CServer& server)
{
    const char* const head = server.AtLeast(6, 0) ? "26 02 05 00 00 00 00 " : "26 02 02 03 00 00 00 ";
    return head + std::string(Bytes::kPppOptions) + " 11 0C 01 04 02 75 73 65 72 70 77 00 " +
           Bytes::kInternet + ' ' + Bytes::kNoCompression + " E2 14 02 00 00 00 00 00 | 00 00 05 DC 00*8";
}

/// Without a number: the own address 192.168.0.1 and the far end's 192.168.0.2.
std::string AnswerRequest(const CServer& server)
{
    const std::string rest = std::string("35 08 04 04 C0 A8 00 02 ") + Bytes::kPppOptions + ' ' +
                             Bytes::kNoPeerAuthentication + ' ' + Bytes::kInitString;
    if (server.AtLeast(4, 4))
        return "26 00 05 00 01 00 00 2F 08 04 04 C0 A8 00 01 " + rest;
    // Older servers keep the address in a fixed field of 18 bytes.
    return "26 00 05 00 01 00 00 27 18 00 00 04 04 C0 A8 00 01 00*14 " + rest;
}

/// To +123, as user "u" with password "pw": the number's digits in pairs, the low half first.
std::string DialRequest()
{
    return std::string("26 00 05 00 00 00 05 2F 08 04 04 C0 A8 00 02 ") + Bytes::kPppOptions +
           " 11 08 02 01 02 75 70 77 20 10 03 91 21 F3 00*10 " + Bytes::kInitString;
}

TEST_F(Versions, LinksOpenCloseReserveAndPingWithEveryServer)
{
    for (const CServer& server : kServers) {
        SCOPED_TRACE(server.Hex());
        dataTest = DataTestOf(Create<ICallControl>(CLSID_CallControl));

        const Com::CPtr<IGprsData> gprs = NewGprsData();
        Recorder gprsEvents(gprs);
        const Com::CPtr<IQos99ReqInfo> qos = NewQos(gprs);
        EXPECT_OK(qos->put_TrafficClass(2));
        EXPECT_OK(qos->put_MaximumSduSize(1500));
        ExpectVersion(server.Hex());
        phone.Expect(kSocketServer, GprsRequest(server)).Reply(Bytes::kLinkOpened);
        EXPECT_OK(gprs->OpenConnection(Text(L"internet"), Text(L"user"), Text(L"pw"), 1, qos.Get()));
        phone.Indicate(kSocketServer, Opened(server, "02", "07"));
        EXPECT_EQ(gprsEvents.Next(), "1(1, 128, 0)");
        EXPECT_EQ(OwnAddress(gprs), L"10.0.0.2");

        phone
            .Expect(kSocketServer,
                    "60 01 01 | 00 00 00 02 | 00 00 03 E8 | 00 20 | 00 01 2F 08 04 04 0A 00 00 01")
            .Reply("61 01 01")
            .Reply("62 01 04 00*4 00 00 00 07 00 00 00 00")
            .Reply("62 01 04 00*4 00 00 00 09 00 00 00 00")
            .Reply("62 01 10 00*8 01 00 00 00 40 18 00 00 | 00 00 00 02 | 00 00 00 02 | 00 00 00 07 | "
                   "00 00 00 09 | 00 00 00 08");
        EXPECT_OK(gprs->Ping(2, 32, 1000, Text(L"10.0.0.1")));
        EXPECT_EQ(gprsEvents.Next(), "3(1, 4, 32, 7, 0)");
        EXPECT_EQ(gprsEvents.Next(), "3(1, 4, 32, 9, 0)");
        EXPECT_EQ(gprsEvents.Next(), "2(1, 2, 2, 7, 9, 8, 0)");

        phone.Expect(kSocketServer, "1E 04 01 06 01").Reply("1F 00 03");
        Com::CPtr<IPhoneSocket> socket;
        EXPECT_OK(gprs->ReserveNewPhoneSocket(17, 4, socket.Put()));
        long descriptor = 0;
        EXPECT_OK(socket->get_SocketDescriptor(&descriptor));
        EXPECT_EQ(descriptor, 3);
        EXPECT_EQ(LinkId(socket), 1);

        phone.Expect(kSocketServer, "28 01 00 01 07").Reply("29 00");
        EXPECT_OK(gprs->CloseConnection(1));

        const Com::CPtr<ICircuitSwitchedData> circuit = CircuitSwitchedData(server.Hex());
        CircuitRecorder circuitEvents(circuit);
        phone.Expect(kSocketServer, AnswerRequest(server)).Reply("27 80 01 00 00 00 01 2C 04 05 00");
        EXPECT_OK(circuit->OpenConnection(nullptr, Text(L""), Text(L""), 0, Text(L"ATZ")));
        phone.Indicate(kSocketServer, Opened(server, "00", "05"));
        EXPECT_EQ(circuitEvents.Next(), "1(1, 128, 0)");
        EXPECT_EQ(OwnAddress(circuit), L"10.0.0.2");

        phone.Expect(kSocketServer, "28 01 00 00 05").Reply("29 00");
        EXPECT_OK(circuit->CloseConnection(0));

        phone.Expect(kSocketServer, DialRequest()).Reply("27 86 02 00 00 00 00");
        EXPECT_OK(circuit->OpenConnection(Text(L"+123"), Text(L"u"), Text(L"pw"), 1, Text(L"ATZ")));
        EXPECT_EQ(LinkId(circuit), 2);

        phone.Expect(kSocketServer, "1E 06 02 11 02").Reply("1F 00 04");
        EXPECT_OK(circuit->ReserveNewPhoneSocket(6, 6, socket.Put()));
        EXPECT_OK(socket->get_SocketDescriptor(&descriptor));
        EXPECT_EQ(descriptor, 4);
        phone.VerifyDone();
    }
}

} // namespace
