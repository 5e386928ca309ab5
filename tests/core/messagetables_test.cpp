// A code that reaches a script without its text, or with a text that asks for an insert nobody gives, leaves
// the test engineer guessing. Every code of the tables is looked up in the built DLLs as the reporter looks
// it up.

#include "com/text.h"
#include "feature_datatest/socketstatus.h"
#include "support/loadeddll.h"
#include "texts/orvcommunicationstreamapi_msg_texts.h"
#include "texts/zv_callcontrol_lib_texts.h"
#include "texts/zv_framework_libps_texts.h"
#include "texts/zv_server_msg_texts.h"
#include "zv_common/diagnostics/resourcelibrary.h"

#include <gmock/gmock.h>

#include <cwctype>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

/// The text as the table holds it, inserts unexpanded. None when the table has no text for the code.
std::optional<std::wstring> RawText(HMODULE table, DWORD code)
{
    wchar_t text[4096];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, table,
                                        code, 0, text, static_cast<DWORD>(std::size(text)), nullptr);
    return length == 0 ? std::nullopt : std::optional<std::wstring>(std::in_place, text, length);
}

/// The numbers of the inserts %1, %2... that a text asks for. %% and the other escapes are none.
std::set<int> InsertsOf(std::wstring_view text)
{
    std::set<int> inserts;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != L'%')
            continue;
        if (std::iswdigit(text[at + 1]) == 0) {
            ++at;
            continue;
        }
        int number = 0;
        while (at + 1 < text.size() && std::iswdigit(text[at + 1]) != 0)
            number = number * 10 + (text[++at] - L'0');
        if (number != 0)
            inserts.insert(number);
    }
    return inserts;
}

std::string Hex(DWORD code)
{
    return (std::ostringstream() << "0x" << std::hex << std::uppercase << code).str();
}

/// The highest insert that the code's text asks for, after the checks that every text must pass.
int CheckText(HMODULE table, DWORD code)
{
    const auto text = RawText(table, code);
    if (!text) {
        ADD_FAILURE() << Hex(code) << " has no text";
        return 0;
    }
    EXPECT_NE(text->find_first_not_of(L" \r\n"), std::wstring::npos) << Hex(code) << " has an empty text";
    const std::set<int> inserts = InsertsOf(*text);
    const int highest = inserts.empty() ? 0 : *inserts.rbegin();
    EXPECT_EQ(static_cast<int>(inserts.size()), highest)
        << Hex(code) << " skips an insert: " << Com::ToAnsi(*text);
    return highest;
}

Com::CLibrary LoadTable(const wchar_t* name)
{
    Com::CLibrary table = Orv::LoadResourceLibrary(StageDirectory() + name);
    if (!table)
        throw std::runtime_error("A message table cannot be loaded");
    return table;
}

TEST(MessageTables, EveryCodeHasATextWithInsertsFromOneWithoutAGap)
{
    const struct
    {
        const wchar_t* library;
        std::span<const unsigned> codes;
    } tables[] = {
        {L"zv_callcontrol_lib.dll", kZvCallcontrolLibTexts},
        {L"zv_framework_libps.dll", kZvFrameworkLibpsTexts},
        {L"zv_server_msg.dll", kZvServerMsgTexts},
        {L"orvcommunicationstreamapi_msg.dll", kOrvcommunicationstreamapiMsgTexts},
    };
    for (const auto& [library, codes] : tables) {
        SCOPED_TRACE(Com::ToAnsi(library));
        const Com::CLibrary table = LoadTable(library);
        for (const unsigned code : codes)
            CheckText(table.get(), code);
    }
    EXPECT_THAT(InsertsOf(L"100%% %1!s! of %2, %n%3%0"), testing::ElementsAre(1, 2, 3));
}

TEST(MessageTables, EverySocketStatusHasATextForTheThreeInsertsOfARefusal)
{
    const Com::CLibrary table = LoadTable(L"zv_callcontrol_lib.dll");
    for (int status = 0; status <= UINT8_MAX; ++status) {
        SCOPED_TRACE(status);
        EXPECT_LE(CheckText(table.get(), SocketStatusToHResult(static_cast<std::uint8_t>(status))), 3);
    }
}

} // namespace
