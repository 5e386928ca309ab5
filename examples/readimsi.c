/* Reads the IMSI through the SIM object, in plain C, with nothing but the shipped header and Windows'.
 *
 *     readimsi.exe
 *
 * A real host connects the objects that it makes. Here the simulator's host does that, reached by its ProgID
 * and late binding, since its header is not shipped. Prints the IMSI, or the error and its text. */

#define COBJMACROS
#include <initguid.h>

#include "zv_callcontrol.h"

#include <stdio.h>

/* Prints what went wrong, with the object's error text if it left one. */
static int Fail(const char* step, HRESULT result)
{
    IErrorInfo* info = NULL;
    BSTR text = NULL;
    if (GetErrorInfo(0, &info) == S_OK) {
        IErrorInfo_GetDescription(info, &text);
        IErrorInfo_Release(info);
    }
    printf("%s failed: 0x%08lX %ls\n", step, (unsigned long)result, text ? text : L"");
    SysFreeString(text);
    return 1;
}

/* What IDispatch takes where it asks for no interface. */
static const IID kNoInterface;

/* Hands the object to the simulated host, which connects it to the phone. */
static HRESULT Attach(IDispatch* host, IUnknown* object)
{
    OLECHAR* name = L"Attach";
    DISPID id = 0;
    VARIANT argument;
    DISPPARAMS arguments = {&argument, NULL, 1, 0};
    HRESULT result = IDispatch_GetIDsOfNames(host, &kNoInterface, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(result))
        return result;

    V_VT(&argument) = VT_UNKNOWN;
    V_UNKNOWN(&argument) = object;
    return IDispatch_Invoke(host, id, &kNoInterface, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &arguments, NULL,
                            NULL, NULL);
}

static int ReadImsi(void)
{
    CLSID hostClass;
    IDispatch* host = NULL;
    ISim* sim = NULL;
    BSTR imsi = NULL;
    int status = 1;
    HRESULT result = CLSIDFromProgID(L"ZvSimulator.Host", &hostClass);
    if (SUCCEEDED(result))
        result = CoCreateInstance(&hostClass, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void**)&host);
    if (FAILED(result))
        return Fail("Making the simulated host", result);

    result = CoCreateInstance(&CLSID_Sim, NULL, CLSCTX_INPROC_SERVER, &IID_ISim, (void**)&sim);
    if (FAILED(result)) {
        Fail("Making the SIM object", result);
    } else if (FAILED(result = Attach(host, (IUnknown*)sim))) {
        Fail("Attach", result);
    } else if (FAILED(result = ISim_ReadImsi(sim, &imsi))) {
        Fail("ReadImsi", result);
    } else {
        printf("IMSI: %ls\n", imsi);
        status = 0;
    }

    SysFreeString(imsi);
    if (sim)
        ISim_Release(sim);
    IDispatch_Release(host);
    return status;
}

int main(void)
{
    int status;
    HRESULT result = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(result))
        return Fail("CoInitializeEx", result);
    status = ReadImsi();
    CoUninitialize();
    return status;
}
