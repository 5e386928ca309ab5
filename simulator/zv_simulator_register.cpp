// Registers the simulated host, and makes the simulated transport the machine's transport library.

#include "com/module.h"
#include "com/registry.h"
#include "com/text.h"
#include "installer/registration.h"

#include <stdexcept>

namespace {

constexpr CServer kServer{L"zv_simulator.dll", L"zv_simulator.tlb", L"ZvSimulator"};
constexpr const char* kTransportKey = R"(Software\Kestrix\ORV\Communication API)";
constexpr const char* kTransportValue = "StreamsDll";

std::wstring OwnFolder()
{
    const std::wstring directory = Com::ModuleDirectory();
    return directory.substr(0, directory.size() - 1);
}

/// Empty when there is none.
std::wstring RegisteredFolder()
{
    const Com::CRegistryKey key = Com::OpenMachineKey(kTransportKey);
    const auto value = key ? Com::ReadText(key, kTransportValue, MAX_PATH) : std::nullopt;
    return value ? value->text : L"";
}

bool HasFile(const std::wstring& folder, const wchar_t* name)
{
    return GetFileAttributesW((folder + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Install()
{
    const std::wstring other = RegisteredFolder();
    if (!other.empty() && HasFile(other, L"cmn_vrd.dll") && !HasFile(other, kServer.dll))
        throw std::runtime_error("A real transport library is registered, in " + Com::ToAnsi(other) + ".");

    RegisterServer(kServer);
    WriteText(HKEY_LOCAL_MACHINE, Com::ToWide(kTransportKey), Com::ToWide(kTransportValue).c_str(),
              OwnFolder());
}

void Remove()
{
    UnregisterServer(kServer);
    // A value that is already gone is what was asked for.
    if (RegisteredFolder() == OwnFolder())
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kTransportKey, kTransportValue);
}

} // namespace

int main(int argumentCount, char** arguments)
{
    return RunInstaller(argumentCount, arguments, &Install, &Remove);
}
