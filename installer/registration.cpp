/*
 * Enters in the registry what a COM server's type library lists, or takes it out again.
 * RegisterServer and UnregisterServer both read the library into a CDescription first and then
 * walk its classes, so the two directions work from the same list. A failing step throws through
 * Check. RunInstaller picks one of two callbacks by the command line, prints what it throws and
 * returns the exit code.
 */
#include "installer/registration.h"

#include "com/handle.h"
#include "com/module.h"
#include "com/ptr.h"
#include "com/text.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Throws with the action, the code and, where rights are lacking, a hint. A registry call that
// ends with ERROR_ACCESS_DENIED, 5, arrives here as 0x80070005, which is E_ACCESSDENIED.
void Check(HRESULT result, const std::wstring& action)
{
    if (SUCCEEDED(result))
        return;

    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), " (0x%08lX)", static_cast<unsigned long>(result));
    const bool denied = result == E_ACCESSDENIED || result == TYPE_E_REGISTRYACCESS;
    throw std::runtime_error("Cannot " + Com::ToAnsi(action) + code.data() +
                             (denied ? ". Run as administrator." : "."));
}

std::wstring ToText(const GUID& id)
{
    std::array<wchar_t, 39> text{};
    StringFromGUID2(id, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Deletes the key with all that is below it. An absent key counts as deleted, so a removal can be
// run again.
void DeleteClassesKey(const std::wstring& key)
{
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status != ERROR_FILE_NOT_FOUND)
        Check(HRESULT_FROM_WIN32(status), L"delete the registry key " + key);
}

/// What a server's type library says. Taking the classes from there keeps the IDL their only list.
struct CDescription
{
    struct CClass
    {
        std::wstring id;
        std::wstring progId;
        std::wstring help;
    };

    explicit CDescription(const CServer& server) : path(Com::ModuleDirectory() + server.typeLibrary)
    {
        // REGKIND_NONE keeps the loading from registering the library, as UnregisterServer loads
        // it too.
        Check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()), L"load " + path);
        TLIBATTR* borrowed = nullptr;
        Check(library->GetLibAttr(&borrowed), L"read " + path);
        // The structure belongs to the library and is gone after the release, so a copy is kept.
        attributes = *borrowed;
        library->ReleaseTLibAttr(borrowed);

        for (UINT i = 0; i < library->GetTypeInfoCount(); ++i)
            AddIfCreatable(i, server.prefix);
    }

    void AddIfCreatable(UINT index, const std::wstring& prefix)
    {
        Com::CPtr<ITypeInfo> info;
        Com::CBstr name;
        Com::CBstr help;
        TYPEATTR* borrowed = nullptr;
        Check(library->GetTypeInfo(index, info.Put()), L"read " + path);
        Check(info->GetDocumentation(MEMBERID_NIL, name.Put(), help.Put(), nullptr, nullptr),
              L"read " + path);
        Check(info->GetTypeAttr(&borrowed), L"read " + path);
        const TYPEATTR type = *borrowed;
        info->ReleaseTypeAttr(borrowed);

        // Interfaces, enumerations and coclasses that clients cannot create are passed over. With
        // the prefix ZvCallControl, a coclass named Sim gets the ProgID ZvCallControl.Sim.
        if (type.typekind == TKIND_COCLASS && (type.wTypeFlags & TYPEFLAG_FCANCREATE))
            classes.push_back({ToText(type.guid), prefix + L"." + name.ToString(), help.ToString()});
    }

    std::wstring path;
    Com::CPtr<ITypeLib> library;
    TLIBATTR attributes{};
    std::vector<CClass> classes;
};

} // namespace

void WriteText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text)
{
    // REG_SZ data is measured in bytes and with its terminator: "Both" takes (4 + 1) * 2 = 10.
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetKeyValueW(root, key.c_str(), name, REG_SZ, text.c_str(), size);
    Check(HRESULT_FROM_WIN32(status), L"write the registry key " + key);
}

void RegisterServer(const CServer& server)
{
    // The DLL is looked for before the first write, so that a missing file leaves the registry as
    // it was.
    const std::wstring dll = Com::ModuleDirectory() + server.dll;
    if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
        Check(HRESULT_FROM_WIN32(GetLastError()), L"find " + dll);

    CDescription description(server);
    Check(RegisterTypeLib(description.library.Get(), description.path.data(), nullptr),
          L"register " + description.path);
    for (const auto& [id, progId, help] : description.classes) {
        const std::wstring key = L"CLSID\\" + id;
        WriteText(HKEY_CLASSES_ROOT, key, nullptr, help);
        WriteText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, dll);
        WriteText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Both");
        WriteText(HKEY_CLASSES_ROOT, key + L"\\ProgID", nullptr, progId);
        WriteText(HKEY_CLASSES_ROOT, key + L"\\TypeLib", nullptr, ToText(description.attributes.guid));
        WriteText(HKEY_CLASSES_ROOT, progId, nullptr, help);
        WriteText(HKEY_CLASSES_ROOT, progId + L"\\CLSID", nullptr, id);
    }
}

void UnregisterServer(const CServer& server)
{
    // The classes come from the type library file, so it must still be there; the DLL need not be.
    const CDescription description(server);
    for (const auto& each : description.classes) {
        DeleteClassesKey(L"CLSID\\" + each.id);
        DeleteClassesKey(each.progId);
    }

    const TLIBATTR& library = description.attributes;
    Com::CBstr registered;
    // Without this question, removing a library that is not registered would end in an error.
    if (SUCCEEDED(QueryPathOfRegTypeLib(library.guid, library.wMajorVerNum, library.wMinorVerNum,
                                        library.lcid, registered.Put()))) {
        Check(UnRegisterTypeLib(library.guid, library.wMajorVerNum, library.wMinorVerNum, library.lcid,
                                library.syskind),
              L"unregister " + description.path);
    }
}

int RunInstaller(int argumentCount, char** arguments, const std::function<void()>& install,
                 const std::function<void()>& remove)
{
    // lstrcmpiA ignores case, so /U works too. Any other argument, or a second one, ends with 2
    // before anything is touched.
    const bool removing = argumentCount == 2 && lstrcmpiA(arguments[1], "/u") == 0;
    if (argumentCount > 1 && !removing) {
        std::fputs("Registers the DLL beside this program. With /u, removes it from the registry.\n", stderr);
        return 2;
    }

    try {
        const Com::CApartment apartment;
        (removing ? remove : install)();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
