// A client that listens to the events of calls: it dials on the simulated phone, waits for the answer, sends
// DTMF and hangs up, and prints each event as it comes. Run it with: scripts/run x64
// build/x64/stage/events.exe

#include "com/eventsink.h"
#include "com/handle.h"
#include "com/text.h"

#include "idl/zv_callcontrol.h"
#include "idl/zv_simulator.h"

#include <cstdio>

namespace {

constexpr DISPID kIncomingCall = 1;
constexpr DISPID kCallStatusChanged = 2;
constexpr DISPID kDtmfStatusChanged = 3;

/// Fails the example with the code and the text that the failing method left.
void Check(HRESULT result, const char* what)
{
    if (SUCCEEDED(result))
        return;
    Com::CPtr<IErrorInfo> info;
    Com::CBstr text;
    if (GetErrorInfo(0, info.Put()) == S_OK)
        info->GetDescription(text.Put());
    std::printf("%s failed with 0x%08lX: %s\n", what, static_cast<unsigned long>(result),
                Com::ToAnsi(text.ToString()).c_str());
    throw result;
}

/// The events arrive on a thread of the call test object, with their arguments last first.
HRESULT Print(DISPID id, const DISPPARAMS& arguments, const Com::CEvent& dtmfReported)
{
    const auto argument = [&](UINT index) { return arguments.rgvarg[arguments.cArgs - 1 - index].lVal; };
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
        dtmfReported.Set();
        break;
    default:
        break;
    }
    return S_OK;
}

void Run()
{
    Com::CPtr<ISimulatedHost> host;
    Check(CoCreateInstance(CLSID_Host, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(host.Put())), "The host");
    Com::CPtr<ICallControl> root;
    Check(CoCreateInstance(CLSID_CallControl, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(root.Put())),
          "The root");
    Check(host->Attach(root.Get()), "Attach");

    Com::CPtr<ICallTest2> calls;
    Check(root->get_CallTest(calls.Put()), "CallTest");
    const Com::CEvent dtmfReported;
    Com::CEventSink<_ICallTest2Events> sink;
    const auto print = [&](DISPID id, const DISPPARAMS& arguments) {
        return Print(id, arguments, dtmfReported);
    };
    Check(sink.Advise(calls.Get(), print), "Advise");

    Com::CPtr<IActiveCall> call;
    const Com::CBstr number(L"+4912345678");
    const Com::CBstr none(L"");
    Check(calls->Dial(1, number.Get(), none.Get(), none.Get(), call.Put()), "Dial");
    Check(call->WaitForAnswer(), "WaitForAnswer");
    const Com::CBstr digits(L"123");
    Check(call->SendDtmf(1, digits.Get()), "SendDtmf");
    constexpr DWORD kPatienceMs = 5000;
    dtmfReported.Wait(kPatienceMs);
    Check(call->ReleaseCall(), "ReleaseCall");
    sink.Unadvise();
}

} // namespace

int main()
{
    const Com::CApartment apartment;
    try {
        Run();
        return 0;
    } catch (HRESULT) {
        return 1;
    }
}
