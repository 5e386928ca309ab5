/*
 * Calls a phone socket through its COM interfaces and checks the result codes, the bytes that go
 * to the phone and the state left in the socket. A test of an exchange takes a socket with
 * descriptor 5 from Reserved(), queues the expected request and its reply with
 * phone.Expect().Reply(), and then makes the call, which waits for that reply. A status with which
 * the phone refuses a request comes back as the low byte of 0x841C07xx; arguments refused before
 * anything is sent have other codes. The last test needs no script, because its phone answers by
 * itself.
 */
#include "sockets/sockettest.h"
#include "support/dottedaddresses.h"

namespace {

using testing::ElementsAre;

class Connection : public CSocketTest
{};

TEST_F(Connection, AClientsOwnSocketHasNoDescriptorAndALinkOfOneByte)
{
    const auto socket = Create<IPhoneSocket3>(CLSID_PhoneSocket);
    long value = -1;
    EXPECT_OK(socket->get_SocketDescriptor(&value));
    EXPECT_EQ(value, 0);
    EXPECT_FAILS(socket->get_SocketDescriptor(nullptr), 0x841C0801);
    EXPECT_FAILS(socket->get_LinkIdentifier(nullptr), 0x841C0801);

    EXPECT_OK(socket->put_LinkIdentifier(255));
    // 256 is refused instead of being cut to 0, while -1 below is accepted and reads back as 255.
    EXPECT_FAILS(socket->put_LinkIdentifier(256), 0x841C0802);
    EXPECT_OK(socket->get_LinkIdentifier(&value));
    EXPECT_EQ(value, 255);
    EXPECT_OK(socket->put_LinkIdentifier(-1));
    EXPECT_OK(socket->get_LinkIdentifier(&value));
    EXPECT_EQ(value, 255);

    // Every interface serves the same socket.
    EXPECT_OK(CLoadedDll::Query<IPhoneSocket>(socket)->get_LinkIdentifier(&value));
    EXPECT_EQ(value, 255);
    EXPECT_EQ(socket.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IPhoneSocket2), S_OK);
    EXPECT_EQ(socket.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Connection, AScriptReachesTheDefaultInterfaceAndItsErrorTexts)
{
    const auto socket = Create<IDispatch>(CLSID_PhoneSocket);
    const auto call = [&](const wchar_t* name, WORD kind, std::vector<Com::CVariant> arguments,
                          VARIANT& result, EXCEPINFO& exception) {
        DISPID id = 0;
        auto* names = const_cast<wchar_t*>(name);
        EXPECT_OK(socket->GetIDsOfNames(IID_NULL, &names, 1, 0, &id));
        // COM expects the arguments in reverse order, which makes no difference here with one at
        // most. The pointer to them may not be const, so the vector is passed by value.
        DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        return socket->Invoke(id, IID_NULL, 0, kind, &parameters, &result, &exception, nullptr);
    };

    Com::CVariant descriptor;
    EXCEPINFO exception{};
    std::vector<Com::CVariant> none;
    EXPECT_OK(call(L"SocketDescriptor", DISPATCH_PROPERTYGET, std::move(none), descriptor, exception));
    EXPECT_EQ(descriptor.vt, VT_I4);
    EXPECT_EQ(descriptor.lVal, 0);

    std::vector<Com::CVariant> mode;
    mode.emplace_back(1L);
    Com::CVariant nothing;
    // The method's own failure does not come back from Invoke: it is in the exception's scode,
    // with the text beside it. The caller owns the three strings and has to free them.
    EXPECT_EQ(call(L"Close", DISPATCH_METHOD, std::move(mode), nothing, exception), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<DWORD>(exception.scode), 0x841C0800U);
    EXPECT_THAT(Com::ToAnsi(Com::View(exception.bstrDescription)), testing::HasSubstr("not 1"));
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
}

TEST_F(Connection, ConnectsToThePortAndAddressWithinTwoHundredSeconds)
{
    const auto socket = Reserved();
    // The port goes high byte first, 5001 as 13 89, then the four bytes of the address; 00*12
    // stands for twelve zero bytes.
    phone.Expect(kSocketServer, "06 05 00 | 04 06 13 89 C0 A8 00 02 00*12").Reply("07 00 00");
    // Drops the waits recorded while the socket was being reserved, so that the one left is
    // Connect's.
    TakeTimeOuts();
    EXPECT_OK(socket->Connect(Text(L"192.168.0.2"), 5001));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(200000));

    phone.Expect(kSocketServer, "06 05 00 | 04 06 00 00 FF FF FF FF 00*12").Reply("07 07 00");
    EXPECT_FAILS(CLoadedDll::Query<IPhoneSocket>(socket)->Connect(Text(L"255.255.255.255"), 0), 0x841C0707,
                 "06,05,00,04,06,00,00,ff,ff,ff,ff");
}

TEST_F(Connection, RefusesWhatWouldBecomeAnotherAddressAndSendsNothing)
{
    const auto socket = Reserved();
    EXPECT_FAILS(socket->Connect(nullptr, 80), 0x841C0801);
    // Cut to a byte, 1255 would be 231 and 256 would be 0, both valid parts of some other address.
    for (const wchar_t* const address : {L"", L"1255.255.255.255", L"10.0.0.256", L"10.0.0.x", L"10..0.1"})
        EXPECT_FAILS(socket->Connect(Text(address), 80), 0x841C0802) << Com::ToAnsi(address);
    for (const long port : {-1L, 65536L}) {
        EXPECT_FAILS(socket->Connect(Text(L"10.0.0.1"), port), 0x841C0802);
        EXPECT_FAILS(socket->Bind(Text(L"10.0.0.1"), port), 0x841C0802);
    }
    EXPECT_FAILS(socket->Bind(nullptr, 80), 0x841C0801);
    EXPECT_FAILS(socket->Close(1), 0x841C0800, "not 1");
    // Mode 2 is refused without a time and mode 0 with one; 3 and -1 are no modes.
    for (const auto& [mode, seconds] : {std::pair{2L, 0L}, {0L, 5L}, {3L, 0L}, {-1L, 0L}})
        EXPECT_FAILS(socket->SetSocketOptionLingerTime(mode, seconds), 0x841C0802);
    EXPECT_FAILS(socket->GetSocketOption(1, 2, nullptr), 0x841C0801);
    EXPECT_FAILS(socket->Accept(static_cast<IPhoneSocket3**>(nullptr)), 0x841C0801);
}

TEST_F(Connection, ConnectsToADottedAddressOnlyAsItIsWritten)
{
    const auto socket = Reserved();
    for (const auto& [address, bytes] : kDottedAddresses) {
        SCOPED_TRACE(Com::ToAnsi(address));
        // The table has no bytes for an address that must be refused, and no request is scripted
        // for it.
        if (!bytes) {
            EXPECT_FAILS(socket->Connect(Text(address), 80), 0x841C0802);
            continue;
        }
        phone.Expect(kSocketServer, std::string("06 05 00 | 04 06 00 50 ") + bytes + " 00*12")
            .Reply("07 00 00");
        EXPECT_OK(socket->Connect(Text(address), 80));
    }
}

TEST_F(Connection, BindsOnAnyLinkOnlyToAnyAddress)
{
    const auto socket = Reserved(17, {9, 0}, 0);
    EXPECT_FAILS(socket->Bind(Text(L"10.0.0.1"), 80), 0x841C0802);

    phone.Expect(kSocketServer, "00 05 00 | 04 06 00 50 00 00 00 00 00*12").Reply("01 00 00");
    EXPECT_OK(socket->Bind(Text(L"0.0.0.0"), 80));
    // Without a port any address goes; a part that is no number is sent as 0.
    phone.Expect(kSocketServer, "00 05 00 | 04 06 00 00 0A 00 00 00 00*12").Reply("01 00 00");
    EXPECT_OK(socket->Bind(Text(L"10.0.0.x"), 0));
    phone.Expect(kSocketServer, "00 05 00 | 04 06 00 00 0A 00 00 01 00*12").Reply("01 16 00");
    EXPECT_FAILS(socket->Bind(Text(L"10.0.0.1"), 0), 0x841C0716);
}

TEST_F(Connection, SetsAndReadsOptionsAndTheLingerTime)
{
    const auto socket = Reserved();
    // In mode 2 the value sent is the seconds, here 30 as 1E; in mode 1 it is the mode itself. The
    // option is 0x1011 of level 1, the one read back below.
    phone.Expect(kSocketServer, "1B 00 01 10 11 05 00 00 00 00 1E").Reply("1C 00 00");
    EXPECT_OK(socket->SetSocketOptionLingerTime(2, 30));
    phone.Expect(kSocketServer, "1B 00 01 10 11 05 00 00 00 00 01").Reply("1C 00 00");
    EXPECT_OK(socket->SetSocketOptionLingerTime(1, 0));
    phone.Expect(kSocketServer, "1B 00 06 00 07 05 00 FF FF FF FE").Reply("1C 02 00");
    EXPECT_FAILS(socket->SetSocketOption(6, 7, -2), 0x841C0702);

    long value = 0;
    phone.Expect(kSocketServer, "0F 05 00 00 01 10 11").Reply("10 00 00 00 01 10 11 80 00 00 2A");
    EXPECT_OK(socket->GetSocketOption(1, 0x1011, &value));
    EXPECT_EQ(static_cast<DWORD>(value), 0x8000002AU);
    phone.Expect(kSocketServer, "0F 05 00 00 01 10 11").Reply("10 00 09 00 01 10 11 00 00 00 00");
    EXPECT_FAILS(socket->GetSocketOption(1, 0x1011, &value), 0x841C0709);

    // What does not fit its field fails in the encoder.
    EXPECT_FAILS(socket->SetSocketOption(0x10000, 1, 1), 0x84030024);
}

TEST_F(Connection, ClosesOnlyWhenThePhoneClosesThisSocket)
{
    const auto socket = Reserved();
    // The status is 0, but the reply names socket 6, so Close fails and the socket keeps
    // descriptor 5 for the second attempt.
    phone.Expect(kSocketServer, "03 05 00").Reply("04 00 06");
    EXPECT_FAILS(socket->Close(0), 0x841C0807);
    phone.Expect(kSocketServer, "03 05 00").Reply("04 00 05");
    TakeTimeOuts();
    EXPECT_OK(socket->Close(0));
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(20000));
    long descriptor = -1;
    EXPECT_OK(socket->get_SocketDescriptor(&descriptor));
    EXPECT_EQ(descriptor, 0);
}

TEST_F(Connection, AcceptsFromTheHealthyPhone)
{
    // This phone gives the accepted connection descriptor 0x40 and echoes what is sent on it; the
    // listening socket keeps its own descriptor.
    UseHealthyPhone();
    const auto socket = Reserved();
    EXPECT_OK(socket->Bind(Text(L"0.0.0.0"), 7));
    EXPECT_OK(socket->Listen());
    Com::CPtr<IPhoneSocket3> accepted;
    ASSERT_OK(socket->Accept(accepted.Put()));
    long descriptor = 0;
    EXPECT_OK(accepted->get_SocketDescriptor(&descriptor));
    EXPECT_EQ(descriptor, 0x40);
    EXPECT_OK(socket->get_SocketDescriptor(&descriptor));
    EXPECT_EQ(descriptor, 5);

    long value = 0;
    EXPECT_OK(accepted->SetSocketOption(1, 0x1001, 4096));
    EXPECT_OK(accepted->GetSocketOption(1, 0x1001, &value));
    EXPECT_EQ(value, 4096);
    EXPECT_OK(accepted->SendString(Text(L"ping")));
    Com::CBstr echo;
    EXPECT_OK(accepted->ReceiveString(5, echo.Put()));
    EXPECT_EQ(echo.ToString(), L"ping");
    EXPECT_OK(accepted->Close(240));
    EXPECT_OK(socket->Close(0));
}

} // namespace

// The sockets that this program makes describe themselves through the DLL's type library.
const GUID& Com::TypeLibraryId() noexcept
{
    return LIBID_ZvCallControlLib;
}
