/*
 * Registers the call control DLL and its type library, or removes them with /u.
 */
#include "installer/registration.h"

int main(int argumentCount, char** arguments)
{
    constexpr CServer kServer{L"zv_callcontrol_impl.dll", L"zv_callcontrol.tlb", L"ZvCallControl"};
    return RunInstaller(
        argumentCount, arguments, [&] { RegisterServer(kServer); }, [&] { UnregisterServer(kServer); });
}
