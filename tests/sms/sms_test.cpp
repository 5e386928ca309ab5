#include "support/coretest.h"

#include <cstdint>
#include <string>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsSupersetOf;
using Recorder = CEventRecorder<_ISmsEvents>;

// "hi" to +123 through the service centre +1234, with the value 0.
constexpr const char* kSendHi = "02 00 00 00 00 00 01 01 | 13 00 00 28 01 00 00 00 00 00 00 03 | "
                                "82 08 01 04 03 91 21 F3 | 82 08 02 04 03 91 21 43 | "
                                "12 00 00 0C 00 02 00 02 E8 34 00 00";
constexpr const char* kSent = "03 00 00";

constexpr const char* kDeleteInMemory = "04 00 02 00 00 03 00";
constexpr const char* kVersionQuery = "F0 12 00";
// A folder sub-block. Both layouts send the same bytes.
constexpr const char* kDeleteInStorage = "0A 00 01 00 05 00 08 00 01 00 00";
constexpr const char* kDeleted = "0B 00 00";

/// The log writes a code as a signed number.
std::string Signed(std::uint32_t code)
{
    return std::to_string(static_cast<std::int32_t>(code));
}

class Sms : public CCoreTest
{
protected:
    HRESULT Send(const std::wstring& text, const std::wstring& destination = L"+123",
                 const std::wstring& serviceCentre = L"+1234", long value = 0)
    {
        return sms->SendSmsMessage(Text(text), Text(destination), Text(serviceCentre), value);
    }

    /// The receive time-outs of the requests since the last call, and the send time-outs.
    std::pair<std::vector<DWORD>, std::vector<DWORD>> TakeBothTimeOuts()
    {
        std::pair<std::vector<DWORD>, std::vector<DWORD>> timeOuts;
        for (const CTransportCall& call : TakeTransportCalls()) {
            if (call.name == "VRDReceive")
                timeOuts.first.push_back(call.arguments.at(0));
            else if (call.name == "VRDSend")
                timeOuts.second.push_back(call.arguments.at(2));
        }
        return timeOuts;
    }

    Com::CPtr<ICallControl2> root = Create<ICallControl2>(CLSID_CallControl);
    Com::CPtr<ISms> sms = Get(root, &ICallControl2::get_Sms);
};
using SmsEvents = Sms;

TEST_F(Sms, IsTheRootsOneChildWhichMayOutliveIt)
{
    // The worker's own trace may come before or after it.
    EXPECT_THAT(TakeLog(), Contains("3 class CSms: Instance: 0, Constructing object class CSms").Times(1));
    EXPECT_THAT(host.indications.GetSubscriptions(), ElementsAre(20, 2, 102, 170));
    EXPECT_EQ(Get(root, &ICallControl2::get_Sms).Get(), sms.Get());
    EXPECT_EQ(Get(root.As<ICallControl>(), &ICallControl::get_Sms).Get(), sms.Get());
    EXPECT_NE(Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_Sms).Get(), sms.Get());
    EXPECT_FAILS_WITHOUT_TEXT(root->get_Sms(nullptr), E_POINTER);
    EXPECT_FAILS(dll.Create<ICallControl>(CLSID_CallControl, nullptr)->get_Sms(nullptr), 0x840E0005);

    EXPECT_EQ(sms.As<IDispatch>().Get(), static_cast<IDispatch*>(sms.Get()));
    EXPECT_TRUE(sms.As<ISetSubsystemAccess>());
    EXPECT_EQ(sms.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_ISms), S_OK);
    EXPECT_EQ(sms.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    root.Reset();
    TakeLog();
    phone.Expect(kSmsServer, kSendHi).Reply(kSent);
    EXPECT_OK(Send(L"hi"));
    sms.Reset();
    EXPECT_THAT(TakeLog(), IsSupersetOf({"3 class CSms: Instance: 0, Unsubscribing from Indication Manager",
                                         "3 class CSms: Instance: 0, Destroying object class CSms"}));
}

TEST_F(Sms, SendsTheTextAndBothAddressesInOneLongSubmit)
{
    TakeLog();
    phone.Expect(kSmsServer, kSendHi).Reply(kSent);
    EXPECT_OK(Send(L"hi"));
    EXPECT_THAT(TakeLog(), IsSupersetOf({"3 class CSms: > CSms::SendSmsMessage",
                                         "3 class CSms: Instance: 0, Sending Sms message...",
                                         "3 class CSms: Instance: 0, Destination: +123",
                                         "3 class CSms: Instance: 0, Service center: +1234",
                                         "3 class CSms: Instance: 0, Message content: hi",
                                         "3 class CSms: Instance: 0, Sms sending succeeded."}));

    // Eight characters end in a zero byte of their own; an odd number of digits in 0xF.
    phone
        .Expect(kSmsServer, "02 00 FF 00 00 00 01 01 | 13 00 00 30 01 00 00 00 00 00 00 03 | "
                            "82 08 01 04 03 81 10 F2 | 82 0C 02 05 04 91 21 43 F5 00 00 00 | "
                            "12 00 00 10 00 08 00 08 61 F1 98 5C 36 9F D1 00")
        .Reply(kSent);
    EXPECT_OK(Send(L"abcdefgh", L"012", L"12345", 255));

    // An empty text, and a null one, are one zero byte.
    const Text empty(L"");
    for (BSTR text : {static_cast<BSTR>(empty), static_cast<BSTR>(nullptr)}) {
        phone
            .Expect(kSmsServer, "02 00 00 00 00 00 01 01 | 13 00 00 28 01 00 00 00 00 00 00 03 | "
                                "82 08 01 04 03 91 21 F3 | 82 08 02 04 03 91 21 43 | "
                                "12 00 00 0C 00 01 00 00 00 00 00 00")
            .Reply(kSent);
        EXPECT_OK(sms->SendSmsMessage(text, Text(L"+123"), Text(L"+1234"), 0));
    }
}

TEST_F(Sms, WaitsLongForTheNetworkAndKeepsThatTimeOut)
{
    phone.Expect(kSmsServer, kSendHi).Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(Send(L"hi"), 0x84009004);
    phone.Expect(kSmsMemoryServer, kDeleteInMemory).Reply("05 00");
    EXPECT_OK(sms->DeleteSmsMessage(0));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(180000, 180000));

    phone.Expect(kSmsServer, kSendHi).Reply("F0 01 02 00 00 00 00");
    EXPECT_FAILS(Send(L"hi"), 0x8403002C);
}

TEST_F(Sms, TheFirstReportsCauseGivesTheResult)
{
    const struct
    {
        const char* reports;
        std::uint32_t code;
        const char* log; ///< With the cause added to the base of its table.
        std::uint32_t logged;
    } kCases[] = {
        {"01 | 0C 08 00 00 00 00 00 00", S_OK, "Sms message sending succeeded:", 0},
        {"01 | 0C 08 01 00 00 00 00 00", S_OK, "Sms message sending succeeded:", 0},
        {"01 | 0C 08 00 05 00 00 00 00", 0x841C1105, "   sms common cause: ", 0x841C1105},
        {"01 | 0C 08 00 13 00 00 00 00", 0x841C1113, "   sms common cause: ", 0x841C1113},
        {"01 | 0C 08 00 14 00 00 00 00", 0x841C1100, "   sms common cause: ", 0x841C1114},
        {"01 | 0C 08 01 15 00 00 00 00", 0x841C1215, "   sms gsm cause: ", 0x841C1215},
        {"01 | 0C 08 01 C8 00 00 00 00", 0x841C1200, "   sms gsm cause: ", 0x841C12C8},
        {"02 | 0C 08 07 EF 00 00 00 00 | 0C 08 00 00 00 00 00 00", 0x841C12EF,
         "   sms gsm cause: ", 0x841C12EF},
        {"02 | 0C 08 00 00 00 00 00 00 | 0C 08 00 05 00 00 00 00", S_OK, "Sms message sending succeeded:", 0},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.reports);
        TakeLog();
        phone.Expect(kSmsServer, kSendHi).Reply(std::string("03 00 ") + each.reports);
        if (each.code == S_OK) {
            EXPECT_OK(Send(L"hi"));
            EXPECT_EQ(host.log->Count(each.log), 1U);
            continue;
        }
        EXPECT_FAILS(Send(L"hi"), each.code, "SMS server");
        EXPECT_THAT(TakeLog(),
                    IsSupersetOf<Strings>(
                        {"3 class CSms: Instance: 0, Sms message sending failed:",
                         std::string("3 class CSms: Instance: 0, ") + each.log + Signed(each.logged)}));
    }

    // The error text shows the server and both messages.
    phone.Expect(kSmsServer, kSendHi).Reply("03 00 01 0C 08 01 16 00 00 00 00");
    EXPECT_FAILS(Send(L"hi"), 0x841C1216, "memory capacity exceeded. Request: 00,00,10,02,00,33,");
    phone.Expect(kSmsServer, kSendHi).Reply("03 00 01 0C 08 00 01 00 00 00 00");
    EXPECT_FAILS(Send(L"hi"), 0x841C1101, "03,00,01,0c,08,00,01,00,00,00,00");
}

TEST_F(Sms, ABadArgumentSendsNothing)
{
    const std::wstring longest(34170, L'x');
    const struct
    {
        std::wstring text;
        std::wstring destination;
        std::wstring serviceCentre;
        long value;
        std::uint32_t code;
    } kCases[] = {
        {longest + L'x', L"+123", L"+1234", 0, 0x841C1001},
        {L"hi", L"", L"+1234", 0, 0x841C1001},
        {L"hi", L"123456789012345678901", L"+1234", 0, 0x841C1001},
        {L"hi", L"+123", L"", 0, 0x841C1001},
        {L"hi", L"+123", L"+12345678901234567890", 0, 0x841C1001},
        {L"hi", L"+12a", L"+1234", 0, 0x841C1001},
        {L"hi", L"++123", L"+1234", 0, 0x841C1001},
        {L"hi", L"+123", L"12 34", 0, 0x841C1001},
        {L"hi", L"+123", L"1234+", 0, 0x841C1001},
        {L"hi", L"+123", L"+1234", 256, 0x84030024},
        {L"hi", L"+123", L"+1234", -1, 0x84030024},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.destination + L" " + each.serviceCentre);
        EXPECT_FAILS(Send(each.text, each.destination, each.serviceCentre, each.value), each.code);
    }
    EXPECT_FAILS(Send(L"hi", L"+12#"), 0x841C1001, "only digits after");
    // A plus sign alone passes the checks of length and characters, and is refused once it is encoded.
    EXPECT_FAILS(Send(L"hi", L"+"), 0x840E0503, "the destination has no digits after its plus sign");
    EXPECT_FAILS(Send(L"hi", L"+123", L"+"), 0x840E0503, "the service centre has no digits");

    // The longest text and the longest numbers go through.
    UseHealthyPhone();
    EXPECT_OK(Send(longest, L"12345678901234567890", L"+1234567890123456789"));
}

TEST_F(Sms, DeletesInTheSmsMemoryByAFixedMessage)
{
    phone.Expect(kSmsMemoryServer, kDeleteInMemory).Reply("05");
    TakeLog();
    EXPECT_OK(sms->DeleteSmsMessage(0));
    EXPECT_EQ(TakeLog().back(), "3 class CSms: Instance: 0, Message deleting succeeded.");
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(5000));

    // Whatever the answer says, that it came is enough.
    phone.Expect(kSmsMemoryServer, kDeleteInMemory).Reply("5A 01 02 03 04 05");
    EXPECT_OK(sms->DeleteSmsMessage(0));

    phone.Expect(kSmsMemoryServer, kDeleteInMemory).Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(sms->DeleteSmsMessage(0), 0x84009004);
}

TEST_F(Sms, ChecksTheDeleteModeOnlyOnceItHasAStream)
{
    TakeTransportCalls();
    for (const long mode : {2L, -1L})
        EXPECT_FAILS(sms->DeleteSmsMessage(mode), 0x841C1001, "delete mode");
    EXPECT_EQ(TakeTransportCalls().front().name, "VRDRegister");

    const auto other = Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_Sms);
    FailTransportCall("VRDRegister", 0x84001234);
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(other->DeleteSmsMessage(2), 0x84001234);
}

TEST_F(Sms, DeletesThroughTheMessageStorageInTheLayoutOfItsVersion)
{
    for (const char* version : {"03 0F", "02 0D", "03 00"}) {
        SCOPED_TRACE(version);
        phone.Expect(kMessageStorageServer, kVersionQuery)
            .Reply(std::string("F0 13 ") + version + " 00 00 00");
        phone.Expect(kMessageStorageServer, kDeleteInStorage).Reply(kDeleted);
        EXPECT_OK(sms->DeleteSmsMessage(1));
        // The version query waits 2000 ms; the delete is sent within 60000 ms, a setting that is put back.
        EXPECT_EQ(TakeBothTimeOuts(),
                  std::pair(std::vector<DWORD>{2000, 5000}, std::vector<DWORD>{5000, 60000}));
    }

    // A status that is not 0, and the ids of what was deleted, are not looked at.
    for (const char* answer : {"0B 07 00", "0B 00 01 | 00 0E 00 0C 00 01 00 00 00 00 00 2A"}) {
        SCOPED_TRACE(answer);
        phone.Expect(kMessageStorageServer, kVersionQuery).Reply("F0 13 03 0F 00 00 00");
        phone.Expect(kMessageStorageServer, kDeleteInStorage).Reply(answer);
        EXPECT_OK(sms->DeleteSmsMessage(1));
    }
    TakeTransportCalls();

    // Without an answer the delete goes on, and a failed delete puts the send time-out back all the same.
    phone.Expect(kMessageStorageServer, kVersionQuery).Silence();
    phone.Expect(kMessageStorageServer, kDeleteInStorage).Reply(kDeleted);
    EXPECT_OK(sms->DeleteSmsMessage(1));
    phone.Expect(kMessageStorageServer, kVersionQuery).Reply("F0 01 F0 12 00 00 00");
    phone.Expect(kMessageStorageServer, kDeleteInStorage).Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(sms->DeleteSmsMessage(1), 0x84009004);
    phone.Expect(kSmsMemoryServer, kDeleteInMemory).Reply("05");
    EXPECT_OK(sms->DeleteSmsMessage(0));
    EXPECT_EQ(TakeBothTimeOuts(), std::pair(std::vector<DWORD>{2000, 5000, 2000, 5000, 5000},
                                            std::vector<DWORD>{5000, 60000, 5000, 60000, 5000}));
}

TEST_F(SmsEvents, TellOfSendStatusesAndReceivedTextsOnTheWorkerInOrder)
{
    Recorder events(sms);
    TakeLog();
    phone.Indicate(kSmsServer, "22 00 00 00 00 00 00");
    phone.Indicate(kSmsServer, "22 05 00 00 00 00 00");
    // A deliver with its address, and the text in a common-data block.
    phone.Indicate(kSmsServer,
                   "04 00 00 00 00 00 01 | 00 20 00 00 00 00*7 00 00 00 02 | 82 08 00 04 03 91 21 F3 | "
                   "80 08 02 00 E8 34 00 00");
    phone.Indicate(kSmsServer, "04 00 00 00 00 00 01 | 00 1C 00 00 00 00*7 00 00 00 01 | "
                               "80 0C 05 00 C8 32 9B FD 06 00 00 00");
    phone.Indicate(kSmsServer, "04 00 00 00 00 00 01 | 00 1C 00 00 00 00*7 00 00 00 01 | "
                               "80 0C 08 00 61 F1 98 5C 36 9F D1 00");
    // Without a deliver the text is one space.
    phone.Indicate(kSmsServer, "04 00 00 00 00 00 00");

    std::vector<CRecordedEvent> fired;
    for (int i = 0; i < 6; ++i)
        fired.push_back(events.NextEvent());
    std::vector<std::string> texts;
    for (const CRecordedEvent& event : fired) {
        texts.push_back(event.text);
        EXPECT_NE(event.thread, GetCurrentThreadId());
        EXPECT_EQ(event.thread, fired.front().thread);
    }
    EXPECT_THAT(texts,
                ElementsAre("3(0)", "3(5)", "2(\"hi\")", "2(\"Hello\")", "2(\"abcdefgh\")", "2(\" \")"));
    EXPECT_EQ(host.log->Count("SMS message sent."), 2U);
    EXPECT_EQ(host.log->Count("Sms send status"), 2U);
    EXPECT_EQ(host.log->Count("Sms message received indication received: "), 4U);
    EXPECT_EQ(host.log->Count("Sms message received indication"), 8U);
}

TEST_F(SmsEvents, AReceivedTextOfAnyLengthIsUnpackedWhole)
{
    Recorder events(sms);
    // 231 data bytes, more than one short message holds: each run of seven bytes is eight whole characters.
    std::string data;
    for (int run = 0; run < 33; ++run)
        data += "61 F1 98 5C 36 9F D1 ";
    phone.Indicate(kSmsServer,
                   "04 00 00 00 00 00 01 | 00 FC 00 00 00 00*7 00 00 00 01 | 80 EC E7 00 " + data + "00");
    std::string text;
    for (int run = 0; run < 33; ++run)
        text += "abcdefgh";
    EXPECT_EQ(events.Next(), "2(\"" + text + "\")");
}

TEST_F(SmsEvents, TellOfAFullMemoryFromFourServers)
{
    Recorder events(sms);
    const struct
    {
        Simulator::EServer server;
        const char* body;
        bool full;
    } kCases[] = {
        {kSmsMemoryServer, "0A", true},
        {kSmsMemoryServer, "0B 00", false},
        {kMessagingServer, "24 01 02", true},
        {kMessagingServer, "24 01 03", false},
        {kMessagingServer, "24 01 02 00 00 00 07", true},
        {kMessagingServer, "25 01 02", false},
        {kMessageStorageServer, "60 04 00 00 00 00 00", true},
        {kMessageStorageServer, "60 03 00 00 00 00 00", false},
        // The type test alone judges: a sub-block that does not belong there does not hide a full memory.
        {kMessageStorageServer, "60 04 00 00 00 00 01 | 00 05 00 08 00 00 00 00", true},
        {kMessageStorageServer, "61 04 00 00 00 00 00", false},
        // Sent by nobody: the SMS server's events come from its own messages only.
        {kSmsServer, "0A", false},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.body);
        phone.Indicate(each.server, each.body);
        phone.Indicate(kSmsServer, "22 07 00 00 00 00 00");
        const Strings expected = each.full ? Strings{"1()", "3(7)"} : Strings{"3(7)"};
        EXPECT_EQ(events.Until(3), expected);
    }
    EXPECT_EQ(host.log->Count("Sms memory full indication received"), 5U);
}

TEST_F(SmsEvents, AMalformedIndicationIsLoggedAndDropped)
{
    Recorder events(sms);
    const struct
    {
        Simulator::EServer server;
        const char* body;
        const char* log;
    } kCases[] = {
        // Shorter than a message id.
        {kSmsMemoryServer, "", "shorter than expected"},
        // A deliver without its text.
        {kSmsServer, "04 00 00 00 00 00 01 | 00 10 00 00 00 00*7 00 00 00 00", "GetCommonData"},
        // A send status that ends early.
        {kSmsServer, "22 00 00", "ends in the middle of a field"},
        {kSmsServer, "04 00 00 00 00 00 01 | 09 04 00 00", "sub-block 9 is not expected"},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.body);
        TakeLog();
        phone.Indicate(each.server, each.body);
        phone.Indicate(kSmsServer, "22 07 00 00 00 00 00");
        EXPECT_EQ(events.Next(), "3(7)");
        EXPECT_EQ(host.log->Count(each.log), 1U) << testing::PrintToString(TakeLog());
    }
}

TEST_F(SmsEvents, TheHealthyPhoneHandsASentMessageBack)
{
    Recorder events(sms);
    UseHealthyPhone();
    EXPECT_OK(Send(L"Hello, phone", L"+358401234567", L"+358405202000"));
    EXPECT_EQ(events.Next(), "3(0)");
    EXPECT_EQ(events.Next(), "2(\"Hello, phone\")");

    // One short message holds 160 characters.
    const std::wstring longText(200, L'z');
    EXPECT_OK(Send(longText));
    EXPECT_EQ(events.Next(), "3(0)");
    EXPECT_EQ(events.Next(), "2(\"" + std::string(160, 'z') + "\")");

    EXPECT_OK(sms->DeleteSmsMessage(0));
    EXPECT_OK(sms->DeleteSmsMessage(1));
}

} // namespace
