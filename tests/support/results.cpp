#include "support/results.h"

#include "com/errorinfo.h"
#include "com/text.h"
#include "simulator/transport/plain.h"

#include <array>

namespace {

template <class Judge>
testing::AssertionResult Check(HRESULT result, DWORD expected, Judge isRightText)
{
    const std::string text = Com::ToAnsi(Com::TakeErrorDescription());
    if (static_cast<DWORD>(result) == expected && isRightText(text))
        return testing::AssertionSuccess();

    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<DWORD>(result));
    return testing::AssertionFailure() << "it gave " << code.data() << " \"" << text << '"';
}

/// What a code that is in no table is reported with.
bool IsLastResort(const std::string& text)
{
    for (const DWORD error :
         {ERROR_MR_MID_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_DATA_NOT_FOUND}) {
        std::array<char, 256> system{};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                       system.data(), system.size(), nullptr);
        if (std::string_view(system.data()).starts_with(text))
            return true;
    }
    return text == "Unable to get error message";
}

} // namespace

testing::AssertionResult IsOk(HRESULT result)
{
    return Check(result, S_OK, [](const std::string&) { return true; });
}

testing::AssertionResult Fails(HRESULT result, DWORD code, std::string_view textPart)
{
    return Check(result, code, [&](const std::string& text) {
        return !text.empty() && !IsLastResort(text) && text.find(textPart) != std::string::npos;
    });
}

testing::AssertionResult FailsWithoutText(HRESULT result, DWORD code)
{
    return Check(result, code, [](const std::string& text) { return text.empty(); });
}

testing::AssertionResult FailsWithTransportText(HRESULT result, DWORD code, std::string_view textPart)
{
    const bool plain = Simulator::IsPlainTransport();
    return Check(result, code, [&](const std::string& text) {
        return plain ? text.empty()
                     : text.starts_with("Simulated transport: ") && text.find(textPart) != std::string::npos;
    });
}
