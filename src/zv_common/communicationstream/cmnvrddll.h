#pragma once

#include "com/handle.h"
#include "zv_common/diagnostics/log.h"

namespace Orv::Communication {

/// The exports of the transport library. docs/hosting.md says what each must do.
struct CVrdFunctions
{
    using ReceivedCallback = void(WINAPI*)(DWORD, DWORD, DWORD, DWORD, void* context);

    HRESULT(WINAPI* VRDRegister)(IUnknown* connection, DWORD* stream, const wchar_t* name, DWORD mode);
    HRESULT(WINAPI* VRDUnregister)(DWORD stream);
    HRESULT(WINAPI* VRDSend)(DWORD stream, const BYTE* bytes, DWORD size, DWORD type, DWORD mode,
                             DWORD timeOut, void*, void*, void*, DWORD* context);
    HRESULT(WINAPI* VRDCancelSend)(DWORD stream, DWORD value);
    HRESULT(WINAPI* VRDReceive)(DWORD stream, BYTE** buffer, DWORD* capacity, DWORD* length, DWORD*, DWORD*,
                                DWORD timeOut, HANDLE event, void*, void*);
    HRESULT(WINAPI* VRDClearBuffer)(DWORD stream);
    FARPROC VRDCancelReceive;
    HRESULT(WINAPI* VRDDefineFilter)(DWORD stream, const DWORD* words, DWORD count);
    HRESULT(WINAPI* VRDEnableUserFilter)(DWORD stream, BOOLEAN on);
    HRESULT(WINAPI* VRDClearFilter)(DWORD stream);
    FARPROC VRDSubscribeEvents;
    FARPROC VRDUnSubscribeEvents;
    FARPROC VRDSetOnSentCallBack;
    HRESULT(WINAPI* VRDReleaseCallBack)(DWORD stream, DWORD kind);
    HRESULT(WINAPI* VRDGetObjectID)(DWORD stream, BYTE* id);
    HRESULT(WINAPI* VRDEnableObjectIDFilter)(DWORD stream, BOOLEAN on);
    HRESULT(WINAPI* VRDReleaseObjectID)(DWORD stream);
    HRESULT(WINAPI* VRDGetUTID)(BYTE* id);
    HRESULT(WINAPI* VRDSetOnReceivedCallBack)(DWORD stream, ReceivedCallback callback, void* context);

    // Null before version 5 of the library.
    HRESULT(WINAPI* VRDGetRxMessageCount)(DWORD stream, DWORD* count);
    HRESULT(WINAPI* VRDEnableTimeStamp)(DWORD stream, BOOLEAN on);
};

/// Finds the transport library through the registry and holds it loaded. Its functions may be called only
/// after Initialize has succeeded.
class CCmnVrdDll : public CVrdFunctions
{
public:
    explicit CCmnVrdDll(IDLogInterface* log) noexcept;

    HRESULT Initialize() noexcept;
    HRESULT LoadStreamsDll() noexcept;
    HRESULT GetFunctionAddresses() noexcept;

private:
    template <class Function>
    void Bind(Function& function, const char* name);

    Com::CLibrary m_library;
    unsigned m_majorVersion = 0;
    IDLogInterface* m_log;
};

} // namespace Orv::Communication
