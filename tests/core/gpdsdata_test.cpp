#include "feature_gpdsdata/gpdstexts.h"
#include "feature_gpdsdata/pppframes.h"
#include "simulator/phone/message.h"
#include "support/coretest.h"
#include "support/dottedaddresses.h"

#include <algorithm>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Recorder = CEventRecorder<_IGpdsDataEvents>;

constexpr DWORD kBadData = 0x841C1402;
constexpr DWORD kNullPointer = 0x841C1401;
constexpr DWORD kBadContextId = 0x841C1421;

// The activation's parts as the phone sees them, from the message id on. Context 1, pipe 5.
constexpr const char* kQos99Zeros = "00*6 00*12";
constexpr const char* kPipeCreate = "00 00 00 00 2C 04 00 10 ?? 00 00";

std::string Byte(long value)
{
    return ToHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)});
}

Com::CSafeArray ByteArray(std::size_t size)
{
    Com::CSafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size)));
    void* data = nullptr;
    SafeArrayAccessData(array.get(), &data);
    for (std::size_t i = 0; i < size; ++i)
        static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(i % 251);
    SafeArrayUnaccessData(array.get());
    return array;
}

class Gpds : public CCoreTest
{
protected:
    ~Gpds() override
    {
        // The final release asks the server to deactivate every context id.
        if (!m_healthy) {
            for (long id = 0; id <= 10; ++id)
                phone.Expect(kGpdsServer, "0B " + Byte(id)).Reply("0C " + Byte(id) + " 00");
        }
        gpds.Reset();
        phone.VerifyDone();
    }

    void UseHealthy()
    {
        m_healthy = true;
        UseHealthyPhone();
    }

    /// A context id, from a server object 0x2C, which later pipes name as their peer.
    long CreateContextId(long id = 1)
    {
        phone.Expect(kGpdsServer, "02").Then([this, id](const Simulator::Bytes& request) {
            Simulator::Bytes response =
                Simulator::Response(request, {0x03, static_cast<std::uint8_t>(id), 0x01});
            response.at(Simulator::kSenderObject) = 0x2C;
            host.Send(response);
        });
        long created = -1;
        EXPECT_OK(gpds->CreateContextIdentifier(&created));
        return created;
    }

    Com::CPtr<IContextActivationParameters> Parameters(long pppMode, long authentication = 0)
    {
        Com::CPtr<IContextActivationParameters> parameters;
        EXPECT_OK(gpds->CreateContextActivationParameters(parameters.Put()));
        Com::CPtr<IQualityOfServiceParameters> requested;
        Com::CPtr<IQualityOfServiceParameters> minimum;
        EXPECT_OK(parameters->CreateQualityOfServiceParameters(requested.Put()));
        EXPECT_OK(parameters->CreateQualityOfServiceParameters(minimum.Put()));
        EXPECT_OK(requested->put_TrafficClass(3));
        EXPECT_OK(requested->put_TransferDelay(500));
        EXPECT_OK(parameters->put_RequestedQos(requested.Get()));
        EXPECT_OK(parameters->put_MinimumQos(minimum.Get()));
        EXPECT_OK(parameters->put_PppMode(pppMode));
        EXPECT_OK(parameters->put_PdpType(0x21));
        EXPECT_OK(parameters->put_ContextType(0));
        EXPECT_OK(parameters->put_AccessPointName(Text(L"internet")));
        EXPECT_OK(parameters->put_DataCompression(0));
        EXPECT_OK(parameters->put_HeaderCompression(1));
        EXPECT_OK(parameters->put_IpAddressType(1));
        EXPECT_OK(parameters->put_ProtocolReleaseType(0));
        EXPECT_OK(parameters->put_Authentication(authentication));
        if (authentication == 1) {
            EXPECT_OK(parameters->put_Username(Text(L"user")));
            EXPECT_OK(parameters->put_Password(Text(L"pass")));
        }
        return parameters;
    }

    /// The configuration of context 1 as Parameters() fill it, with its pipe 5 set up and enabled. In PPP
    /// modes the phone then asks for an LCP configuration.
    void ExpectConfiguration(long pppMode)
    {
        phone.Expect(kGpdsServer, std::string("06 01 21 00 00 00 04 | 05 0C 08 69 6E 74 65 72 6E 65 74 00 | "
                                              "00 04 00 01 | 06 14 03 00 00 00 00 00 01 F4 00*10 | 07 14 ") +
                                      kQos99Zeros);
        phone.Expect(kPipeServer, kPipeCreate).ReplyFrom(kGpdsServer, "07 01 01").Reply("40 05 00");
        phone.Expect(kPipeServer, "41 05 00").Reply("01 05 00").Reply("61 05");
        phone.Expect(kGpdsServer, "00 01 05 " + Byte(pppMode)).Reply("01 01 01");
        phone.Expect(kPipeServer, "06 05 00").Reply("46 05");
        CScriptedPhone::CStep& enabled =
            phone.Expect(kPipeServer, "47 05 00").Reply("07 05 00").Reply("64 05");
        if (pppMode != 2)
            enabled.Reply("20 05 C0 21 01 07 00 08 01 04 05 DC");
    }

    void ExpectLcp()
    {
        phone.Expect(kPipeServer, "20 05 C0 21 01 01 00 04");
        phone.Expect(kPipeServer, "20 05 C0 21 02 07 00 08 01 04 05 DC 00*5")
            .Reply("20 05 C0 21 02 01 00 04");
    }

    void ExpectRemoval(const std::string& handle)
    {
        phone.Expect(kPipeServer, "02 " + handle).Reply("42 " + handle);
        phone.Expect(kPipeServer, "43 " + handle + " 00").Reply("03 " + handle + " 00");
    }

    /// What a failed activation of context 1 leaves to do: its pipe removed, the context deactivated, and the
    /// pipe that the deactivation finds removed once more.
    void ExpectUndo(const std::string& handle)
    {
        ExpectRemoval(handle);
        phone.Expect(kGpdsServer, "0B 01").Reply("0C 01 01");
        ExpectRemoval("FF");
    }

    void ExpectDeactivation(const std::string& handle)
    {
        phone.Expect(kGpdsServer, "0B 01").Reply("0C 01 01");
        ExpectRemoval(handle);
    }

    /// Every log line, with the bytes of each message.
    Strings Log() { return TakeLog(3); }

    Com::CPtr<IGpdsData> gpds = Create<IGpdsData>(CLSID_GpdsData);

private:
    bool m_healthy = false;
};

TEST_F(Gpds, CreatesContextIdsAndTellsWhyNot)
{
    EXPECT_EQ(CreateContextId(4), 4);

    long id = -1;
    EXPECT_FAILS(gpds->CreateContextIdentifier(nullptr), kNullPointer);
    phone.Expect(kGpdsServer, "02").Reply("03 00 00");
    EXPECT_FAILS(gpds->CreateContextIdentifier(&id), 0x841C1404, "Request: ");
    phone.Expect(kGpdsServer, "02").Reply("03 00 02");
    EXPECT_FAILS(gpds->CreateContextIdentifier(&id), 0x841C1413);
    EXPECT_EQ(host.log->Count("Invalid status was received in context Id creation response"), 1U);
    EXPECT_EQ(id, -1);
}

TEST_F(Gpds, DeactivatesOnlyContextIdsOfZeroToTen)
{
    for (const long id : {-1L, -2L, 11L, 0x7FFFFFFFL})
        EXPECT_FAILS(gpds->DeactivateContext(id), kBadContextId);

    const struct
    {
        const char* answer;
        DWORD result;
    } cases[] = {{"0C 04 01", S_OK}, {"0C 04 00", 0x841C1412}, {"0C 04 07", 0x841C1413}};
    for (const auto& [answer, result] : cases) {
        phone.Expect(kGpdsServer, "0B 04").Reply(answer);
        EXPECT_EQ(static_cast<DWORD>(gpds->DeactivateContext(4)), result) << answer;
    }
}

TEST_F(Gpds, ReadsStatusesAndTheFirstAddress)
{
    long status = -1;
    phone.Expect(kGpdsServer, "22 05").Reply("23 05 01 00*12");
    EXPECT_OK(gpds->ContextStatus(5, &status));
    EXPECT_EQ(status, 0);
    phone.Expect(kGpdsServer, "22 0B").Reply("23 0B 00 00*12");
    EXPECT_OK(gpds->ContextStatus(11, &status));
    EXPECT_EQ(status, 1);
    phone.Expect(kGpdsServer, "22 05").Reply("23 05 02 00*12");
    EXPECT_FAILS(gpds->ContextStatus(5, &status), 0x841C1417);
    EXPECT_FAILS(gpds->ContextStatus(-1, &status), kBadContextId);
    EXPECT_FAILS(gpds->ContextStatus(12, &status), kBadContextId);
    EXPECT_FAILS(gpds->ContextStatus(5, nullptr), kNullPointer);

    for (const auto& [answer, expected] :
         {std::pair{"1A 01 00 00*10", 1L}, std::pair{"1A 00 00 00*10", 0L}}) {
        phone.Expect(kGpdsServer, "19").Reply(answer);
        EXPECT_OK(gpds->AttachStatus(&status));
        EXPECT_EQ(status, expected);
    }
    phone.Expect(kGpdsServer, "19").Reply("1A 02 00 00*10");
    EXPECT_FAILS(gpds->AttachStatus(&status), 0x841C1416);

    Com::CBstr address;
    phone.Expect(kGpdsServer, "22 02")
        .Reply("23 02 01 00*11 02 | 04 08 00 04 0A 00 00 02 | 04 08 00 04 0B 00 00 01");
    phone.Expect(kGpdsServer, "19").Reply("1A 01 01 00*10 02");
    EXPECT_OK(gpds->ContextIPAddress(2, address.Put()));
    EXPECT_EQ(address.ToString(), L"10.0.0.2");
    EXPECT_EQ(host.log->Count("Address info count more than one"), 1U);

    phone.Expect(kGpdsServer, "22 02").Reply("23 02 01 00*11 01 | 04 08 00 04 0A 00 00 02");
    phone.Expect(kGpdsServer, "19").Reply("1A 00 00 00*10");
    EXPECT_FAILS(gpds->ContextIPAddress(2, address.Put()), 0x841C1416);
    phone.Expect(kGpdsServer, "22 02").Reply("23 02 00 00*12");
    phone.Expect(kGpdsServer, "19").Reply("1A 01 00 00*10");
    EXPECT_FAILS(gpds->ContextIPAddress(2, address.Put()), 0x841C1405);
}

TEST_F(Gpds, SendsDataInFramesOfFifteenHundredBytes)
{
    const Com::CSafeArray data = ByteArray(1479);
    SAFEARRAY* array = data.get();
    for (int i = 0; i < 2; ++i)
        phone.Expect(kPipeServer, "20 FF ??*1500");
    EXPECT_OK(gpds->SendData(3, Text(L"x"), &array));

    const auto requests = phone.GetRequests();
    ASSERT_EQ(requests.size(), 2U);
    const Simulator::Bytes prefix =
        FromHex("00 21 45 00 75 00 00 45 00 00 40 31 5F 96 10 06 06 06 32 64 96 C8");
    for (const auto& request : requests) {
        ASSERT_EQ(request.size(), 11U + 1500U);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), request.begin() + 11));
    }
    // Every byte once, in order, and zeros after the last.
    EXPECT_EQ(requests[0][11 + 22], 0);
    EXPECT_EQ(requests[0][11 + 1499], 1477 % 251);
    EXPECT_EQ(requests[1][11 + 22], 1478 % 251);
    EXPECT_TRUE(std::all_of(requests[1].begin() + 11 + 23, requests[1].end(), [](auto b) { return b == 0; }));

    // A frame that cannot be sent ends the method, and no later frame goes.
    FailTransportCall("VRDSend", 0x84001234);
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(gpds->SendData(3, Text(L"x"), &array), 0x84001234);
    EXPECT_EQ(phone.GetRequests().size(), 2U);

    // The pipe that SendData made was never connected. Its removal fails, and yet it is gone: the final
    // release does not remove it again.
    phone.Expect(kGpdsServer, "0B 03").Reply("0C 03 01");
    phone.Expect(kPipeServer, "02 FF").Reply("42 01");
    EXPECT_FAILS(gpds->DeactivateContext(3), 0x841C141D, "did not remove its pipe");
}

TEST_F(Gpds, SendDataRefusesWhatItCannotSendBeforeSendingAnything)
{
    const Com::CSafeArray good = ByteArray(3);
    SAFEARRAY* array = good.get();
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    const Com::CSafeArray square(SafeArrayCreate(VT_UI1, 2, bounds));
    SAFEARRAY* twoDimensions = square.get();
    const Com::CSafeArray words(SafeArrayCreateVector(VT_I2, 0, 2));
    SAFEARRAY* shorts = words.get();
    SAFEARRAY* none = nullptr;

    EXPECT_FAILS(gpds->SendData(-3, Text(L"x"), &array), kBadContextId);
    EXPECT_FAILS(gpds->SendData(11, Text(L"x"), &array), kBadContextId);
    EXPECT_FAILS(gpds->SendData(1, Text(L""), &array), 0x841C1411);
    EXPECT_FAILS(gpds->SendData(1, nullptr, &array), 0x841C1411);
    EXPECT_FAILS(gpds->SendData(1, Text(L"x"), &none), kNullPointer);
    EXPECT_FAILS(gpds->SendData(1, Text(L"x"), nullptr), kNullPointer);
    EXPECT_FAILS(gpds->SendData(1, Text(L"x"), &twoDimensions), kBadData);
    EXPECT_FAILS(gpds->SendData(1, Text(L"x"), &shorts), kBadData);
}

TEST_F(Gpds, ChecksTheActivationParametersInOrder)
{
    EXPECT_FAILS(gpds->CheckActivateContextParameters(nullptr), kNullPointer);
    Com::CPtr<IContextActivationParameters> parameters;
    ASSERT_OK(gpds->CreateContextActivationParameters(parameters.Put()));
    using I = IContextActivationParameters;
    const std::pair<HRESULT (STDMETHODCALLTYPE I::*)(long), DWORD> steps[] = {
        {&I::put_PppMode, 0x841C1422},
        {&I::put_PdpType, 0x841C1423},
        {&I::put_IpAddressType, 0x841C1415},
        {&I::put_Authentication, 0x841C141F},
        {&I::put_HeaderCompression, 0x841C1409},
        {&I::put_DataCompression, 0x841C1408},
        {&I::put_ProtocolReleaseType, 0x841C140C},
    };
    for (const auto& [put, code] : steps) {
        EXPECT_FAILS(gpds->CheckActivateContextParameters(parameters.Get()), code);
        EXPECT_OK((parameters.Get()->*put)(put == &I::put_PdpType ? 0x21 : 1));
    }
    EXPECT_FAILS(gpds->CheckActivateContextParameters(parameters.Get()), 0x841C1425);
    EXPECT_OK(parameters->put_Username(Text(L"user")));
    EXPECT_FAILS(gpds->CheckActivateContextParameters(parameters.Get()), 0x841C1426);
    EXPECT_OK(parameters->put_Password(Text(L"pass")));
    EXPECT_OK(gpds->CheckActivateContextParameters(parameters.Get()));
}

TEST_F(Gpds, ActivatesAPlainContextWithALoginThatNoLogShows)
{
    CreateContextId();
    const auto parameters = Parameters(2, 1);
    EXPECT_OK(parameters->put_IpAddressType(0));
    EXPECT_OK(parameters->put_StaticIPAddress(Text(L"10.1.2.3")));
    ExpectConfiguration(2);
    phone.Expect(kGpdsServer, "33 01 02 | 0B 08 04 75 73 65 72 00 | 0C 08 04 70 61 73 73 00")
        .Reply("34 01 01");
    phone.Expect(kGpdsServer, "08 01 01 | 04 08 00 04 0A 01 02 03").Reply("09 01 01 00 00 00 00");
    EXPECT_OK(gpds->ActivateContext(1, parameters.Get()));

    ExpectDeactivation("05");
    EXPECT_OK(gpds->DeactivateContext(1));
    for (const std::string& line : Log())
        EXPECT_THAT(line, testing::Not(HasSubstr("70 61 73 73"))) << line;
}

TEST_F(Gpds, NegotiatesPppAndThenStillHearsTheServer)
{
    CreateContextId();
    ExpectConfiguration(0);
    ExpectLcp();
    phone.Expect(kPipeServer, "20 05 C0 23 01 01 00 0E 04 75 73 65 72 04 70 61 73 73")
        .Reply("20 05 C0 23 02 01 00 05 00")
        .Reply("20 05 80 21 01 01 00 0A 03 06 0A 00 00 01");
    phone.Expect(kPipeServer, "20 05 80 21 01 02 00 0A 03 06 00 00 00 00")
        .Reply("20 05 80 21 03 02 00 0A 03 06 0A 00 00 02");
    phone.Expect(kPipeServer, "20 05 80 21 02 00 00 04");
    EXPECT_OK(gpds->ActivateContext(1, Parameters(0, 1).Get()));
    for (const std::string& line : Log())
        EXPECT_THAT(line, testing::Not(HasSubstr("70 61 73 73"))) << line;

    // The pipe's filter has no say over the status queries.
    long status = -1;
    phone.Expect(kGpdsServer, "22 01").Reply("23 01 01 00*12");
    EXPECT_OK(gpds->ContextStatus(1, &status));
    EXPECT_EQ(status, 0);
    ExpectDeactivation("05");
    EXPECT_OK(gpds->DeactivateContext(1));
}

TEST_F(Gpds, APapNakWithoutALoginStopsNothing)
{
    CreateContextId();
    ExpectConfiguration(1);
    ExpectLcp();
    phone.Expect(kPipeServer, "20 05 C0 23 01 01 00 06 00 00")
        .Reply("20 05 C0 23 03 01 00 05 00")
        .Reply("20 05 80 21 01 01 00 0A 03 06 0A 00 00 01");
    phone.Expect(kPipeServer, "20 05 80 21 01 02 00 0A 03 06 00 00 00 00").Reply("20 05 80 21 02 02 00 04");
    phone.Expect(kPipeServer, "20 05 80 21 02 00 00 04");
    EXPECT_OK(gpds->ActivateContext(1, Parameters(1).Get()));
    ExpectDeactivation("05");
    EXPECT_OK(gpds->DeactivateContext(1));
}

TEST_F(Gpds, AFailedActivationLeavesNoPipeAndNoContext)
{
    CreateContextId();
    // The configuration refused.
    phone.Expect(kGpdsServer, "06 01 ??*61");
    phone.Expect(kPipeServer, kPipeCreate).ReplyFrom(kGpdsServer, "07 01 00");
    ExpectUndo("FF");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(2).Get()), 0x841C1419, "did not configure");

    // The login refused over PAP.
    ExpectConfiguration(1);
    ExpectLcp();
    phone.Expect(kPipeServer, "20 05 C0 23 ??*14").Reply("20 05 C0 23 03 01 00 05 00");
    ExpectUndo("05");
    EXPECT_FAILS(
        gpds->ActivateContext(1, Parameters(1, 1).Get()), 0x841C1420,
        "(PAP) refused the user name or password. Request: c0,23,01,01,00,0e,04,75,73,65,72,04,00,00,00,00 "
        "Response: c0,23,03,01,00,05,00");

    // The activation refused, with a cause.
    ExpectConfiguration(2);
    phone.Expect(kGpdsServer, "08 01 01 04 08 00 04 00 00 00 00").Reply("09 01 00 1B 00 00 00");
    ExpectRemoval("05");
    phone.Expect(kGpdsServer, "0B 01").Reply("0C 01 01");
    ExpectRemoval("FF");
    ExpectUndo("FF");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(2).Get()), 0x841C1414, "Missing or unknown APN.");

    // And the object serves the next request.
    long status = -1;
    phone.Expect(kGpdsServer, "22 01").Reply("23 01 00 00*12");
    EXPECT_OK(gpds->ContextStatus(1, &status));
}

TEST_F(Gpds, ALoginThatTheServerRefusesEndsThePlainActivation)
{
    CreateContextId();
    ExpectConfiguration(2);
    phone.Expect(kGpdsServer, "33 01 02 | 0B 08 04 75 73 65 72 00 | 0C 08 04 70 61 73 73 00")
        .Reply("34 01 00");
    // Removed by the refusal, and once more by what undoes the activation.
    ExpectRemoval("05");
    ExpectUndo("FF");
    const HRESULT result = gpds->ActivateContext(1, Parameters(2, 1).Get());
    const std::string text = Com::ToAnsi(Com::TakeErrorDescription());
    EXPECT_EQ(static_cast<DWORD>(result), 0x841C1420U) << text;
    EXPECT_THAT(text, HasSubstr("0b,08,04,75,73,65,72,00,0c,08,04,00,00,00,00,00 Response"));
    EXPECT_THAT(text, testing::Not(HasSubstr("70,61,73,73")));
    for (const std::string& line : Log())
        EXPECT_THAT(line, testing::Not(HasSubstr("70 61 73 73"))) << line;
}

TEST_F(Gpds, APipeStepThatFailsLeavesNoPipe)
{
    CreateContextId();
    phone.Expect(kGpdsServer, "06 01 ??*61");
    phone.Expect(kPipeServer, kPipeCreate).ReplyFrom(kGpdsServer, "07 01 01").Reply("40 05 01");
    // The link layer is still configured, with the handle that the pipe never got.
    phone.Expect(kGpdsServer, "00 01 FF 02").Reply("01 01 01");
    ExpectRemoval("FF");
    ExpectUndo("FF");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(2).Get()), 0x841C141B, "did not connect");

    // A link layer that the server refuses, and then a pipe that the phone does not enable.
    const auto connected = [this] {
        phone.Expect(kGpdsServer, "06 01 ??*61");
        phone.Expect(kPipeServer, kPipeCreate).ReplyFrom(kGpdsServer, "07 01 01").Reply("40 05 00");
        phone.Expect(kPipeServer, "41 05 00").Reply("01 05 00").Reply("61 05");
    };
    connected();
    phone.Expect(kGpdsServer, "00 01 05 02").Reply("01 01 00");
    ExpectRemoval("05");
    ExpectUndo("FF");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(2).Get()), 0x841C1418, "refused the link layer");
    // A link layer that does not answer is no refusal: only the undo removes the pipe.
    connected();
    phone.Expect(kGpdsServer, "00 01 05 02").Silence();
    ExpectUndo("05");
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(gpds->ActivateContext(1, Parameters(2).Get()), 0x84009004);
    connected();
    phone.Expect(kGpdsServer, "00 01 05 02").Reply("01 01 01");
    phone.Expect(kPipeServer, "06 05 00").Reply("47 05 00");
    ExpectRemoval("05");
    ExpectUndo("FF");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(2).Get()), 0x841C141C, "did not enable");
}

TEST_F(Gpds, AnLcpFrameOutOfPlaceEndsTheNegotiation)
{
    CreateContextId();
    ExpectConfiguration(0);
    phone.Expect(kPipeServer, "20 05 C0 21 01 01 00 04");
    // A Nak instead of the phone's Ack.
    phone.Expect(kPipeServer, "20 05 C0 21 02 07 00 08 01 04 05 DC 00*5").Reply("20 05 C0 21 03 01 00 04");
    ExpectUndo("05");
    EXPECT_FAILS(gpds->ActivateContext(1, Parameters(0).Get()), kBadData);
}

TEST_F(Gpds, RefusesBadActivationArgumentsAndSendsNothing)
{
    EXPECT_FAILS(gpds->ActivateContext(1, nullptr), kNullPointer);
    Com::CPtr<IContextActivationParameters> unset;
    ASSERT_OK(gpds->CreateContextActivationParameters(unset.Put()));
    EXPECT_FAILS(gpds->ActivateContext(1, unset.Get()), 0x841C1422);
    EXPECT_FAILS(gpds->ActivateContext(-2, Parameters(2).Get()), kBadContextId);
    EXPECT_FAILS(gpds->ActivateContext(11, Parameters(0).Get()), kBadContextId);

    const auto badAddress = Parameters(2);
    EXPECT_OK(badAddress->put_IpAddressType(0));
    EXPECT_OK(badAddress->put_StaticIPAddress(Text(L"10.1.2")));
    EXPECT_FAILS(gpds->ActivateContext(1, badAddress.Get()), 0x841C1415);

    EXPECT_OK(unset->put_PppMode(2));
    EXPECT_FAILS(gpds->ActivateContext(1, unset.Get()), kNullPointer);
}

TEST_F(Gpds, ActivatesAStaticAddressOnlyAsItIsWritten)
{
    CreateContextId();
    for (const long pppMode : {2L, 0L}) {
        for (const auto& [address, bytes] : kDottedAddresses) {
            SCOPED_TRACE(Com::ToAnsi(address) + " in mode " + std::to_string(pppMode));
            const auto parameters = Parameters(pppMode);
            EXPECT_OK(parameters->put_IpAddressType(0));
            EXPECT_OK(parameters->put_StaticIPAddress(Text(address)));
            if (!bytes) {
                EXPECT_FAILS(gpds->ActivateContext(1, parameters.Get()), 0x841C1415);
                continue;
            }
            ExpectConfiguration(pppMode);
            if (pppMode == 2) {
                phone.Expect(kGpdsServer, std::string("08 01 01 | 04 08 00 04 ") + bytes)
                    .Reply("09 01 01 00 00 00 00");
            } else {
                ExpectLcp();
                phone.Expect(kPipeServer, "20 05 C0 23 01 01 00 06 00 00")
                    .Reply("20 05 C0 23 02 01 00 05 00")
                    .Reply("20 05 80 21 01 01 00 0A 03 06 0A 00 00 01");
                phone.Expect(kPipeServer, std::string("20 05 80 21 01 02 00 0A 03 06 ") + bytes)
                    .Reply("20 05 80 21 02 02 00 04");
                phone.Expect(kPipeServer, "20 05 80 21 02 00 00 04");
            }
            EXPECT_OK(gpds->ActivateContext(1, parameters.Get()));
            ExpectDeactivation("05");
            EXPECT_OK(gpds->DeactivateContext(1));
        }
    }
}

TEST_F(Gpds, ConfiguresByTheServersVersion)
{
    const struct
    {
        const char* version; // Minor, then major.
        long contextType;
        long release;
        const char* body;
    } cases[] = {
        {"01 0D", 2, 0, "06 01 21 02 03 00 03 | 06 14 ??*18 | 07 14 ??*18 | E5 04 06 00"},
        {"00 0E", 2, 0, "06 01 21 02 03 00 03 | 06 14 ??*18 | 07 14 ??*18 | E5 04 06 00"},
        {"03 0D", 1, 2, "06 01 21 01 00 00 02 | 06 14 ??*18 | 07 14 ??*18"},
        {"04 0D", 1, 2, "06 01 21 01 00 00 03 | 06 14 ??*18 | 07 14 ??*18 | F8 04 01 00"},
    };
    for (const auto& [version, contextType, release, body] : cases) {
        SCOPED_TRACE(body);
        const auto parameters = Parameters(2);
        EXPECT_OK(parameters->put_ContextType(contextType));
        EXPECT_OK(parameters->put_PrimaryContextIdentifier(3));
        EXPECT_OK(parameters->put_ProtocolReleaseType(release));
        Com::CPtr<IQualityOfServiceParameters> requested;
        EXPECT_OK(parameters->get_RequestedQos(requested.Put()));
        EXPECT_OK(requested->put_SourceDescriptor(1));
        EXPECT_OK(requested->put_SignallingIndication(0));

        phone.Expect(kGpdsServer, "F0 02 00").Reply(std::string("F0 03 00 ") + version + " 00 00 00 00");
        phone.Expect(kGpdsServer, body);
        phone.Expect(kPipeServer, "00 ??*10").ReplyFrom(kGpdsServer, "07 01 00");
        ExpectUndo("FF");
        EXPECT_FAILS(gpds->ActivateContext(1, parameters.Get()), 0x841C1419);
    }

    // Release 5 needs both of its values, where the server takes them.
    const auto release5 = Parameters(2);
    EXPECT_OK(release5->put_ProtocolReleaseType(2));
    Com::CPtr<IQualityOfServiceParameters> requested;
    EXPECT_OK(release5->get_RequestedQos(requested.Put()));
    for (const DWORD code : {0x841C140DU, 0x841C140EU}) {
        phone.Expect(kGpdsServer, "F0 02 00").Reply("F0 03 00 04 0D 00 00 00 00");
        ExpectUndo("FF");
        EXPECT_FAILS(gpds->ActivateContext(1, release5.Get()), code);
        EXPECT_OK(requested->put_SourceDescriptor(0));
    }
}

TEST_F(Gpds, ModifiesAContextAndTellsTheCause)
{
    Com::CPtr<IContextModificationParameters> parameters;
    ASSERT_OK(gpds->CreateContextModificationParameters(parameters.Put()));
    EXPECT_FAILS(gpds->ModifyContext(1, parameters.Get()), 0x841C140C);
    EXPECT_OK(parameters->put_ProtocolReleaseType(2));
    EXPECT_FAILS(gpds->ModifyContext(1, parameters.Get()), 0x841C1424);
    EXPECT_OK(parameters->put_ContextType(2));
    EXPECT_FAILS(gpds->ModifyContext(1, parameters.Get()), kNullPointer);
    EXPECT_FAILS(gpds->ModifyContext(-1, parameters.Get()), kBadContextId);

    Com::CPtr<IQualityOfServiceParameters> qos;
    ASSERT_OK(parameters->CreateQualityOfServiceParameters(qos.Put()));
    EXPECT_OK(qos->put_MaximumSduSize(1500));
    EXPECT_OK(qos->put_SourceDescriptor(1));
    EXPECT_OK(qos->put_SignallingIndication(1));
    EXPECT_OK(parameters->put_RequestedQos(qos.Get()));

    phone.Expect(kGpdsServer, "F0 02 00").Reply("F0 03 00 0E 11 00 00 00 00");
    phone.Expect(kGpdsServer, "2A 01 02 | 06 14 00*8 05 DC 00*8 | F8 04 01 01").Reply("2B 01 01 00 00 00 00");
    EXPECT_OK(gpds->ModifyContext(1, parameters.Get()));
    EXPECT_THAT(TakeTimeOuts(), testing::Contains(60000));

    EXPECT_OK(parameters->put_ProtocolReleaseType(0));
    phone.Expect(kGpdsServer, "2A 01 01 06 14 ??*18").Reply("2B 01 00 21 00 00 00");
    EXPECT_FAILS(gpds->ModifyContext(1, parameters.Get()), 0x841C141E, "with cause 33.");
}

TEST_F(Gpds, FiresEachIndicationWithItsText)
{
    Recorder events(gpds);
    const struct
    {
        const char* body;
        const char* event;
    } cases[] = {
        {"04 03", R"e(1(4, 3, "GPDS Context ID create indication received. Context ID: 3"))e"},
        {"24 00 03 00 00 00 64 00 00 00 C8",
         R"e(1(36, 3, "GPDS Context status indication received. Context ID: 3, Tx: 100. Rx 200"))e"},
        {"18 00 09", R"e(1(24, -1, "GPDS Detach indication received. Detach Type: Unknown detach type"))e"},
        {"18 00 04",
         R"e(1(24, -1, "GPDS Detach indication received. Detach Type: Network originated detach with re-attach required"))e"},
        {"15 02", R"e(1(21, -1, ""))e"},
        {"15 03",
         R"e(1(21, -1, "GPDS Attach indication received. Attach type: Combined GPRS and circuit switched attach."))e"},
        {"1E 01 02",
         R"e(1(30, -1, "GPDS Transfer status indication received. GPRS can be used for data transfer and SMS. The mobile is attached and not suspended."))e"},
        {"0E 01 00",
         R"e(1(14, -1, "GPDS Context network originated activation request indication received"))e"},
        {"0A 02 00", R"e(1(10, 2, "GPDS Context activate indication received"))e"},
        {"0D 02 24 00 00 00 00", R"e(1(13, 2, "GPDS Context deactivate indication received"))e"},
        {"1F 02 1B 00 00 00 00", R"e(1(31, 2, "GPDS Context activate fail indication received"))e"},
        {"25 02 01 01 00 00 00", R"e(1(37, 2, "GPDS Context activating indication received"))e"},
        {"2F 02", R"e(1(47, 2, "GPDS Context deactivating indication received"))e"},
        {"1D 00 01 AA", R"e(1(29, -1, "GPDS SMS pdu received indication received"))e"},
        {"29 01 02 00 00", R"e(1(41, -1, "GPDS TOM pdu received indication received "))e"},
        {"2D 00", R"e(1(45, -1, "GPDS Attach fail indication received"))e"},
        {"2E 00", R"e(1(46, -1, "GPDS GMM Is136 indication received"))e"},
        {"32 00 00 01", R"e(1(50, -1, "GPDS Configuration info indication received"))e"},
        {"37 00 01", R"e(1(55, -1, "GPDS Radio activity indication received"))e"},
        {"15 01", R"e(1(21, -1, "GPDS Attach indication received. Attach type: GPRS only attach."))e"},
        {"1E 00 02",
         R"e(1(30, -1, "GPDS Transfer status indication received. GPRS cannot be used for data transfer or SMS. The mobile is either detached or attached but suspended."))e"},
        {"99", R"e(1(153, -1, "Unsupported GPDS indication received (0x99)"))e"},
        {"0B 01", R"e(1(11, -1, "Unsupported GPDS indication received (0xB)"))e"},
        {"2C 05 00", R"e(1(44, 5, "GPDS Context modify indication received"))e"},
    };
    for (const auto& [body, event] : cases) {
        phone.Indicate(kGpdsServer, body);
        EXPECT_EQ(events.Next(), event) << body;
    }

    // Neither another server's, nor one without a message id, nor one that its class cannot decode.
    phone.Indicate(kSocketServer, "04 03");
    phone.Indicate(kGpdsServer, "");
    phone.Indicate(kGpdsServer, "2C");
    phone.Indicate(kGpdsServer, "2C 05 01 77 04 00 00");
    phone.Indicate(kGpdsServer, "05 07");
    EXPECT_EQ(events.Next(), R"e(1(5, 7, "GPDS Context ID delete indication received. Context ID: 7"))e");
}

TEST_F(Gpds, WorksWithTheHealthyPhone)
{
    UseHealthy();
    long status = -1;
    EXPECT_OK(gpds->AttachStatus(&status));
    EXPECT_EQ(status, 1);

    long plain = -1;
    ASSERT_OK(gpds->CreateContextIdentifier(&plain));
    const auto staticAddress = Parameters(2, 1);
    EXPECT_OK(staticAddress->put_IpAddressType(0));
    EXPECT_OK(staticAddress->put_StaticIPAddress(Text(L"10.1.2.3")));
    EXPECT_OK(gpds->ActivateContext(plain, staticAddress.Get()));

    long ppp = -1;
    ASSERT_OK(gpds->CreateContextIdentifier(&ppp));
    EXPECT_OK(gpds->ActivateContext(ppp, Parameters(1, 1).Get()));

    Com::CBstr address;
    EXPECT_OK(gpds->ContextIPAddress(plain, address.Put()));
    EXPECT_EQ(address.ToString(), L"10.1.2.3");
    EXPECT_OK(gpds->ContextIPAddress(ppp, address.Put()));
    EXPECT_EQ(address.ToString(), L"10.0.0.2");
    EXPECT_OK(gpds->ContextStatus(ppp, &status));
    EXPECT_EQ(status, 0);

    EXPECT_OK(gpds->DeactivateContext(ppp));
    EXPECT_OK(gpds->ContextStatus(ppp, &status));
    EXPECT_EQ(status, 1);
}

TEST(Ppp, TheAckRepeatsThePeersRequestOrNothing)
{
    const auto ack = [](const std::string& frame) {
        const std::optional<Orv::Bytes> bytes = Ppp::LcpConfigureAck(FromHex(frame));
        return bytes ? ToHex(*bytes) : "refused";
    };
    EXPECT_EQ(ack("C0 21 01 07 00 08 01 04 05 DC"), "C0 21 02 07 00 08 01 04 05 DC 00 00 00 00 00");
    EXPECT_EQ(ack("80 21 01 01 00 04"), "C0 21 02 00 00 00 00 00");
    EXPECT_EQ(ack("C0 21 01 07 00 00"), "C0 21 02 00 00 00 00 00");
    EXPECT_EQ(ack("C0 21 01 07 00 09 01 04 05 DC"), "refused");
    EXPECT_EQ(ack("C0 21 01 07"), "refused");
    Orv::Bytes longest = FromHex("C0 21 01 07 03 F9");
    longest.resize(3 + 0x3F9 - 1);
    EXPECT_EQ(Ppp::LcpConfigureAck(longest)->size(), 1024U);
    longest = FromHex("C0 21 01 07 03 FA");
    longest.resize(3 + 0x3FA - 1);
    EXPECT_FALSE(Ppp::LcpConfigureAck(longest));
}

TEST(Ppp, ThePapRequestCountsItsTextsAndKnowsThePassword)
{
    EXPECT_EQ(ToHex(Ppp::PapAuthenticateRequest(L"", L"")->frame), "C0 23 01 01 00 06 00 00");
    const auto request = Ppp::PapAuthenticateRequest(L"ab", L"xyz");
    EXPECT_EQ(ToHex(request->frame), "C0 23 01 01 00 0B 02 61 62 03 78 79 7A");
    EXPECT_EQ(request->password.offset, 10U);
    EXPECT_EQ(request->password.size, 3U);
    EXPECT_TRUE(Ppp::PapAuthenticateRequest(std::wstring(255, L'u'), std::wstring(255, L'p')));
    EXPECT_FALSE(Ppp::PapAuthenticateRequest(std::wstring(256, L'u'), L"p"));
    EXPECT_FALSE(Ppp::PapAuthenticateRequest(L"u", std::wstring(256, L'p')));
    EXPECT_EQ(ToHex(Ppp::IpcpConfigureRequest({10, 1, 2, 3})), "80 21 01 02 00 0A 03 06 0A 01 02 03");
}

TEST(GpdsTexts, CausesAndDetachTypes)
{
    EXPECT_EQ(GetCauseText(36), "Regular deactivation (the \"normal\" case).");
    EXPECT_EQ(GetCauseText(160), "\"Fixed Dialing\" feature prevents context activation.");
    EXPECT_EQ(GetCauseText(1), "Invalid cause value.");
    EXPECT_EQ(GetCauseText(246), "Invalid cause value.");
    EXPECT_EQ(GetDetachTypeText(7), "Mobile originated combined detach with re-attach required");
    EXPECT_EQ(GetDetachTypeText(8), "Unknown detach type");
}

} // namespace
