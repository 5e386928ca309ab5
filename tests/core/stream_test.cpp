#include "support/coretest.h"
#include "zv_common/communicationstream/bytemessage.h"
#include "zv_common/communicationstream/exchange.h"
#include "zv_common/diagnostics/messagetext.h"
#include "zv_common/errorhandler.h"

#include <cstring>
#include <functional>

namespace {

using namespace Orv::Communication;
using Simulator::Bytes;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

#define EXPECT_DONE(call) EXPECT_EQ(call, 0x04000000)

/// Makes the transport library seem to be of that product version, to the code in `module`.
CImportPatch PatchVersion(HMODULE module, WORD major)
{
    VS_FIXEDFILEINFO info{};
    info.dwProductVersionMS = MAKELONG(9, major);
    return PATCH_IMPORT(module, VerQueryValueW, [info](auto, auto, void** value, UINT* size) mutable {
        *value = &info;
        *size = sizeof(info);
        return TRUE;
    });
}

class Loader : public CCoreTest
{
protected:
    /// Stands in for the registry, and like Windows' own adds no terminator.
    CImportPatch PatchFolder(std::wstring stored, DWORD storedType = REG_SZ)
    {
        return PATCH_IMPORT(dll.Get(), RegQueryValueExW,
                            [=](auto, auto, auto, DWORD* type, BYTE* data, DWORD* size) -> LSTATUS {
                                const auto needed = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
                                if (std::exchange(*size, needed) < needed)
                                    return ERROR_MORE_DATA;
                                *type = storedType;
                                std::memcpy(data, stored.data(), needed);
                                return ERROR_SUCCESS;
                            });
    }

    static bool IsTransportLoaded() { return GetModuleHandleW(L"cmn_vrd.dll") != nullptr; }

    Com::CPtr<ISim> sim = Create<ISim>(CLSID_Sim);
};

TEST_F(Loader, LoadsOnlyFromASoundRegistryValue)
{
    std::vector<std::wstring> paths;
    const auto load = PATCH_IMPORT(dll.Get(), LoadLibraryW, [&](const wchar_t* path) {
        paths.emplace_back(path);
        return HMODULE{};
    });
    {
        const auto patch =
            PATCH_IMPORT(dll.Get(), RegOpenKeyExA, [](auto...) { return ERROR_FILE_NOT_FOUND; });
        EXPECT_FAILS(ReadImsi(sim), 0x8400A007, R"(Software\Kestrix\ORV\Communication API)");
    }

    const std::wstring longest(259, L'x');
    const struct
    {
        std::wstring stored;
        DWORD type;
    } unsound[] = {{L"C:\\folder", REG_SZ},
                   {longest + L'x', REG_SZ},
                   {longest + L'x' + L'\0', REG_SZ},
                   {std::wstring(5000, L'x'), REG_SZ},
                   {L"", REG_SZ},
                   {std::wstring(2, 0), REG_DWORD}};
    for (const auto& [stored, type] : unsound) {
        const auto patch = PatchFolder(stored, type);
        EXPECT_FAILS(ReadImsi(sim), 0x8400A008, "StreamsDll") << stored.size();
    }
    EXPECT_THAT(paths, IsEmpty());

    for (const std::wstring& folder : {longest, std::wstring(L"C:\\")}) {
        const auto patch = PatchFolder(folder + L'\0');
        EXPECT_FAILS(ReadImsi(sim), 0x8400A005, "cmn_vrd.dll");
    }
    EXPECT_THAT(paths, ElementsAre(longest + L"\\cmn_vrd.dll", L"C:\\\\cmn_vrd.dll"));
}

TEST_F(Loader, RefusesAndFreesALibraryWithoutAGoodVersion)
{
    {
        const auto patch = PATCH_IMPORT(dll.Get(), GetFileVersionInfoSizeW, [](auto...) { return DWORD{0}; });
        EXPECT_FAILS(ReadImsi(sim), 0x8400A009);
    }
    {
        const auto patch = PATCH_IMPORT(dll.Get(), VerQueryValueW, [](auto...) { return FALSE; });
        EXPECT_FAILS(ReadImsi(sim), 0x8400A009);
    }
    const auto patch = PatchVersion(dll.Get(), 3);
    EXPECT_FAILS(ReadImsi(sim), 0x8400A00A, "too old");
    EXPECT_FALSE(IsTransportLoaded());
}

TEST_F(Loader, NeedsEveryExportOfTheLibrarysVersion)
{
    std::string missing;
    Strings asked;
    const auto lookUp = PATCH_IMPORT(dll.Get(), GetProcAddress, [&](HMODULE library, const char* name) {
        return asked.emplace_back(name) == missing ? nullptr : GetProcAddress(library, name);
    });
    for (const auto& [name, position] : {std::pair{"VRDClearFilter", 10U}, {"VRDEnableTimeStamp", 21U}}) {
        missing = name;
        EXPECT_FAILS(ReadImsi(sim), 0x8400A006, name);
        EXPECT_EQ(std::exchange(asked, {}).size(), position);
        EXPECT_FALSE(IsTransportLoaded());
    }

    const auto version = PatchVersion(dll.Get(), 4);
    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));
    EXPECT_EQ(asked.size(), 19U);
    sim.Reset();
    EXPECT_FALSE(IsTransportLoaded());
}

class Stream : public CCoreTest
{
protected:
    static constexpr DWORD kBufferSize = 32;

    void Open()
    {
        stream.reset();
        stream.emplace(host.link->GetUnknown(), L"Own", kBufferSize, &ownLog, 1);
    }

    /// On a transport that receives `written` and claims that the message is `length` bytes long.
    void OpenReceiving(const std::string& written, DWORD length)
    {
        s_written = FromHex(written);
        s_length = length;
        const auto patch = PATCH_IMPORT(
            Com::ThisModule(), GetProcAddress, [real = &GetProcAddress](HMODULE library, const char* name) {
                void* const fake = reinterpret_cast<void*>(&Receive);
                return name == std::string_view("VRDReceive") ? reinterpret_cast<FARPROC>(fake)
                                                              : real(library, name);
            });
        Open();
    }

    CScriptedPhone::CStep& ExpectRequest()
    {
        response.Reset();
        return phone.Expect(kSimlessServer, "2A 01 02");
    }

    /// An answer in which the byte at `offset` is one too high.
    CScriptedPhone::CStep::Action ReplyWrongAt(std::size_t offset)
    {
        return [=, this](const Bytes& sent) {
            Bytes answer = Simulator::Response(sent, {0x2B});
            ++answer.at(offset);
            host.Send(answer);
        };
    }

    std::string Body() { return ToHex(Orv::Slice(response.View(), 9)); }

    void SetUp() override { Open(); }

    std::optional<CStream> stream;
    CXasMessage request{&ownLog, kSimlessServer, 0x2A, {1, 2}};
    CXasMessage response{&ownLog};

private:
    static HRESULT WINAPI Receive(DWORD, BYTE** buffer, DWORD*, DWORD* length, DWORD*, DWORD*, DWORD, HANDLE,
                                  void*, void*)
    {
        std::ranges::copy(s_written, *buffer);
        *length = s_length;
        return S_OK;
    }

    static inline Bytes s_written;
    static inline DWORD s_length = 0;
};

TEST_F(Stream, ARequestClearsSendsOnceAndReceivesOnce)
{
    EXPECT_THAT(TakeCalls(), ElementsAre("VRDRegister 9", "VRDGetObjectID", "VRDEnableObjectIDFilter 1"));
    ExpectRequest().Reply("2B 01").Reply("2B 02");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_THAT(TakeCalls(),
                ElementsAre("VRDClearBuffer", "VRDGetUTID", "VRDSend 3 1 5000", "VRDReceive 5000"));

    DWORD timeOut = 0;
    EXPECT_FAILS(stream->GetTimeOut(2, &timeOut), 0x8400A001, "Phone transport: ");
    EXPECT_FAILS(stream->GetTimeOut(2, nullptr), 0x8400A002);
    ExpectRequest().Reply("2B 03");
    EXPECT_OK(Orv::Attempt(&ownLog, [&] {
        CExchange exchange(*stream, {.timeOut = 700, .sendTimeOut = 800});
        exchange.Ask(request, response);
    }));
    EXPECT_EQ(Body(), "2B 03");
    EXPECT_THAT(TakeCalls(),
                ElementsAre("VRDClearBuffer", "VRDGetUTID", "VRDSend 3 1 800", "VRDReceive 700"));
    EXPECT_EQ(ToHex(phone.GetRequests().back()), "00 00 10 48 00 06 00 01 02 2A 01 02");
}

TEST_F(Stream, AFailureOfTheTransportEndsTheRequestWithItsCodeAndText)
{
    for (const std::string step : {"VRDClearBuffer", "VRDGetUTID", "VRDSend", "VRDReceive"}) {
        if (step == "VRDReceive")
            ExpectRequest();
        FailTransportCall(step, 0x84001234);
        EXPECT_FAILS_WITH_TRANSPORT_TEXT(stream->MsgIO(request, response), 0x84001234, step);
        EXPECT_EQ(TakeTransportCalls().back().name, step);
    }
}

TEST_F(Stream, ChecksWhatItsListNamesAndSkipsNothing)
{
    const struct
    {
        DWORD checks;
        std::size_t wrongByte;
        bool passes;
    } cases[] = {{3, 3, false}, {3, 8, false}, {3, 9, true}, {1, 8, true}, {2, 3, true}, {0, 8, true}};
    for (const auto& [checks, wrongByte, passes] : cases) {
        SCOPED_TRACE(testing::Message() << "checks " << checks << ", byte " << wrongByte);
        ExpectRequest().Then(ReplyWrongAt(wrongByte)).Reply("2B");
        const HRESULT result = Orv::Attempt(&ownLog, [&] {
            CExchange exchange(*stream, {.checks = checks});
            exchange.Ask(request, response);
        });
        EXPECT_TRUE(passes ? result == S_OK : Fails(result, 0x8400A00C, "not the answer"));
    }

    // Each exchange put the list back.
    DWORD checks = 0;
    ExpectRequest().Reply("2B");
    EXPECT_DONE(stream->MsgIO(request, response, 0x2B));
    ExpectRequest().Reply("2C");
    EXPECT_FAILS(stream->MsgIO(request, response, 0x2B), 0x8400A00C);
    EXPECT_DONE(stream->GetCheckList(&checks));
    EXPECT_EQ(checks, 3U);

    CRawMessage raw(&ownLog);
    ExpectRequest().Then(ReplyWrongAt(3));
    EXPECT_DONE(stream->MsgIO(request, raw));
}

TEST_F(Stream, FillsInOnlyTheHeaderThatAMessageHas)
{
    struct CTap final : Simulator::IPhone
    {
        void OnMessage(Bytes message) override { sent.push_back(ToHex(message)); }
        Strings sent;
    } tap;
    host.link->Connect(&tap);
    CRawMessage raw(&ownLog);
    raw.Append(FromHex("EE*10"));
    CKavloMessage link(&ownLog);
    link.AppendByte(0xEE);

    EXPECT_DONE(stream->Send(raw));
    EXPECT_THAT(TakeCalls(), Contains("VRDSend 2 1 5000"));
    EXPECT_DONE(stream->Send(link));
    EXPECT_DONE(stream->EnableObjectID(false));
    EXPECT_DONE(request.SetHeaderByte(7, 0x77));
    EXPECT_DONE(stream->Send(request));
    EXPECT_FAILS(stream->Send(response), 0x8400A004);
    EXPECT_THAT(tap.sent, ElementsAre(Hex("EE*10"), "00 00 10 00 00 03 00 01 EE",
                                      "00 00 10 48 00 06 00 77 01 2A 01 02"));
}

TEST_F(Stream, TakesMessagesForOtherObjectsOnlyWithObjectIdsOff)
{
    ExpectRequest().Then(ReplyWrongAt(6)).Reply("2B 01");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_EQ(Body(), "2B 01");

    EXPECT_DONE(stream->EnableObjectID(false));
    ExpectRequest().Then(ReplyWrongAt(6)).Reply("2B 01");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_EQ(Body(), "2B");
    EXPECT_THAT(TakeCalls(), Contains("VRDGetObjectID").Times(1));
}

TEST_F(Stream, AnExchangePutsFilterAndTimeOutBackHoweverItEnds)
{
    const auto exchange = [&] {
        return Orv::Attempt(&ownLog, [&] {
            Exchange(*stream, request, response, CFilter::ForMessage(72, 0x2B).Or(9, 0xF0), 60000);
        });
    };
    TakeCalls();
    ExpectRequest().Reply("2C").ReplyFrom(kSimServer, "2B").Reply("2B 01");
    EXPECT_OK(exchange());
    EXPECT_EQ(Body(), "2B 01");
    EXPECT_THAT(TakeTransportCalls().front().arguments,
                ElementsAre(0x10000001, 3, 0x10000002, 72, 0x10000200, 0x10000001, 9, 0x10000002, 0x2B,
                            0x10000400, 0x10000001, 9, 0x10000002, 0xF0));

    ExpectRequest().Silence();
    FailTransportCall("VRDClearFilter", 0x84001234);
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(exchange(), 0x84009004, "did not answer");
    ExpectRequest().Reply("2B");
    FailTransportCall("VRDClearFilter", 0x84001234);
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(exchange(), 0x84001234, "VRDClearFilter");

    ExpectRequest().Reply("2C");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(60000, 60000, 5000));
}

TEST_F(Stream, AnExchangeLeavesWhatIsToStayAndPutsBackTheRest)
{
    const CFilter filter = CFilter::ForMessage(72, 0x2B);
    const auto names = [&] {
        Strings taken;
        for (const std::string& call : TakeCalls())
            taken.push_back(call.substr(0, call.find(' ')));
        return taken;
    };
    TakeCalls();
    {
        const CExchange kept(*stream, {.filter = filter,
                                       .filterAfter = EAfter::kStays,
                                       .checks = kCheckResource,
                                       .checksAfter = EAfter::kStays});
    }
    EXPECT_THAT(names(), ElementsAre("VRDDefineFilter"));
    DWORD checks = 0;
    EXPECT_DONE(stream->GetCheckList(&checks));
    EXPECT_EQ(checks, DWORD{kCheckResource});

    // A filter cleared part-way is not cleared again; one set after it is, and so is the check list put back.
    {
        CExchange exchange(*stream);
        exchange.SetCheckList(kCheckResource | kCheckMessageId);
        exchange.ClearFilter();
        exchange.SetFilter(filter);
    }
    EXPECT_THAT(names(), ElementsAre("VRDClearFilter", "VRDDefineFilter", "VRDClearFilter"));
    EXPECT_DONE(stream->GetCheckList(&checks));
    EXPECT_EQ(checks, DWORD{kCheckResource});

    // A failing exchange leaves a filter that was to stay, as it does a switched-on one.
    ExpectRequest().Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(Orv::Attempt(&ownLog,
                                                  [&] {
                                                      CExchange exchange(*stream, {.timeOut = 50});
                                                      exchange.SetFilter(filter, EAfter::kStays);
                                                      exchange.EnableFilter(true);
                                                      exchange.Ask(request, response);
                                                  }),
                                     0x84009004, "did not answer");
    EXPECT_THAT(names(), ElementsAre("VRDDefineFilter", "VRDEnableUserFilter", "VRDClearBuffer", "VRDGetUTID",
                                     "VRDSend", "VRDReceive"));

    // A wait of its own time tells a silent phone by its code, and the earlier time-out is back after it.
    {
        CExchange exchange(*stream, {.timeOut = 700});
        EXPECT_EQ(exchange.TryWait(response, 40), static_cast<HRESULT>(0x84009004));
        ExpectRequest().Reply("2B");
        exchange.Ask(request, response);
    }
    ExpectRequest().Reply("2B");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(40, 700, 5000));
}

TEST_F(Stream, AnExchangePutsBackTheFilterThatWasThereBeforeIt)
{
    // Words of the transport library's filters, as the stream defines them.
    const auto words = [](std::initializer_list<DWORD> tests) {
        std::vector<DWORD> all;
        for (const DWORD* test = tests.begin(); test != tests.end(); test += 2) {
            if (test != tests.begin())
                all.push_back(0x10000200);
            all.insert(all.end(), {0x10000001, test[0], 0x10000002, test[1]});
        }
        return all;
    };
    const std::vector<DWORD> kept = words({3, 72});
    const std::vector<DWORD> own = words({3, 72, 9, 0x2B});
    const std::vector<DWORD> inner = words({3, 72, 9, 0x2B, 3, 72});
    // Each change of the filter: the words defined, or none for a clear.
    const auto filters = [&] {
        std::vector<std::vector<DWORD>> changes;
        for (const auto& [name, arguments] : TakeTransportCalls()) {
            if (name == "VRDDefineFilter" || name == "VRDClearFilter")
                changes.push_back(arguments);
        }
        return changes;
    };
    const auto ask = [&](CExchange& exchange) {
        ExpectRequest().Reply("2B");
        exchange.Ask(request, response);
    };
    TakeCalls();

    // A filter that stays, then an exchange of its own filter: the one that stayed is back.
    {
        const CExchange staying(*stream, {.filter = CFilter(3, 72), .filterAfter = EAfter::kStays});
    }
    {
        CExchange exchange(*stream, {.filter = CFilter::ForMessage(72, 0x2B)});
        ask(exchange);
    }
    EXPECT_THAT(filters(), ElementsAre(kept, own, kept));

    // Nested on one thread: each puts back the filter of the one around it, even the one that changed its own
    // part-way and failed.
    {
        CExchange outer(*stream, {.filter = CFilter::ForMessage(72, 0x2B)});
        {
            CExchange middle(*stream, {.filter = CFilter::ForMessage(72, 0x2B).And(3, 72)});
            ExpectRequest().Silence();
            EXPECT_FAILS_WITH_TRANSPORT_TEXT(Orv::Attempt(&ownLog,
                                                          [&] {
                                                              CExchange failing(*stream, {.timeOut = 50});
                                                              failing.SetFilter(CFilter(3, 72));
                                                              failing.Ask(request, response);
                                                          }),
                                             0x84009004, "did not answer");
            ask(middle);
        }
        ask(outer);
    }
    EXPECT_THAT(filters(), ElementsAre(own, inner, kept, inner, own, kept));

    // One that is to stay, inside another, lasts as long as that one; a clear is for good.
    {
        const CExchange outer(*stream, {.filter = CFilter::ForMessage(72, 0x2B)});
        {
            const CExchange staying(
                *stream, {.filter = CFilter::ForMessage(72, 0x2B).And(3, 72), .filterAfter = EAfter::kStays});
        }
    }
    {
        CExchange clearing(*stream, {.filter = CFilter::ForMessage(72, 0x2B)});
        clearing.ClearFilter();
    }
    {
        CExchange exchange(*stream, {.filter = CFilter::ForMessage(72, 0x2B)});
        ask(exchange);
    }
    EXPECT_THAT(filters(),
                ElementsAre(own, inner, kept, own, std::vector<DWORD>{}, own, std::vector<DWORD>{}));
}

TEST_F(Stream, ARefusalIsTheSameReportedFailureWhoeverReportsIt)
{
    ExpectRequest().Reply("2B 07");
    CExchange exchange(*stream);
    exchange.Ask(request, response);
    exchange.End();
    // A caller that adds records of its own to a failure tells a reported one by its class, so every
    // reporter of a refusal throws that class.
    const std::function<void()> refusals[] = {
        [&] { exchange.Refuse(0x841C032B); },
        [&] { FailRefused(&ownLog, 0x841C032B, request, response); },
    };
    for (const auto& refuse : refusals) {
        const HRESULT result = [&] {
            try {
                refuse();
            } catch (const Orv::CReportedFailure& failure) {
                return failure.GetHResult();
            } catch (...) {
                return E_UNEXPECTED;
            }
            return S_OK;
        }();
        EXPECT_FAILS(result, 0x841C032B, "2b,07");
    }
}

TEST_F(Stream, LetsTheTransportGrowItsBuffer)
{
    for (const char* const body : {"2B 5A*4000", "2B 01", "2B A5*60000"}) {
        ExpectRequest().Reply(body);
        EXPECT_DONE(stream->MsgIO(request, response));
        EXPECT_TRUE(Body() == Hex(body)) << body;
    }
}

TEST_F(Stream, ReadsNeitherBeyondItsBufferNorBeyondAShortMessage)
{
    const struct
    {
        DWORD length;
        bool timeStamps;
        DWORD result;
    } cases[] = {{32, false, 0x04000000}, {33, false, 0x8400A00B},        {32, true, 0x04000000},
                 {33, true, 0x8400A00B},  {0xFFFFFFFC, true, 0x8400A00B}, {10, false, 0x04000000},
                 {9, false, 0x8400A004},  {0, false, 0x8400A004}};
    for (const auto& [length, timeStamps, expected] : cases) {
        OpenReceiving("", length);
        EXPECT_DONE(stream->EnableTimeStamp(timeStamps));
        const HRESULT result = stream->Wait(response);
        EXPECT_TRUE(expected == kStreamOk ? result == kStreamOk : Fails(result, expected)) << length;
    }
}

TEST_F(Stream, ATimeStampFollowsTheMessageHighWordFirst)
{
    OpenReceiving("00 10 00 48 00 04 01 00 01 2B | 04 03 02 01 08 07 06 05", 10);
    EXPECT_DONE(stream->EnableTimeStamp(true));
    EXPECT_DONE(stream->EnableTimeStamp(true));
    EXPECT_DONE(stream->Wait(response));
    EXPECT_EQ(response.GetTimeStamp(), 0x0102030405060708U);
    EXPECT_EQ(Body(), "2B");
    EXPECT_THAT(TakeCalls(), Contains("VRDEnableTimeStamp 1").Times(1));

    const auto patch = PatchVersion(Com::ThisModule(), 4);
    Open();
    DWORD count = 0;
    EXPECT_FAILS(stream->EnableTimeStamp(true), 0x8400A00A);
    EXPECT_FAILS(stream->GetRxMessageCount(&count), 0x8400A00A);
}

TEST_F(Stream, TellsAnEventAndAReceiverOfArrivals)
{
    struct CReceiver final : IStreamReceiver
    {
        void OnReceived(DWORD size, DWORD, DWORD, DWORD) noexcept override { sizes.push_back(size); }
        std::vector<DWORD> sizes;
    } receiver;
    const Com::CEvent arrived;
    EXPECT_DONE(stream->SetReceiver(&receiver));
    EXPECT_DONE(stream->SetEvent(arrived.Get(), 0));
    ExpectRequest().Reply("2B 01");
    EXPECT_DONE(stream->Send(request));
    EXPECT_EQ(arrived.Wait(0), DWORD{WAIT_TIMEOUT});

    EXPECT_DONE(stream->RemoveReceiver());
    EXPECT_DONE(stream->SetEvent(arrived.Get(), 1));
    phone.Reply("2B");
    DWORD count = 0;
    EXPECT_DONE(stream->GetRxMessageCount(&count));
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(arrived.Wait(0), WAIT_OBJECT_0);
    EXPECT_THAT(receiver.sizes, ElementsAre(11));
}

TEST_F(Stream, SecretsGoOnTheWireAndNowhereElse)
{
    request.MarkSecret({10, 1});
    ExpectRequest().Reply("2B 07");
    EXPECT_DONE(stream->MsgIO(request, response));
    EXPECT_THAT(TakeLog(2),
                ElementsAre(HasSubstr("[out 00 00 10 48 00 06 00 01 01 2A 00 02]"), HasSubstr("[in")));

    const Orv::CRefusal refusal(request, &response);
    EXPECT_EQ(refusal.server, "SIM-less mode server");
    EXPECT_EQ(refusal.request, "00,00,10,48,00,06,00,01,01,2a,00,02");
    EXPECT_EQ(refusal.response, "00,10,00,48,00,05,01,00,01,2b,07");
}

TEST_F(Stream, AnAnswerThatDoesNotDecodeFailsWithTheCodecsText)
{
    ExpectImsiRequest().ReplyFrom(kSmsServer, kImsiResponse);
    EXPECT_FAILS(ReadImsi(Create<ISim>(CLSID_Sim)), 0x8403000C, "server 9, but it came from server 2");
    EXPECT_THAT(TakeLog(1), ElementsAre(HasSubstr("server 2. [8403000c]")));
}

TEST(Heap, StaysAsItWasWhenItCannotGrow)
{
    CHeap heap(2, nullptr);
    heap.GetPointer()[1] = 7;
    heap.Reallocate(3);
    const auto patch = PATCH_IMPORT(Com::ThisModule(), HeapReAlloc, [](auto...) -> void* {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    });
    EXPECT_FAILS(Orv::Attempt(nullptr, [&] { heap.Reallocate(4); }), 0x8400A00D, "(error 8)");
    EXPECT_EQ(ToHex({heap.GetPointer(), heap.GetSize()}), "00 07 00");
}

TEST(ByteMessage, GrowsAsItIsWrittenAndCountsItsLengthWhenTaken)
{
    const Bytes payload = FromHex("AA*300");
    CXasMessage message(nullptr);
    EXPECT_DONE(message.SetHeaderByte(9, 0x2B));
    EXPECT_EQ(ToHex(message.View()), "00 00 10 00 00 00 00 00 00 2B");
    EXPECT_DONE(message.SetPayload(payload.data(), payload.size()));
    message.ByteAt(311) = 1;
    EXPECT_EQ(ToHex(*message.GetData()), Hex("00 00 10 00 01 32 00 00 00 2B AA*300 00 01"));

    message.SetData(FromHex("01 02"));
    EXPECT_EQ(message.GetSize(), 312U);
    EXPECT_EQ(ToHex(message.View().first(3)), "01 02 10");

    message.MarkSecret({2, 1});
    message.Reset();
    EXPECT_EQ(Orv::FormatBytesAsHex(message), "00,00,10,00,00,02,00,00");
}

TEST(ByteMessage, KeepsToTheBoundsOfItsHeaderAndItsCallersBuffer)
{
    CKavloMessage link(nullptr);
    CXasMessage service(nullptr);
    for (const auto& [message, headerSize] :
         {std::pair<CKavloMessage*, std::size_t>{&link, 8}, {&service, 10}}) {
        const std::uint8_t* payload = nullptr;
        std::size_t length = 0;
        EXPECT_FAILS(message->SetHeaderByte(headerSize, 1), 0x8400A003);
        EXPECT_DONE(message->SetHeaderByte(headerSize - 1, 1));
        EXPECT_FAILS(message->GetPayload(&payload, &length), 0x8400A004);
        EXPECT_FAILS(message->SetPayload(nullptr, 0), 0x8400A002);

        message->AppendByte(0x5A);
        EXPECT_FAILS(message->GetPayload(&payload, nullptr), 0x8400A002);
        EXPECT_DONE(message->GetPayload(&payload, &length));
        EXPECT_EQ(ToHex({payload, length}), "5A");

        Bytes copy(headerSize + 1);
        EXPECT_FAILS(message->CopyData(copy.data(), headerSize), 0x8400A00B);
        EXPECT_DONE(message->CopyData(copy.data(), copy.size()));
        EXPECT_EQ(copy.back(), 0x5A);
    }
}

} // namespace
