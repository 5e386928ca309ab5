/*
 * Runs file transfers over a phone socket and checks the requests on the wire, the events fired
 * and the file left behind. SendFile and ReceiveFile return while a transfer goes on in the
 * background; UntilCompleted() then collects its events up to the completion. An event reads as
 * its id and arguments: 2 is the start, 3 and 4 are the totals received and sent, 6 is a socket
 * status, and 5 is the end, with a result, a text and the byte count. The later tests stop,
 * restart or release a socket in mid-transfer, and use log records and promises to put the threads
 * in a known order.
 */
#include "sockets/sockettest.h"
#include "support/hang.h"
#include "support/heapbytes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <optional>
#include <thread>

namespace {

using Simulator::CLogEntry;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Builds the hex form of the transfer messages, so that a test can state offsets and sizes into
// its data instead of bytes. Counts are two bytes, high byte first: 1000 is 03 E8.
class FileTransfer : public CSocketTest
{
protected:
    /// A send request of socket 5 for part of `data`.
    static std::string SendRequest(const std::string& data, std::size_t offset, std::size_t size,
                                   std::uint8_t descriptor = 5)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + offset;
        // The descriptor is a parameter because a closed socket sends with descriptor 0.
        return ToHex(std::vector<std::uint8_t>{0x18, descriptor, 0, 0, 0,
                                               static_cast<std::uint8_t>(size >> 8U),
                                               static_cast<std::uint8_t>(size)}) +
               ' ' + ToHex({bytes, size});
    }

    /// A send response of socket 5.
    static std::string Sent(std::uint8_t status, std::size_t accepted)
    {
        // The accepted count may be smaller than the request's size; the sender then goes on from
        // the first byte that was not taken.
        return ToHex(std::vector<std::uint8_t>{0x19, status, 5, 0, 0, 0, 0,
                                               static_cast<std::uint8_t>(accepted >> 8U),
                                               static_cast<std::uint8_t>(accepted)});
    }

    /// A receive response of socket 5, of stream data.
    static std::string Received(const std::string& data, std::size_t offset, std::size_t size,
                                bool endsBatch = false)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + offset;
        // Both arms of the conditional are std::uint8_t because a plain int chosen at run time
        // would be a narrowing conversion, which a braced list does not allow.
        std::string text = ToHex(std::vector<std::uint8_t>{
            0x16, 5, 0, 4, endsBatch ? std::uint8_t{1} : std::uint8_t{0},
            static_cast<std::uint8_t>(size >> 8U), static_cast<std::uint8_t>(size)});
        // Without data there is no trailing space to add. Such an empty response is how the phone
        // tells a stream receive that the data is over.
        return size == 0 ? text : text + ' ' + ToHex({bytes, size});
    }

    // Returns once the program has logged the suspension. The indication is handled on its own
    // time, so a transfer started right after Indicate() could still find the network up.
    void Suspend()
    {
        phone.Indicate(kSocketServer, kSuspended);
        ASSERT_TRUE(host.log->WaitFor("Network suspended", ++m_suspensions));
    }

private:
    // The log keeps earlier suspensions, so the second call has to wait for the second record. A
    // test that clears the log between suspensions must wait for the record itself.
    std::size_t m_suspensions = 0;
};

TEST_F(FileTransfer, SendsEveryByteThroughPartialAcceptsFlowControlAndSuspension)
{
    const auto socket = Reserved();
    Events events(socket);
    // 2500 bytes make one chunk of 2048 and one of 452. Inside the first, the requests start at 0,
    // 600 and 1600, as the phone takes 600, 1000 and 448 bytes.
    const std::string data = Pattern(2500);
    const std::wstring file = FileName(L"send.bin");
    Write(file, data);

    // Chunks of 2048 bytes, in requests of at most 1000.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 600));
    // Status 26 turns flow control on, yet its 1000 bytes count as taken. The sender then waits
    // for the notice that names socket 5 with status 27, 1B in hex.
    phone.Expect(kSocketServer, SendRequest(data, 600, 1000)).Reply(Sent(26, 1000)).Reply("31 05 1B");
    // Status 49 means suspended, and no byte was taken, so the same 448 bytes are asked for again
    // once the suspension is cleared.
    phone.Expect(kSocketServer, SendRequest(data, 1600, 448))
        .Reply(Sent(49, 0))
        .Indicate(kSocketServer, kSuspensionCleared);
    phone.Expect(kSocketServer, SendRequest(data, 1600, 448)).Reply(Sent(0, 448));
    phone.Expect(kSocketServer, SendRequest(data, 2048, 452)).Reply(Sent(0, 452));
    EXPECT_OK(socket->SendFile(Text(file), 1000, 2048));
    // Progress is reported per chunk, not per request: 2048 bytes after four requests, then 2500.
    // The three statuses come as events of their own in between.
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "6(1, 5, 26)", "6(1, 5, 27)", "6(1, 5, 49)", "4(1, 5, 2048, rate)",
                            "4(1, 5, 2500, rate)", "5(1, 5, 0, null, 2500)"));
    phone.WaitUntilDone();

    // The same socket sends again, and waits while the network is suspended.
    Suspend();
    // The older SendFile has no sizes to pass. Its defaults give requests of 1000 bytes, and a
    // chunk large enough that 2500 bytes bring a single progress event.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 1000));
    phone.Expect(kSocketServer, SendRequest(data, 1000, 1000)).Reply(Sent(0, 1000));
    phone.Expect(kSocketServer, SendRequest(data, 2000, 500)).Reply(Sent(0, 500));
    EXPECT_OK(CLoadedDll::Query<IPhoneSocket>(socket)->SendFile(Text(file)));
    // The send was started under suspension and waits for this before its first request.
    phone.Indicate(kSocketServer, kSuspensionCleared);
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "4(1, 5, 2500, rate)", "5(1, 5, 0, null, 2500)"));
}

TEST_F(FileTransfer, ASendThatFailsSaysSoAndCountsWhatThePhoneTook)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(1500);
    const std::wstring file = FileName(L"failing.bin");
    Write(file, data);

    // A file that is not there fails the call itself, so no transfer starts and no event is fired.
    EXPECT_FAILS(Older(socket)->SendFile(Text(FileName(L"missing.bin"))), 0x841C0805);
    // A request's 16-bit length counts four bytes of its header and six of its fields besides the data, so
    // it holds at most 65525 data bytes.
    for (const auto& [payload, chunk] :
         {std::pair{0L, 10L}, {65526L, 10L}, {65535L, 10L}, {65536L, 10L}, {10L, 0L}})
        EXPECT_FAILS(socket->SendFile(Text(file), payload, chunk), 0x841C0802);
    EXPECT_FAILS(Older(socket)->SendFile(Text(std::wstring(260, L'a'))), 0x841C0802);

    // The phone takes 1000 bytes, then 100 of 500, and refuses the last 400 with status 7. The
    // completion therefore counts 1100.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 1000));
    phone.Expect(kSocketServer, SendRequest(data, 1000, 500)).Reply(Sent(0, 100));
    phone.Expect(kSocketServer, SendRequest(data, 1100, 400)).Reply(Sent(7, 0));
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    const Strings fired = UntilCompleted(events);
    EXPECT_THAT(fired.back(), StartsWith("5(1, 5, 1, \"Call control: The socket server"));
    EXPECT_THAT(fired.back(), HasSubstr("status 7"));
    // The refusal shows the request that the phone refused, with its data, as the codec writes it: as a
    // string's, without the ids that the stream gave it on its way out. The text cuts the data short.
    std::string refused = "00 00 10 2B 01 9A 00 00 00 18 05 00 00 00 01 90 " +
                          ToHex({reinterpret_cast<const std::uint8_t*>(data.data()) + 1100, 16});
    // The error text writes its bytes in lower case with commas between them, so the expected
    // request is brought into that form.
    std::ranges::replace(refused, ' ', ',');
    std::ranges::transform(refused, refused.begin(),
                           [](char c) { return static_cast<char>(std::tolower(c)); });
    // In the header 01 9A is 410, the 400 data bytes plus the ten bytes counted with them, and 01
    // 90 is the 400 alone.
    EXPECT_THAT(fired.back(), HasSubstr("Request: " + refused + ','));
    EXPECT_THAT(fired.back(), HasSubstr(", 1100)"));
    phone.WaitUntilDone();

    // So do a phone that takes more than it was sent, and a flow-control notice for another socket.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 1001));
    // The phone claims 1001 bytes of a request for 1000. Believed, that would move the sender past
    // what it had sent, so the transfer ends with a range error.
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    EXPECT_THAT(UntilCompleted(events).back(),
                StartsWith("5(1, 5, 1, \"Call control: An argument is out of range"));
    phone.WaitUntilDone();

    // The notice names socket 6 while socket 5 waits for the end of its flow control, which ends
    // the transfer instead of being skipped.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(26, 0)).Reply("31 06 1B");
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    EXPECT_THAT(UntilCompleted(events).back(),
                StartsWith("5(1, 5, 1, \"Call control: An argument is out of range"));
    phone.WaitUntilDone();

    // An empty file is found by the transfer, not by the call: SendFile succeeds, the start is
    // fired, and the completion reports failure without a request having been sent.
    Write(file, "");
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    EXPECT_THAT(UntilCompleted(events), ElementsAre("2(1, 5)", "5(1, 5, 1, \"File size is 0\", 0)"));
}

TEST_F(FileTransfer, TheLargestPayloadGoesInOneRequest)
{
    // 65525 is FF F5 in the request. With the ten other bytes it makes 65535, the most that the
    // 16-bit length can hold.
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(65525);
    const std::wstring file = FileName(L"largest.bin");
    Write(file, data);

    phone
        .Expect(kSocketServer,
                "18 05 00 00 00 FF F5 " + ToHex({reinterpret_cast<const std::uint8_t*>(data.data()), 65525}))
        .Reply(Sent(0, 65525));
    EXPECT_OK(socket->SendFile(Text(file), 65525, 65525));
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "4(1, 5, 65525, rate)", "5(1, 5, 0, null, 65525)"));
}

TEST_F(FileTransfer, AWaitThatFailsEndsTheTransferWithItsOwnCodeAndText)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(1500);
    const std::wstring file = FileName(L"unanswered.bin");
    Write(file, data);
    constexpr auto kTimedOut = static_cast<HRESULT>(0x84009004);
    // A code put into the transport by the test, so that the records below can be told from those
    // of a real time-out.
    constexpr auto kBroken = static_cast<HRESULT>(0x84001234);
    // Ours, not the transport library's.
    const std::string silence = "\"Phone transport: The phone did not answer in time.\"";

    // The phone falls silent after the second request, or after the flow-control status that answers it, or
    // the transport fails as the answer comes.
    const struct
    {
        // Adds to the scripted second request whatever is to go wrong with its answer.
        std::function<void(CScriptedPhone::CStep&)> answer;
        HRESULT code;
        std::string end; ///< Of the completion, after its result.
    } cases[] = {
        {[](CScriptedPhone::CStep& step) { step.Silence(); }, kTimedOut, silence + ", 1000)"},
        {[](CScriptedPhone::CStep& step) { step.Reply(Sent(26, 200)).Silence(); }, kTimedOut,
         silence + ", 1200)"},
        // The text is the transport library's.
        {[&](CScriptedPhone::CStep& step) {
             step.Then([&](const auto&) { FailTransportCall("VRDReceive", kBroken); }).Reply(Sent(0, 500));
         },
         kBroken, ", 1000)"},
    };
    // Gathers the codes of the error records that contain the text. Comparing the result with a
    // single code also checks that the failure was logged once.
    const auto codesOf = [&](const std::string& text) {
        std::vector<HRESULT> codes;
        for (const Simulator::CLogEntry& entry : host.log->GetEntries()) {
            if (entry.kind == Simulator::CLogEntry::kError && entry.text.find(text) != std::string::npos)
                codes.push_back(entry.code);
        }
        return codes;
    };
    for (const auto& [answer, code, end] : cases) {
        // The records of the case before would otherwise be counted with this one's.
        host.log->Clear();
        phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 1000));
        answer(phone.Expect(kSocketServer, SendRequest(data, 1000, 500)));
        EXPECT_OK(Older(socket)->SendFile(Text(file)));
        const std::string completion = UntilCompleted(events).back();
        EXPECT_THAT(completion, StartsWith("5(1, 5, 1, ")) << code;
        EXPECT_THAT(completion, testing::EndsWith(end)) << code;
        EXPECT_THAT(codesOf("Exception thrown from data sender"), ElementsAre(code));
        EXPECT_THAT(codesOf("Unexpected error"), ElementsAre(code));
        phone.WaitUntilDone();
    }

    // The receiver's wait gives the same texts, and logs which failure it was before it ends.
    const struct
    {
        std::function<void(CScriptedPhone::CStep&)> answer;
        HRESULT code;
        std::string record;
        std::string end;
    } receives[] = {
        {[](CScriptedPhone::CStep& step) { step.Silence(); }, kTimedOut,
         "Exception thrown, receive timeout, not suspended.", silence + ", 0)"},
        {[&](CScriptedPhone::CStep& step) {
             step.Then([&](const auto&) { FailTransportCall("VRDReceive", kBroken); })
                 .Reply("16 05 00 04 00 00 00");
         },
         kBroken, "Exception thrown, not timeout.", ", 0)"},
    };
    for (const auto& [answer, code, record, end] : receives) {
        host.log->Clear();
        // Without a size from the caller a receive asks for 28 00 in hex, 10240 bytes.
        answer(phone.Expect(kSocketServer, "15 05 04 28 00 04 00"));
        EXPECT_OK(Older(socket)->ReceiveFile(Text(FileName(L"unreceived.bin")), 1));
        const std::string completion = UntilCompleted(events).back();
        EXPECT_THAT(completion, StartsWith("5(1, 5, 1, ")) << code;
        EXPECT_THAT(completion, testing::EndsWith(end)) << code;
        EXPECT_EQ(host.log->Count("Exeption from wait"), 1U) << code;
        EXPECT_THAT(codesOf(record), ElementsAre(code));
        phone.WaitUntilDone();
    }
}

TEST_F(FileTransfer, ReceivesEveryByteThatArrivesThroughSuspensionAndFailure)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(1300);
    const std::wstring file = FileName(L"receive.bin");
    // The old content is longer than the 1300 bytes to come, so a file that was not emptied first
    // would show a remainder at its end.
    Write(file, "older and longer content, which goes " + std::string(2000, 'x'));

    const std::string request = "15 05 04 03 E8 04 00";
    phone.Expect(kSocketServer, request).Reply(Received(data, 0, 600)).Reply(Received(data, 600, 400, true));
    // The second request meets a time-out, then 300 bytes, then a failure with status 7. The 300
    // bytes still reach the file and the count before the transfer ends.
    phone.Expect(kSocketServer, request)
        .Silence()
        .Reply(Received(data, 1000, 300))
        .Reply("16 05 07 04 00 00 00");
    // Suspended before the start, so that the silence is taken as part of the suspension. With the
    // network up, the same time-out would end the transfer.
    Suspend();
    TakeTimeOuts();
    EXPECT_OK(socket->ReceiveFile(Text(file), 1000, 3));
    // Clearing the suspension before the wait has timed out would turn that time-out into a
    // failure, so the order of these two lines matters.
    ASSERT_TRUE(host.log->WaitFor("Receive timeout, suspended"));
    phone.Indicate(kSocketServer, kSuspensionCleared);

    const Strings fired = UntilCompleted(events);
    EXPECT_THAT(fired, ElementsAre("2(1, 5)", "3(1, 5, 1000, rate)", "3(1, 5, 1300, rate)",
                                   StartsWith("5(1, 5, 1, ")));
    EXPECT_THAT(fired.back(), HasSubstr("status 7"));
    EXPECT_THAT(fired.back(), HasSubstr(", 1300)"));
    EXPECT_EQ(Read(file), data);
    // The first call only asks the stream to tell of arrivals.
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(0, 3000, 3000, 3000, 3000, 3000));

    // The next receive on the same socket starts afresh.
    phone.Expect(kSocketServer, "15 05 04 28 00 04 00")
        .Reply(Received(data, 0, 10))
        .Reply(Received(data, 0, 0));
    // The file held 1300 bytes and must now hold 10, so a new receive replaces the old content.
    EXPECT_OK(CLoadedDll::Query<IPhoneSocket2>(socket)->ReceiveFile(Text(file), 1));
    EXPECT_THAT(UntilCompleted(events), ElementsAre("2(1, 5)", "3(1, 5, 10, rate)", "5(1, 5, 0, null, 10)"));
    EXPECT_EQ(Read(file), data.substr(0, 10));

    // The empty response comes first, so the end is a failure with a text of its own, after a
    // progress event of 0 bytes.
    phone.Expect(kSocketServer, "15 05 04 28 00 04 00").Reply(Received(data, 0, 0));
    EXPECT_OK(Older(socket)->ReceiveFile(Text(file), 1));
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "3(1, 5, 0, rate)", "5(1, 5, 1, \"No data was received.\", 0)"));
}

TEST_F(FileTransfer, AResponseThatItsClassRefusesEndsTheTransferWithTheCodecsCodeAndText)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(10);
    const std::wstring file = FileName(L"refused.bin");
    // Data counted past the end of the response, and a response that ends before its count.
    for (const char* refused : {"16 05 00 04 00 00 10 01 02", "16 05 00 04 00 00"}) {
        SCOPED_TRACE(refused);
        // The first response is good and has to survive the second: its ten bytes are written and
        // reported before the transfer ends with the error.
        phone.Expect(kSocketServer, "15 05 04 28 00 04 00").Reply(Received(data, 0, 10)).Reply(refused);
        EXPECT_OK(Older(socket)->ReceiveFile(Text(file), 1));
        EXPECT_THAT(
            UntilCompleted(events),
            ElementsAre("2(1, 5)", "3(1, 5, 10, rate)",
                        "5(1, 5, 1, \"Orv::ServerApi::Sckt::CRecvResp::SetData(): the message ends in the "
                        "middle of a field.\", 10)"));
        EXPECT_EQ(Read(file), data);
        // The failure is the wait's, with the records of the codec and of the receiver.
        std::vector<std::string> records;
        // Gathers the records with the codec's code in the order logged; the last two have to be
        // the codec's own and then the receiver's.
        for (const CLogEntry& entry : host.log->GetEntries()) {
            if (entry.kind == CLogEntry::kError && entry.code == static_cast<HRESULT>(0x84030016))
                records.push_back(entry.text);
        }
        // An assertion that ends the test, because stepping back two from the end of a shorter
        // vector would be undefined.
        ASSERT_GE(records.size(), 2U);
        EXPECT_THAT(
            std::vector(records.end() - 2, records.end()),
            ElementsAre(testing::EndsWith("CRecvResp::SetData(): the message ends in the middle of a field."),
                        testing::EndsWith("Exception thrown, not timeout.")));
        phone.WaitUntilDone();
    }
}

TEST_F(FileTransfer, ADatagramSocketAsksOnceAndTakesEveryResponse)
{
    const auto socket = Reserved(6);
    Events events(socket);
    // Two responses of 1000 bytes make up the data. Between them come one with status 0A and one
    // for socket 7, whose bytes must not reach the file.
    const std::string data = Pattern(2000);
    const std::wstring file = FileName(L"datagrams.bin");

    // A datagram cut short brings nothing, but ends nothing either.
    phone.Expect(kSocketServer, "15 05 08 00 00 04 00")
        .Reply("16 05 00 08 00 03 E8 " + ToHex({reinterpret_cast<const std::uint8_t*>(data.data()), 1000}))
        .Reply("16 05 0A 08 00 00 01 FF")
        .Reply("16 07 00 08 00 00 01 FF")
        .Reply("16 05 00 08 00 03 E8 " +
               ToHex({reinterpret_cast<const std::uint8_t*>(data.data()) + 1000, 1000}))
        .Reply("16 05 00 08 00 00 00");
    EXPECT_OK(Older(socket)->ReceiveFile(Text(file), 5));
    // A single request serves the whole transfer, and the one progress event covers both
    // datagrams.
    EXPECT_THAT(UntilCompleted(events),
                ElementsAre("2(1, 5)", "3(1, 5, 2000, rate)", "5(1, 5, 0, null, 2000)"));
    EXPECT_EQ(Read(file), data);
    EXPECT_FAILS(Older(socket)->ReceiveFile(Text(L""), 5), 0x841C0802);
    // 65536 does not fit the two-byte size of the request; 65535 is still accepted, as the next
    // test shows.
    EXPECT_FAILS(socket->ReceiveFile(Text(file), 65536, 5), 0x841C0802);
}

TEST_F(FileTransfer, AResponseThatWouldOverfillTheBatchFollowsIt)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::wstring file = FileName(L"full.bin");
    phone.Expect(kSocketServer, "15 05 04 FF FF 04 00")
        .Reply("16 05 00 04 00 FA 00 AA*64000")
        .Reply("16 05 00 04 00 07 D0 BB*2000")
        .Reply("16 05 00 04 00 00 00");
    // The batch holds 65535 bytes. After 64000 (FA 00) the next 2000 (07 D0) would make 66000, so
    // the first part is written and reported alone and the rest follows, without a second request.
    EXPECT_OK(socket->ReceiveFile(Text(file), 65535, 5));
    EXPECT_THAT(UntilCompleted(events), ElementsAre("2(1, 5)", "3(1, 5, 64000, rate)", "3(1, 5, 66000, rate)",
                                                    "5(1, 5, 0, null, 66000)"));
    EXPECT_EQ(Read(file), std::string(64000, '\xAA') + std::string(2000, '\xBB'));
}

TEST_F(FileTransfer, EachWaitForTheNetworkSaysWhereItWasAndEndsAsThatPlaceDoes)
{
    const std::string data = Pattern(100);
    const std::wstring sent = FileName(L"suspended.bin");
    Write(sent, data);
    const std::wstring received = FileName(L"resumed.bin");
    const std::string receive = "15 05 04 00 64 04 00";
    constexpr auto kStopped = static_cast<HRESULT>(0x841C0809);

    // Each transfer is brought to its wait, which the network's return or a close then ends. A suspended
    // status makes a send wait whether or not the network is suspended.
    const struct
    {
        const char* name;
        // Whether the network is suspended before the transfer starts.
        bool suspended;
        bool sends;
        // Scripts the phone and, where the case needs it, blocks until the log shows that the
        // transfer has reached its wait.
        std::function<void()> toWait;
        // Whether a Close ends the wait; otherwise the return of the network does.
        bool closes;
        Strings texts; ///< In the order logged.
        // The beginning of the completion event, since a stop's text is left open.
        std::string completion;
    } cases[] = {
        {"a send that the phone answers with its suspended status", false, true,
         [&] {
             phone.Expect(kSocketServer, SendRequest(data, 0, 100))
                 .Reply(Sent(49, 0))
                 .Indicate(kSocketServer, kSuspensionCleared);
             // Status 49 took no byte, so the whole request comes a second time after the
             // suspension is cleared.
             phone.Expect(kSocketServer, SendRequest(data, 0, 100)).Reply(Sent(0, 100));
         },
         false, Strings{"Receive timeout, suspended", "SendData: Suspension cleared."},
         "5(1, 5, 0, null, 100)"},
        {"the same, closed", false, true,
         [&] {
             // No clearing follows, so the send stays in its wait until Close. The network itself
             // was not suspended here.
             phone.Expect(kSocketServer, SendRequest(data, 0, 100)).Reply(Sent(49, 0));
             ASSERT_TRUE(host.log->WaitFor("Receive timeout, suspended"));
         },
         true, Strings{"Receive timeout, suspended", "SendData: loop was terminated by user."},
         "5(1, 5, 1, "},
        {"a send that finds the network suspended, closed", true, true,
         [&] { ASSERT_TRUE(host.log->WaitFor("Data packed: ")); }, true,
         Strings{"SendData: Send loop was terminated by user"}, "5(1, 5, 1, "},
        {"a receive that the phone is silent to", true, false,
         [&] {
             phone.Expect(kSocketServer, receive)
                 .Silence()
                 .Reply(Received(data, 0, 10))
                 .Reply(Received(data, 0, 0));
             // The time-out has to be logged under suspension before the network comes back, or
             // the silence would end the receive.
             ASSERT_TRUE(host.log->WaitFor("Receive timeout, suspended"));
             phone.Indicate(kSocketServer, kSuspensionCleared);
         },
         false, Strings{"Exeption from wait", "Receive timeout, suspended", "Suspension cleared."},
         "5(1, 5, 0, null, 10)"},
        {"the same, closed: the batch ends, with nothing in it", true, false,
         [&] {
             phone.Expect(kSocketServer, receive).Silence();
             ASSERT_TRUE(host.log->WaitFor("Receive timeout, suspended"));
         },
         true,
         Strings{"Exeption from wait", "Receive timeout, suspended", "Receive loop was terminated by user."},
         "5(1, 5, 1, \"No data was received.\", 0)"},
    };
    for (const auto& [name, suspended, sends, toWait, closes, texts, completion] : cases) {
        SCOPED_TRACE(name);
        // The waits in toWait look for texts that an earlier case has logged too, and would return
        // at once on an old record.
        host.log->Clear();
        const auto socket = Reserved();
        Events events(socket);
        if (suspended) {
            // The log is new for each case.
            phone.Indicate(kSocketServer, kSuspended);
            ASSERT_TRUE(host.log->WaitFor("Network suspended"));
        }
        if (sends)
            EXPECT_OK(Older(socket)->SendFile(Text(sent)));
        else
            EXPECT_OK(socket->ReceiveFile(Text(received), 100, 5));
        toWait();
        if (closes) {
            phone.Expect(kSocketServer, "03 05 00").Reply("04 00 05");
            EXPECT_OK(socket->Close(0));
        }
        EXPECT_THAT(UntilCompleted(events).back(), StartsWith(completion));
        phone.WaitUntilDone();

        Strings said;
        bool stopped = false;
        // Keeps just the expected texts, in the order they were logged, so other records do not
        // matter but a repeated or misplaced one does.
        for (const CLogEntry& entry : host.log->GetEntries()) {
            // Past the "Instance: n, " that the object's records begin with.
            const std::size_t comma = entry.text.find(", ");
            // A record without a comma is taken whole.
            const std::string text = comma == std::string::npos ? entry.text : entry.text.substr(comma + 2);
            if (std::ranges::find(texts, text) != texts.end())
                said.push_back(text);
            stopped = stopped || (entry.kind == CLogEntry::kError && entry.code == kStopped);
        }
        EXPECT_EQ(said, texts);
        // A closed send ends with a code of its own; a receive keeps what came.
        EXPECT_EQ(stopped, closes && sends);
    }
}

TEST_F(FileTransfer, CloseStopsTheTransferAndTheNextOneRunsWhole)
{
    const auto socket = Reserved();
    Events events(socket);
    const std::string data = Pattern(1000);
    const std::wstring file = FileName(L"stopped.bin");
    Write(file, data);

    // The suspension holds the send before its first request, so it is certain to be still running
    // for the two calls that follow.
    Suspend();
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    // A second send is refused while the first one runs, and the first is not disturbed.
    EXPECT_FAILS(Older(socket)->SendFile(Text(file)), 0x841C0802);
    phone.Expect(kSocketServer, "03 05 00").Reply("04 00 05");
    EXPECT_OK(socket->Close(0));
    EXPECT_THAT(UntilCompleted(events).back(), StartsWith("5(1, 5, 1, "));
    EXPECT_EQ(host.log->Count("Data transfer stopped."), 1U);

    phone.Indicate(kSocketServer, kSuspensionCleared);
    ASSERT_TRUE(host.log->WaitFor("Network suspension cleared"));
    // Close took the descriptor away, so this request carries 0 in place of 5, and so does the
    // completion event.
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000, 0)).Reply(Sent(0, 1000));
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    EXPECT_EQ(UntilCompleted(events).back(), "5(1, 0, 0, null, 1000)");
}

TEST_F(FileTransfer, AStopReturnsOnlyOnceTheClientHasHadTheEnd)
{
    const auto socket = Reserved();
    const std::wstring file = FileName(L"awaited.bin");
    Write(file, Pattern(1000));

    // The client takes its time over the end, which a stop must wait for.
    constexpr DISPID kTransferCompleted = 5;
    // Counted on the thread that delivers the event and read on this one, hence atomic.
    std::atomic<int> ends = 0;
    Events events(socket, [&](const CRecordedEvent& event) {
        if (event.id == kTransferCompleted) {
            // The count goes up after the pause, so a stop that returned without waiting for the
            // handler would still find 0.
            Sleep(300);
            ++ends;
        }
    });
    // The linger time first, since Close leaves the socket without its descriptor.
    const struct
    {
        std::function<HRESULT()> stop;
        std::string request;
        std::string response;
    } stops[] = {
        {[&] { return socket->SetSocketOptionLingerTime(0, 0); }, "1B 00 01 10 11 05 00 00 00 00 00",
         "1C 00 00"},
        {[&] { return socket->Close(0); }, "03 05 00", "04 00 05"},
    };
    // One suspension serves both rounds: neither send gets as far as a request, and the stop's own
    // request is the one the phone sees.
    Suspend();
    for (const auto& [stop, request, response] : stops) {
        ends = 0;
        EXPECT_OK(Older(socket)->SendFile(Text(file)));
        phone.Expect(kSocketServer, request).Reply(response);
        EXPECT_OK(stop()) << request;
        // Read directly after the stop, before anything else could wait for the event.
        EXPECT_EQ(ends, 1) << request;
        EXPECT_THAT(UntilCompleted(events).back(), StartsWith("5(1, 5, 1, ")) << request;
        phone.WaitUntilDone();
    }
    EXPECT_EQ(host.log->Count("Data transfer stopped."), 2U);
}

TEST_F(FileTransfer, ReleasingTheSocketEndsItsTransfersFirst)
{
    auto socket = Reserved();
    const std::string data = Pattern(100);
    const std::wstring file = FileName(L"released.bin");
    Write(file, data);

    // One waits for the phone's answer, the other for the network to come back.
    phone.Expect(kSocketServer, SendRequest(data, 0, 100));
    EXPECT_OK(Older(socket)->SendFile(Text(file)));
    // The request has to be out before the network is suspended; otherwise the send would wait for
    // the network and not for the answer.
    phone.WaitUntilDone();
    Suspend();
    phone.Expect(kSocketServer, "15 05 04 28 00 04 00").Silence();
    EXPECT_OK(Older(socket)->ReceiveFile(Text(FileName(L"unreceived.bin")), 100));
    ASSERT_TRUE(host.log->WaitFor("Receive timeout, suspended"));

    // Drops the test's reference while both transfers wait. The stop is logged once for the two of
    // them.
    socket.Reset();
    EXPECT_EQ(host.log->Count("Data transfer stopped."), 1U);
}

TEST_F(FileTransfer, AReleaseStopsASendWithTheStopsOwnRecordWhereverItWaits)
{
    const std::string data = Pattern(100);
    const std::wstring file = FileName(L"stopped.bin");
    Write(file, data);
    // Gathers the codes of the error records that contain the text; an empty result means that no
    // such record was written.
    const auto codesOf = [&](const std::string& text) {
        std::vector<HRESULT> codes;
        for (const CLogEntry& entry : host.log->GetEntries()) {
            if (entry.kind == CLogEntry::kError && entry.text.find(text) != std::string::npos)
                codes.push_back(entry.code);
        }
        return codes;
    };
    constexpr auto kStopped = static_cast<HRESULT>(0x841C0809);

    // The send waits for the answer to its request, or for the end of the flow control that the answer
    // turns on. Either way its stream did not fail, so the records of a failed send or wait are not written.
    const struct
    {
        const char* name;
        std::function<void(CScriptedPhone::CStep&)> answer;
    } cases[] = {
        {"the answer", [](CScriptedPhone::CStep&) {}},
        {"the end of flow control", [](CScriptedPhone::CStep& step) { step.Reply(Sent(26, 40)); }},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        auto socket = Reserved();
        host.log->Clear();
        answer(phone.Expect(kSocketServer, SendRequest(data, 0, 100)));
        EXPECT_OK(Older(socket)->SendFile(Text(file)));
        // Makes sure that the request has reached the phone, so that the release meets a send that
        // is already waiting.
        phone.WaitUntilDone();
        socket.Reset();
        // The stop leaves one record with its own code; the records that a failed wait would
        // leave, checked next, must be absent.
        EXPECT_THAT(codesOf("The transfer was stopped"), ElementsAre(kStopped));
        EXPECT_THAT(codesOf("Exception thrown from data sender"), testing::IsEmpty());
        EXPECT_THAT(codesOf("Unexpected error"), testing::IsEmpty());
    }
}

TEST_F(FileTransfer, TheNextTransferStartsFromTheLastOnesEndWhichItNeverCutsShort)
{
    const auto socket = Reserved();
    const auto sender = Older(socket);
    const std::string data = Pattern(100);
    const std::wstring file = FileName(L"again.bin");
    Write(file, data);

    // The first end starts the next transfer from inside its event; the second end keeps its client busy.
    constexpr DISPID kTransferCompleted = 5;
    int ends = 0;
    std::promise<HRESULT> restarted;
    std::promise<void> busy;
    std::promise<void> done;
    // Holds the second end inside its handler until the test has tried to start another send.
    const std::shared_future<void> mayReturn = done.get_future().share();
    Events events(socket, [&](const CRecordedEvent& event) {
        if (event.id != kTransferCompleted)
            return;
        if (++ends == 1) {
            // The start is made on the thread that is delivering the end. The result goes out
            // through a promise because the test checks it on its own thread.
            restarted.set_value(sender->SendFile(Text(file)));
        } else if (ends == 2) {
            busy.set_value();
            mayReturn.wait();
        }
    });
    const std::string request =
        "18 05 00 00 00 00 64 " + ToHex({reinterpret_cast<const std::uint8_t*>(data.data()), 100});
    phone.Expect(kSocketServer, request).Reply("19 00 05 00 00 00 00 00 64");
    phone.Expect(kSocketServer, request).Reply("19 00 05 00 00 00 00 00 64");
    EXPECT_OK(sender->SendFile(Text(file)));
    EXPECT_OK(restarted.get_future().get());
    // From here on the second end is known to be in its handler, which returns once done is set.
    busy.get_future().wait();
    phone.WaitUntilDone();

    // Meanwhile the last thread still delivers its end: another caller may not start yet, and it goes on.
    EXPECT_FAILS(sender->SendFile(Text(file)), 0x841C0802);
    done.set_value();
    const Strings one = {"2(1, 5)", "4(1, 5, 100, rate)", "5(1, 5, 0, null, 100)"};
    // The second may begin before the first one's end is recorded.
    Strings fired = UntilCompleted(events);
    // UntilCompleted() stops at one completion, so two calls are needed to collect both runs.
    for (std::string& event : UntilCompleted(events))
        fired.push_back(std::move(event));
    Strings two = one;
    two.insert(two.end(), one.begin(), one.end());
    // The order between the runs is open, as said above, but the six events have to be there, with
    // none missing or repeated.
    EXPECT_THAT(fired, testing::UnorderedElementsAreArray(two));

    phone.Expect(kSocketServer, request).Reply("19 00 05 00 00 00 00 00 64");
    // Once the second end has been delivered, the same call that was refused from this thread
    // succeeds.
    EXPECT_OK(sender->SendFile(Text(file)));
    EXPECT_EQ(UntilCompleted(events), one);
}

TEST_F(FileTransfer, AStopFromAnotherThreadWaitsForTheRunThatTheLastEndStarted)
{
    UseHealthyPhone();
    const std::wstring file = FileName(L"raced.bin");
    Write(file, Pattern(3000));
    constexpr DISPID kTransferStarted = 2;
    constexpr DISPID kTransferCompleted = 5;
    constexpr int kRounds = 40;
    // The client starts a second run from inside the first one's end, while another thread closes the socket:
    // the rounds move the close from before the first end to after the second.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto socket = Reserved();
        ASSERT_OK(socket->Connect(Text(L"10.0.0.1"), 9));
        std::atomic<int> starts = 0;
        std::atomic<int> ends = 0;
        // E_PENDING marks a restart that was not made, which the check at the end of the round
        // would show as a failure.
        std::atomic<HRESULT> restarted = E_PENDING;
        const Events events(socket, [&](const CRecordedEvent& event) {
            if (event.id == kTransferStarted)
                ++starts;
            // The id is tested first, so the counter moves for completions alone, and the first of
            // them starts the second run.
            if (event.id == kTransferCompleted && ++ends == 1)
                restarted = socket->SendFile(Text(file), 1000, 1000);
        });
        ASSERT_OK(socket->SendFile(Text(file), 1000, 1000));
        HRESULT closed = E_PENDING;
        int startsAtClose = 0;
        int endsAtClose = 0;
        std::thread closer([&] {
            // Gives up the processor from 0 times in the first round to 975 in the last, which
            // moves the close along the two runs without a fixed delay.
            for (int turn = 0; turn < round * 25; ++turn)
                SwitchToThread();
            closed = socket->Close(0);
            // The counts are copied as soon as Close returns; read later, they would not show
            // whether it had waited.
            startsAtClose = starts;
            endsAtClose = ends;
        });
        // The plain variables that the thread writes may be read only after this join.
        closer.join();
        EXPECT_OK(closed);
        // Whichever run the close met, it returned once the client had had the end of both.
        EXPECT_EQ(startsAtClose, 2);
        EXPECT_EQ(endsAtClose, 2);
        EXPECT_OK(restarted.load());
    }
    // That record belongs to a close that could not wait for the transfer, and here none may give
    // up.
    EXPECT_EQ(host.log->Count("Data transfer not stopped. Closing anyway"), 0U);
}

TEST_F(FileTransfer, AClientClosesTheSocketFromInsideAnEventOfItsTransfer)
{
    const auto socket = Reserved();
    const std::string data = Pattern(2500);
    const std::wstring file = FileName(L"closed.bin");
    Write(file, data);

    constexpr DISPID kDataSent = 4;
    std::promise<HRESULT> closed;
    bool once = false;
    Events events(socket, [&](const CRecordedEvent& event) {
        // Closes at the first progress event only; a second call would also set the promise twice,
        // which throws.
        if (event.id == kDataSent && !std::exchange(once, true))
            closed.set_value(socket->Close(0));
    });
    phone.Expect(kSocketServer, SendRequest(data, 0, 1000)).Reply(Sent(0, 1000));
    phone.Expect(kSocketServer, "03 05 00").Reply("04 00 05");
    // With chunks of 1000 the first progress event comes after the first request, while 1500 bytes
    // are still to be sent.
    EXPECT_OK(socket->SendFile(Text(file), 1000, 1000));
    // The transfer ends at its next read, once the event is over.
    const Strings fired = UntilCompleted(events);
    EXPECT_OK(closed.get_future().get());
    ASSERT_EQ(fired.size(), 3U);
    EXPECT_THAT(fired.back(), StartsWith("5(1, "));
    // The descriptor is left out of the comparison, as the close has already changed the socket.
    EXPECT_THAT(fired.back(),
                testing::EndsWith(", 1, \"Total amount of data sent was 1000 of 2500\", 1000)"));
    // Close runs inside the transfer's own event, so waiting for the transfer would mean waiting
    // for itself. It logs this and goes on.
    EXPECT_EQ(host.log->Count("Data transfer not stopped. Closing anyway"), 1U);

    // Inside the end, the transfer has nothing left to stop.
    const auto other = Reserved();
    constexpr DISPID kTransferCompleted = 5;
    std::promise<HRESULT> closedAtEnd;
    Events ends(other, [&](const CRecordedEvent& event) {
        if (event.id == kTransferCompleted)
            closedAtEnd.set_value(other->Close(0));
    });
    Write(file, data.substr(0, 100));
    phone.Expect(kSocketServer, SendRequest(data, 0, 100)).Reply(Sent(0, 100));
    phone.Expect(kSocketServer, "03 05 00").Reply("04 00 05");
    // The first half logged a stop that could not wait, and the counts below must not include it.
    host.log->Clear();
    EXPECT_OK(Older(other)->SendFile(Text(file)));
    EXPECT_EQ(UntilCompleted(ends).back(), "5(1, 5, 0, null, 100)");
    EXPECT_OK(closedAtEnd.get_future().get());
    EXPECT_EQ(host.log->Count("Data transfer stopped."), 0U);
    EXPECT_EQ(host.log->Count("Data transfer not stopped."), 0U);
}

TEST_F(FileTransfer, AStopWhoseClientLetsGoInsideTheTransfersEndEndsBeforeItsObject)
{
    const std::string data = Pattern(100);
    const std::wstring file = FileName(L"let_go.bin");
    Write(file, data);
    const struct
    {
        const char* method;
        std::function<HRESULT(IPhoneSocket3&)> stop;
        const char* request;
        const char* reply;
    } cases[] = {
        {"CPhoneSocket::Close", [](IPhoneSocket3& socket) { return socket.Close(0); }, "03 05 00",
         "04 00 05"},
        {"CPhoneSocket::SetSocketOptionLingerTime",
         [](IPhoneSocket3& socket) { return socket.SetSocketOptionLingerTime(1, 0); },
         "1B 00 01 10 11 05 00 00 00 00 01", "1C 00 00"},
    };
    for (const auto& stopping : cases) {
        const std::string method = stopping.method;
        const char* const reply = stopping.reply;
        SCOPED_TRACE(method);
        const std::size_t from = host.log->GetEntries().size();
        // The number of destruction records that the log will hold once this round's socket is
        // gone; earlier sockets have left theirs.
        const std::size_t ends = host.log->Count("Destroying object class CPhoneSocket") + 1;
        auto socket = Reserved();
        // The transfer waits for the network until the stop ends it.
        Suspend();
        EXPECT_OK(Older(socket)->SendFile(Text(file)));

        // As a script calls it: the call holds no reference of its own, so the handler lets go of the last
        // one.
        IPhoneSocket3* const unheld = socket.Get();
        constexpr DISPID kTransferCompleted = 5;
        std::jthread phoneGoesOn;
        // The handler has to undo its own connection, so the variable must exist before the
        // handler that refers to it is made.
        std::optional<Events> events;
        events.emplace(socket, [&](const CRecordedEvent& event) {
            // A thread already started means that the end has been handled once; releasing a
            // second time would be wrong.
            if (event.id != kTransferCompleted || phoneGoesOn.joinable())
                return;
            events->Unadvise();
            // Detach gives the reference up without releasing it, so this Release is the one that
            // counts. Its result tells whether another reference still keeps the object.
            const ULONG left = socket.Detach()->Release();
            // The handler returns at once and leaves the waiting to this thread. left is copied
            // because it is gone by the time the thread uses it.
            phoneGoesOn = std::jthread([&, left, reply] {
                // An object that did not survive that release is ended on another thread once the event is
                // over; the phone answers the stop's request after that, and only once it has come: the stop
                // sends it after the event, on a thread of its own.
                if (left == 0)
                    host.log->WaitFor("Destroying object class CPhoneSocket", ends);
                phone.WaitUntilDone();
                phone.Reply(reply);
            });
        });
        phone.Expect(kSocketServer, stopping.request);
        // Called through the bare pointer, which stays usable during the call only if the stop
        // itself keeps the object alive.
        EXPECT_OK(stopping.stop(*unheld));
        JoinWithin(phoneGoesOn, kPatienceMs, "the phone's reply after the release");

        const std::vector<CLogEntry> entries = host.log->GetEntries();
        const auto position = [&](auto is) {
            // Looks from this round's first record on and gives the index in the whole log; a
            // record that is not found gives the log's size.
            return std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end(), is) -
                   entries.begin();
        };
        const auto stopEnded = position(
            [&](const CLogEntry& entry) { return entry.kind == CLogEntry::kLeave && entry.text == method; });
        const auto destroyed = position([](const CLogEntry& entry) {
            return entry.text.find("Destroying object class CPhoneSocket") != std::string::npos;
        });
        EXPECT_LT(stopEnded, destroyed);
        // Shows that the destruction was found. With the check above, the end of the stop was
        // found as well.
        EXPECT_LT(destroyed, std::ssize(entries));
    }
}

TEST_F(FileTransfer, SendAndReceiveRunAtOnceThroughTheHealthyPhone)
{
    UseHealthyPhone();
    const auto socket = Reserved();
    Events events(socket);
    // Sent and echoed before the file, so that the receive finds at least 1000 bytes however the
    // two transfers overlap.
    const std::string first(1000, 'p');
    const std::string data = Pattern(200000);
    const std::wstring sent = FileName(L"echoed.bin");
    const std::wstring received = FileName(L"echo.bin");
    Write(sent, data);

    EXPECT_OK(socket->Connect(Text(L"10.0.0.1"), 7));
    EXPECT_OK(socket->SendString(Text(std::wstring(1000, L'p'))));
    EXPECT_OK(Older(socket)->SendFile(Text(sent)));
    EXPECT_OK(socket->ReceiveFile(Text(received), 1000, 5));

    // Both end, whichever goes first; the receive takes the oldest bytes, and as many as were there.
    std::size_t completed = 0;
    // Counts the two completions without asking which transfer they belong to.
    while (completed < 2) {
        if (events.Next().starts_with("5("))
            ++completed;
    }
    const std::string echo = Read(received);
    const std::string all = first + data;
    ASSERT_GE(echo.size(), 1000U);
    // The receive may end before the whole echo has come, so what it got is compared with the
    // beginning of what was sent.
    EXPECT_EQ(echo, all.substr(0, echo.size()));
    EXPECT_OK(socket->Close(0));
}

// Wine's heap checks keep the last blocks freed for a while, so the transfers below use the small requests of
// the default sizes.
TEST_F(FileTransfer, MemoryDoesNotGrowWithTheFile)
{
    UseHealthyPhone();
    host.log->Discard();
    const auto sender = Reserved();
    const auto receiver = Reserved(17, {9, 0}, 1, 6);
    constexpr std::size_t kSize = 8 * 1024 * 1024;
    const std::wstring sent = FileName(L"large.bin");
    const std::wstring received = FileName(L"generated.bin");
    Write(sent, Pattern(kSize));
    // A peer that drops all, and one that sends 8 MiB.
    EXPECT_OK(sender->Connect(Text(L"10.0.0.1"), 9));
    EXPECT_OK(receiver->Connect(Text(L"10.0.0.1"), 19));

    // Runs one transfer to its end and samples the heap at each event before it. The peak may
    // exceed the starting size by less than an eighth of the file, 1 MiB.
    const auto measure = [&](const Com::CPtr<IPhoneSocket3>& socket, const std::function<HRESULT()>& start) {
        Events events(socket);
        const std::size_t before = HeapBytes();
        std::size_t most = before;
        EXPECT_OK(start());
        std::string event;
        while (!(event = events.Next()).starts_with("5(")) {
            // The record of the transport's calls would grow with the file.
            TakeTransportCalls();
            most = std::max(most, HeapBytes());
        }
        EXPECT_THAT(event, testing::EndsWith(", 0, null, 8388608)"));
        EXPECT_LT(most - before, kSize / 8);
    };
    measure(sender, [&] { return Older(sender)->SendFile(Text(sent)); });
    measure(receiver, [&] { return receiver->ReceiveFile(Text(received), 60000, 5); });

    std::string expected(kSize, '\0');
    // The generated stream repeats the 95 printable ASCII characters from the space to the tilde.
    for (std::size_t i = 0; i < kSize; ++i)
        expected[i] = static_cast<char>(' ' + i % 95);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 8 MiB.
    EXPECT_TRUE(Read(received) == expected);
    EXPECT_OK(sender->Close(0));
    EXPECT_OK(receiver->Close(0));
}

} // namespace
