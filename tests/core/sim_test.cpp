#include "support/fixture.h"

namespace {

using testing::ElementsAre;

class Sim : public CDllTest
{
protected:
    std::wstring ReadImsi()
    {
        Com::CBstr imsi;
        EXPECT_OK(sim->ReadImsi(imsi.Put()));
        return imsi.ToString();
    }

    Com::CPtr<ISim> sim = Get(Create<ICallControl2>(CLSID_CallControl), &ICallControl2::get_Sim);
};

TEST_F(Sim, ReadsTheImsiDigitsInOrder)
{
    phone.Expect(kSimServer, "1D 2D").Reply("1E 2D 01 08 29 62 10 00 00 00 10 32");
    EXPECT_EQ(ReadImsi(), L"226010000000123");

    phone.Expect(kSimServer, "1D 2D").Reply("1E 2D 01 08 29 62 10 00 00 00 10 F1");
    EXPECT_EQ(ReadImsi(), L"22601000000011f");

    UseHealthyPhone();
    EXPECT_EQ(ReadImsi(), L"001010123456789");
}

TEST_F(Sim, AFailureHasItsOwnCodeAndLeavesTheResultAlone)
{
    BSTR imsi = nullptr;
    EXPECT_FAILS(sim->ReadImsi(nullptr), 0x841C0500, "Call control: ReadImsi");

    phone.Expect(kSimServer, "1D 2D").Silence();
    EXPECT_FAILS_WITH_TRANSPORT_TEXT(sim->ReadImsi(&imsi), 0x84009004);
    EXPECT_THAT(TakeTimeOuts(), ElementsAre(5000));

    phone.Expect(kSimServer, "1D 2D").Reply("F0 17 00");
    EXPECT_FAILS(sim->ReadImsi(&imsi), 0x8403002E);

    // The text of an earlier failure, which nobody took, must not be shown for this one.
    sim->ReadImsi(nullptr);
    phone.Expect(kSimServer, "1D 2D").Reply("1E 2D 02 08 00*8");
    EXPECT_FAILS_WITHOUT_TEXT(sim->ReadImsi(&imsi), E_FAIL);
    EXPECT_EQ(imsi, nullptr);
}

} // namespace
