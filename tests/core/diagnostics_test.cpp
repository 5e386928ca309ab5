#include "com/module.h"
#include "support/coretest.h"
#include "zv_common/communicationstream/heap.h"
#include "zv_common/diagnostics/resourcelibrary.h"
#include "zv_common/errorhandler.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Errors = CCoreTest;
using Logging = CCoreTest;

std::string TakeText()
{
    return Com::ToAnsi(Com::TakeErrorDescription());
}

TEST_F(Errors, EachKindOfExceptionHasItsCodeTextAndOneRecord)
{
    const struct
    {
        void (*raise)();
        DWORD code;
        std::string text;
    } cases[] = {
        {[] { Orv::ThrowUnhandledIfFalse(false, 0x840E0007); }, 0x840E0007, "Feature framework: The new"},
        {[] { Orv::ThrowUnhandledIfFalse(false, 0x841C0500); }, 0x841C0500, "Call control: ReadImsi"},
        {[] { Orv::ThrowIfFalse(false, "text"); }, 0x840E0002, "internal check"},
        {[] { throw std::bad_alloc(); }, 0x8007000E, Orv::DescribeSystemError(0x8007000E)},
        {[] { throw std::out_of_range("100%1"); }, 0x840E0503, "(100%1)"},
        {[] { throw std::invalid_argument("wrong"); }, 0x840E0504, "(wrong)"},
        {[] { throw std::runtime_error("other"); }, 0x840E0001, "internal step"},
        {[] { Orv::ServerApi::ThrowNotImplemented(); }, 0x840E0001, "internal step"},
        {[] { throw 5; }, 0x840E0003, "unexpected error"},
    };
    for (const auto& [raise, code, text] : cases) {
        EXPECT_FAILS(Orv::Attempt(&ownLog, raise), code, text);
        EXPECT_THAT(TakeLog(), ElementsAre(AllOf(StartsWith("1 Own: Instance: 3, "), HasSubstr(text))));
    }
}

TEST_F(Errors, AFailureThatHasBeenReportedKeepsItsText)
{
    const std::pair<void (*)(), HRESULT> cases[] = {
        {[] { Orv::ThrowIfFailed(E_ABORT); }, E_ABORT},
        {[] { Orv::ThrowCoCreateIfFalse(false, CLSID_Sim); }, 0x80080001},
        {[] { Orv::ThrowCoCreateIfFailed(E_ABORT, CLSID_Sim); }, E_ABORT},
        {[] { Orv::ThrowQueryInterfaceIfFalse(false, IID_ISim); }, 0x80004002},
        {[] { Orv::ThrowQueryInterfaceIfFailed(E_ABORT, IID_ISim); }, E_ABORT},
    };
    for (const auto& [raise, code] : cases) {
        Com::SetError(L"first");
        EXPECT_FAILS(Orv::Attempt(&ownLog, raise), code, "first");
    }
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(Errors, ALocationIsAPathWithinTheProjectAndALine)
{
    const std::string here =
        "tests\\core\\diagnostics_test.cpp(" + std::to_string(__LINE__ + 1) + ") : Warning: ";
    const auto raise = [] { Orv::ThrowIfFailed(E_FAIL); };
    EXPECT_THAT(raise, testing::ThrowsMessage<Orv::CHrException>(testing::StrEq(here)));

    const auto patch = PATCH_IMPORT(Com::ThisModule(), HeapAlloc, [](auto...) -> void* { return nullptr; });
    EXPECT_THAT([] { Orv::Communication::CHeap(1, nullptr); },
                testing::ThrowsMessage<Orv::CHrException>(
                    StartsWith("..\\zv_common\\communicationstream\\heap.cpp(")));
}

TEST_F(Errors, ATextHasItsFacilityIfThereIsOneAndNeverReadsPastItsInserts)
{
    Orv::ReportFeatureErrorAndLog(nullptr, 0x8400A00D, {"Full", 8, "spare"});
    EXPECT_EQ(TakeText(), "Phone transport: The receive buffer cannot be allocated: Full (error 8).");
    Orv::ReportFeatureErrorAndLog(nullptr, 0x8403000C, {"Probe"});
    EXPECT_EQ(TakeText(), "Probe: expected a message from server n/a, but it came from server n/a.");

    Orv::ReportFeatureErrorAndLog(nullptr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(TakeText(), Orv::DescribeSystemError(ERROR_ACCESS_DENIED));
    Orv::ReportError(0x840E7777);
    EXPECT_EQ(TakeText(), Orv::DescribeSystemError(ERROR_MR_MID_NOT_FOUND));

    const auto patch = PATCH_IMPORT(Com::ThisModule(), FormatMessageA, [](auto...) { return DWORD{0}; });
    EXPECT_EQ(Orv::ReportError(E_ABORT), E_ABORT);
    EXPECT_EQ(TakeText(), "Unable to get error message");
}

TEST_F(Errors, ATextThatCannotBeSetDoesNotLeaveAnEarlierOne)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    Strings warnings;
    const auto create = PATCH_IMPORT(dll.Get(), CreateErrorInfo, [](auto) { return E_OUTOFMEMORY; });
    const auto output =
        PATCH_IMPORT(dll.Get(), OutputDebugStringA, [&](const char* text) { warnings.emplace_back(text); });

    ExpectImsiRequest().Then([](auto&) { Com::SetError(L"earlier"); }).Reply("F0 17 00");
    EXPECT_FAILS_WITHOUT_TEXT(ReadImsi(sim), 0x8403002E);
    EXPECT_THAT(warnings, ElementsAre("Warning: Unable to set COM error information object\n"));
}

/// A copy of the DLL in a folder without texts.
class Installation : public CCoreTest
{
protected:
    Installation() { Copy(L"zv_callcontrol_impl.dll", bin); }
    ~Installation() override { fs::remove_all(top); }

    static void Copy(const wchar_t* name, const fs::path& folder)
    {
        fs::create_directories(folder);
        ASSERT_TRUE(CopyFileW((StageDirectory() + name).c_str(), (folder / name).c_str(), FALSE));
    }

    const fs::path top = fs::temp_directory_path() / ("zv_core_" + std::to_string(GetCurrentProcessId()));
    const fs::path bin = top / "bin" / "";
};

TEST_F(Installation, TextsAreFoundBesideTheDllThenInZvLibsThenInTheCommonFiles)
{
    std::wstring opened;
    const auto report = [&] {
        const CLoadedDll copy(bin);
        const auto patch =
            PATCH_IMPORT(copy.Get(), LoadLibraryExW, [&](const wchar_t* path, auto, DWORD flags) {
                opened = path;
                EXPECT_EQ(flags, DWORD{LOAD_LIBRARY_AS_DATAFILE});
                return LoadLibraryExW(path, nullptr, flags);
            });
        return copy.Create<ISim>(CLSID_Sim, nullptr)->ReadImsi(nullptr);
    };

    EXPECT_EQ(static_cast<DWORD>(report()), 0x841C0500);
    EXPECT_THAT(TakeText(), AllOf(Not(IsEmpty()), Not(HasSubstr("ReadImsi"))));
    EXPECT_THAT(opened,
                EndsWith(L"\\Common Files\\Kestrix\\Orv\\Product API Libraries\\zv_callcontrol_lib.dll"));

    Copy(L"zv_callcontrol_lib.dll", top / "zv_libs");
    EXPECT_FAILS(report(), 0x841C0500, "ReadImsi");
    EXPECT_EQ(opened, bin.native() + L"..\\zv_libs\\zv_callcontrol_lib.dll");

    Copy(L"zv_callcontrol_lib.dll", bin);
    EXPECT_FAILS(report(), 0x841C0500, "ReadImsi");
    EXPECT_EQ(opened, bin.native() + L"zv_callcontrol_lib.dll");
}

TEST_F(Errors, TheCodecsTextsAreSoughtBesideTheDllThenByNameThenThroughTheRegistry)
{
    const auto sim = Create<ISim>(CLSID_Sim);
    ExpectImsiRequest().Reply(kImsiResponse);
    EXPECT_OK(ReadImsi(sim));

    std::vector<std::wstring> opened;
    const auto load = PATCH_IMPORT(dll.Get(), LoadLibraryExW, [&](const wchar_t* path, auto...) {
        opened.emplace_back(path);
        return HMODULE{};
    });
    const auto open = PATCH_IMPORT(dll.Get(), RegOpenKeyExA, [](HKEY root, const char* path, auto... rest) {
        EXPECT_STREQ(path, R"(Software\Kestrix\ORV\ORV Server API)");
        return RegOpenKeyExA(root, "Software", rest...);
    });
    const auto query =
        PATCH_IMPORT(dll.Get(), RegQueryValueExW,
                     [](auto, const wchar_t* name, auto, DWORD* type, BYTE* data, DWORD* size) {
                         EXPECT_STREQ(name, L"Message DLL");
                         *type = REG_SZ;
                         *size = 4;
                         *data = 'x';
                         return ERROR_SUCCESS;
                     });
    ExpectImsiRequest().Reply("F0 17 00");
    EXPECT_FAILS(ReadImsi(sim), 0x8403002E, "No error description available");
    EXPECT_THAT(opened, ElementsAre(StageDirectory() + L"zv_server_msg.dll", L"zv_server_msg.dll", L"x"));
}

TEST(MessageText, HexStopsAfter100BytesAndAnUnknownServerHasNoName)
{
    std::string hundred = "01";
    for (int i = 1; i < 100; ++i)
        hundred += ",01";
    EXPECT_EQ(Orv::FormatBytesAsHex(FromHex("")), "");
    EXPECT_EQ(Orv::FormatBytesAsHex(FromHex("AB")), "ab");
    EXPECT_EQ(Orv::FormatBytesAsHex(FromHex("01*100")), hundred);
    EXPECT_EQ(Orv::FormatBytesAsHex(FromHex("01*101")), hundred + "|Truncated|");

    EXPECT_EQ(Orv::GetResourceName(FromHex("00 00 10 B1")), "Vip call server");
    EXPECT_EQ(Orv::GetResourceName(FromHex("00 00 10 63")), "");
    EXPECT_EQ(Orv::GetResourceName(FromHex("00 00 10")), "");
}

TEST_F(Logging, ALineIsMadeOfAnyValuesAndSaysWhoWroteIt)
{
    const char* const null = nullptr;
    CDiagnosticLogClientLite lite(&ownLog);
    IDLogInterface* const log = lite.GetLogInterface();
    Orv::Log(log, "a", L"b", 'c', null, std::uint8_t{65}, -5'000'000'000, ' ', ~std::uint64_t{0});
    log->WriteCategory(2, "Other", Orv::CLogRecord("d"));
    log->WriteCategoryId(2, "Other", 8, Orv::CLogRecord("e"));
    ownLog.WriteText(1, "f");
    EXPECT_THAT(TakeLog(), ElementsAre("3 Own: Instance: 3, abc65-5000000000 18446744073709551615",
                                       "2 Other: Instance: 3, d", "2 Other: Instance: 8, e", "1 : f"));
}

TEST_F(Logging, NoRecordIsBuiltWithoutALogAndNoneIsWrittenWithoutAWriter)
{
    int built = 0;
    const auto write = [&](IDLogInterface* log) {
        Orv::WriteRecord(log, 1, [&] { return Orv::CErrorLogRecord(++built); });
    };
    decltype(ownLog) detached;
    write(nullptr);
    write(&detached);
    write(CDiagnosticLogClientLite().GetLogInterface());
    write(CDiagnosticLogClientLite(&detached).GetLogInterface());
    EXPECT_EQ(built, 0);

    detached.Attach(Com::Make<Com::CObject<IZvDiagnosticLogWrite>>(), "Own", 0);
    write(&detached);
    EXPECT_EQ(built, 1);
}

} // namespace
