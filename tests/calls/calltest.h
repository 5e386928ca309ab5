#pragma once

#include "support/fixture.h"

#include <string>

/// A call test object of a root that is connected to the host.
class CCallTestBase : public CDllTest
{
protected:
    /// Through ICallTest3, which never looks at the SIM-less setting.
    Com::CPtr<IActiveCall> Dial(long type, const wchar_t* number, const wchar_t* destinationSubaddress = L"",
                                const wchar_t* originSubaddress = L"")
    {
        Com::CPtr<IActiveCall> call;
        EXPECT_OK(callTest3->Dial(type, Text(number), Text(destinationSubaddress), Text(originSubaddress),
                                  call.Put()));
        return call;
    }

    /// A call of the call server with the call id byte 0x81, on which DTMF may be sent.
    Com::CPtr<IActiveCall> DialedCall()
    {
        phone.Expect(kCallServer, "01 00 02 07 04 01 00 03 ?? 00 00 00 03 ?? ?? ?? ?? ?? ??")
            .Reply("02 81 00");
        return Dial(1, L"123");
    }

    static long Value(const Com::CPtr<IActiveCall>& call,
                      HRESULT (STDMETHODCALLTYPE IActiveCall::*getter)(long*))
    {
        long value = 12345;
        EXPECT_OK((call.Get()->*getter)(&value));
        return value;
    }

    Com::CPtr<ICallControl2> root = Create<ICallControl2>(CLSID_CallControl);
    Com::CPtr<ICallTest2> callTest = Get(root, &ICallControl2::get_CallTest);
    Com::CPtr<ICallTest3> callTest3 = CLoadedDll::Query<ICallTest3>(callTest);
    Com::CPtr<ICallTest4> callTest4 = CLoadedDll::Query<ICallTest4>(callTest);
};
