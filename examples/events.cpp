// A client that listens to the events of calls, with nothing but the shipped header and Windows': it dials on
// the simulated phone, waits for the answer, sends DTMF and hangs up, and prints each event as it comes.
//
//     events.exe
//
// A real host connects the objects that it makes. Here the simulator's host does that, reached by its ProgID
// and late binding, since its header is not shipped. Ends with 0 once the DTMF has been reported.

#include <initguid.h>

#include "zv_callcontrol.h"

#include <ocidl.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr DISPID kIncomingCall = 1;
constexpr DISPID kCallStatusChanged = 2;
constexpr DISPID kDtmfStatusChanged = 3;
/// What IDispatch takes where it asks for no interface.
constexpr IID kNoInterface{};

/// Fails the example with the code and the text that the failing method left.
void Check(HRESULT result, const char* what)
{
    if (SUCCEEDED(result))
        return;
    IErrorInfo* info = nullptr;
    BSTR text = nullptr;
    if (GetErrorInfo(0, &info) == S_OK) {
        info->GetDescription(&text);
        info->Release();
    }
    std::printf("%s failed: 0x%08lX %ls\n", what, static_cast<unsigned long>(result), text ? text : L"");
    SysFreeString(text);
    throw result;
}

/// The sink of the call test object's events. They arrive on a thread of that object, with their arguments
/// last first.
class CCallEvents final : public IDispatch
{
public:
    CCallEvents() : m_dtmfReported(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    CCallEvents(const CCallEvents&) = delete;
    CCallEvents& operator=(const CCallEvents&) = delete;

    bool WaitForDtmf(DWORD milliseconds) const
    {
        return WaitForSingleObject(m_dtmfReported, milliseconds) == WAIT_OBJECT_0;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        const bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__ICallTest2Events;
        *object = known ? static_cast<IDispatch*>(this) : nullptr;
        if (!known)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** /*info*/) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/, UINT /*count*/, LCID /*locale*/,
                               DISPID* /*ids*/) override
    {
        return E_NOTIMPL;
    }

    STDMETHODIMP Invoke(DISPID id, REFIID /*iid*/, LCID /*locale*/, WORD /*flags*/, DISPPARAMS* arguments,
                        VARIANT* /*result*/, EXCEPINFO* /*exception*/, UINT* /*argumentError*/) override
    {
        const auto argument = [&](UINT index) {
            return arguments->rgvarg[arguments->cArgs - 1 - index].lVal;
        };
        switch (id) {
        case kIncomingCall:
            std::printf("IncomingCall\n");
            break;
        case kCallStatusChanged:
            std::printf("CallStatusChanged: call %ld, status %ld, cause %ld\n", argument(0), argument(1),
                        argument(4));
            break;
        case kDtmfStatusChanged:
            std::printf("DtmfStatusChanged: call %ld, status %ld\n", argument(0), argument(1));
            SetEvent(m_dtmfReported);
            break;
        default:
            break;
        }
        std::fflush(stdout);
        return S_OK;
    }

private:
    ~CCallEvents() { CloseHandle(m_dtmfReported); }

    std::atomic<ULONG> m_references = 1;
    const HANDLE m_dtmfReported;
};

/// Releases what it holds at the end of the scope.
template <class I>
class CHeld
{
public:
    CHeld() = default;
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    ~CHeld()
    {
        if (m_pointer)
            m_pointer->Release();
    }

    I* operator->() const { return m_pointer; }
    I* Get() const { return m_pointer; }
    I** Put() { return &m_pointer; }
    void** PutVoid() { return reinterpret_cast<void**>(&m_pointer); }

private:
    I* m_pointer = nullptr;
};

/// A string argument that is freed at the end of the scope.
class CText
{
public:
    explicit CText(const wchar_t* text) : m_text(SysAllocString(text)) {}
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;
    ~CText() { SysFreeString(m_text); }
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

/// Hands the object to the simulated host, which connects it to the phone.
void Attach(IUnknown* object)
{
    CLSID hostClass{};
    CHeld<IDispatch> host;
    Check(CLSIDFromProgID(L"ZvSimulator.Host", &hostClass), "Finding the simulated host");
    Check(CoCreateInstance(hostClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, host.PutVoid()),
          "Making the simulated host");

    wchar_t name[] = L"Attach";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    Check(host->GetIDsOfNames(kNoInterface, names, 1, LOCALE_USER_DEFAULT, &id), "Finding Attach");
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_UNKNOWN;
    V_UNKNOWN(&argument) = object;
    DISPPARAMS arguments{&argument, nullptr, 1, 0};
    Check(host->Invoke(id, kNoInterface, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &arguments, nullptr, nullptr,
                       nullptr),
          "Attach");
}

void Run()
{
    CHeld<ICallControl> root;
    Check(
        CoCreateInstance(CLSID_CallControl, nullptr, CLSCTX_INPROC_SERVER, IID_ICallControl, root.PutVoid()),
        "Making the root");
    Attach(root.Get());
    CHeld<ICallTest2> calls;
    Check(root->get_CallTest(calls.Put()), "CallTest");

    CHeld<IConnectionPointContainer> container;
    CHeld<IConnectionPoint> point;
    Check(calls->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), "The event source");
    Check(container->FindConnectionPoint(DIID__ICallTest2Events, point.Put()), "The call events");
    CCallEvents* const events = new CCallEvents;
    DWORD cookie = 0;
    const HRESULT advised = point->Advise(events, &cookie);
    events->Release();
    Check(advised, "Advise");

    CHeld<IActiveCall> call;
    const CText none(L"");
    Check(calls->Dial(1, CText(L"+4912345678"), none, none, call.Put()), "Dial");
    Check(call->WaitForAnswer(), "WaitForAnswer");
    Check(call->SendDtmf(1, CText(L"123")), "SendDtmf");
    constexpr DWORD kPatienceMs = 5000;
    const bool reported = events->WaitForDtmf(kPatienceMs);
    Check(call->ReleaseCall(), "ReleaseCall");
    Check(point->Unadvise(cookie), "Unadvise");
    if (!reported)
        Check(E_FAIL, "The DTMF report");
}

} // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int status = 0;
    try {
        Run();
    } catch (HRESULT) {
        status = 1;
    }
    CoUninitialize();
    return status;
}
