#include "com/registry.h"
#include "support/coretest.h"

#include "idl/zv_simulator.h"

namespace {

constexpr const wchar_t* kProduct = L"zv_register.exe";
constexpr const wchar_t* kSimulator = L"simulator\\zv_simulator_register.exe";

/// Gives the exit code.
DWORD Execute(const wchar_t* program, const wchar_t* arguments = L"")
{
    std::wstring line = L'"' + StageDirectory() + program + L"\" " + arguments;
    // Without handles, so that what it has to say stays out of the tests' output.
    STARTUPINFOW startUp{};
    startUp.cb = sizeof(startUp);
    startUp.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startUp, &started))
        return GetLastError();

    const Com::CHandle process(started.hProcess);
    const Com::CHandle thread(started.hThread);
    if (WaitForSingleObject(process.get(), kPatienceMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << Com::ToAnsi(program) << " did not end within " << kPatienceMs << " ms";
        TerminateProcess(process.get(), WAIT_TIMEOUT);
        return WAIT_TIMEOUT;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

std::wstring Value(const std::string& key, const char* name = "")
{
    const Com::CRegistryKey opened = Com::OpenMachineKey(("Software\\" + key).c_str());
    const auto value = opened ? Com::ReadText(opened, name, MAX_PATH) : std::nullopt;
    return value ? value->text : L"none";
}

bool HasTypeLibrary(const GUID& id)
{
    Com::CPtr<ITypeLib> library;
    return SUCCEEDED(LoadRegTypeLib(id, 1, 0, 0, library.Put()));
}

// The other tests need the registration, so each of these ends by installing.

TEST(Installer, RemovesAndEntersTheCreatableClassesAndTheTypeLibrary)
{
    const std::string server = R"(Classes\CLSID\{40D05B94-E4A3-4A7C-A3D1-D7FC608A0677}\InprocServer32)";
    EXPECT_EQ(Execute(kProduct, L"/x"), 2U);
    EXPECT_TRUE(HasTypeLibrary(LIBID_ZvCallControlLib));

    EXPECT_EQ(Execute(kProduct, L"/u"), 0U);
    EXPECT_EQ(Execute(kProduct, L"/U"), 0U);
    EXPECT_EQ(Value(server), L"none");
    EXPECT_EQ(Value("Classes\\ZvCallControl.Sim\\CLSID"), L"none");
    EXPECT_FALSE(HasTypeLibrary(LIBID_ZvCallControlLib));

    EXPECT_EQ(Execute(kProduct), 0U);
    EXPECT_EQ(Value(server), StageDirectory() + L"zv_callcontrol_impl.dll");
    EXPECT_EQ(Value(server, "ThreadingModel"), L"Both");
    EXPECT_EQ(Value("Classes\\ZvCallControl.Sim\\CLSID"), L"{40D05B94-E4A3-4A7C-A3D1-D7FC608A0677}");
    EXPECT_NE(Value("Classes\\ZvCallControl.CallControl\\CLSID"), L"none");
    EXPECT_EQ(Value("Classes\\ZvCallControl.Sms\\CLSID"), L"none");
    EXPECT_TRUE(HasTypeLibrary(LIBID_ZvCallControlLib));
}

TEST(Installer, TheSimulatorsMakesItTheTransportUntilItIsRemoved)
{
    const auto folder = [] { return Value(R"(Kestrix\ORV\Communication API)", "StreamsDll"); };
    EXPECT_EQ(Execute(kSimulator, L"/u"), 0U);
    EXPECT_EQ(folder(), L"none");
    EXPECT_EQ(Value("Classes\\ZvSimulator.Host\\CLSID"), L"none");
    EXPECT_FALSE(HasTypeLibrary(LIBID_ZvSimulatorLib));

    EXPECT_EQ(Execute(kSimulator), 0U);
    EXPECT_EQ(folder(), StageDirectory() + L"simulator");
    EXPECT_NE(Value("Classes\\ZvSimulator.Host\\CLSID"), L"none");
}

} // namespace
