// The one function that the message layer needs of Windows.

#include "com/module.h"
#include "com/registry.h"
#include "zv_common/diagnostics/resourcelibrary.h"
#include "zv_server/helpers/errortext.h"

namespace Orv::ServerApi {
namespace {

Com::CLibrary LoadMessageTable()
{
    const std::wstring name = L"zv_server_msg.dll";
    for (const std::wstring& path : {Com::ModuleDirectory() + name, name}) {
        if (Com::CLibrary library = LoadResourceLibrary(path))
            return library;
    }

    const Com::CRegistryKey key = Com::OpenMachineKey(R"(Software\Kestrix\ORV\ORV Server API)");
    const auto path = key ? Com::ReadText(key, "Message DLL", MAX_PATH) : std::nullopt;
    return path && path->type == REG_SZ ? LoadResourceLibrary(path->text) : nullptr;
}

} // namespace

std::string DescribeError(ErrorCode code, Inserts inserts)
{
    const Com::CLibrary table = LoadMessageTable();
    if (!table)
        return "No error description available";
    return FormatCode(FORMAT_MESSAGE_FROM_HMODULE, table.get(), code, LANG_USER_DEFAULT, inserts)
        .value_or("Unable to format error description");
}

} // namespace Orv::ServerApi
