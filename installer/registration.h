#pragma once

// Enters a COM server in the registry, and takes it out again. Failures are std::runtime_error.

#include "com/platform.h"

#include <functional>
#include <string>

/// A DLL and its type library, both in the folder of the running program. Each creatable class of the library
/// is registered with the ProgID `prefix`.Name.
struct CServer
{
    const wchar_t* dll;
    const wchar_t* typeLibrary;
    const wchar_t* prefix;
};

void RegisterServer(const CServer& server);
void UnregisterServer(const CServer& server);

/// A null `name` is the key's default value.
void WriteText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text);

/// The whole of an installer's main function: installs, or with "/u" removes.
int RunInstaller(int argumentCount, char** arguments, const std::function<void()>& install,
                 const std::function<void()>& remove);
