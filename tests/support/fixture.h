#pragma once

#include "com/text.h"
#include "simulator/host/host.h"
#include "simulator/phone/healthyphone.h"
#include "support/eventrecorder.h"
#include "support/hex.h"
#include "support/importpatch.h"
#include "support/loadeddll.h"
#include "support/results.h"
#include "support/scriptedphone.h"

#include <gmock/gmock.h>

#include <optional>

using enum Simulator::EServer;

/// An argument that lives to the end of its statement: `sms->Send(Text(L"hello"))`.
class Text
{
public:
    explicit Text(std::wstring_view text) : m_text(text) {}
    operator BSTR() const noexcept { return m_text.Get(); }

private:
    Com::CBstr m_text;
};

/// A freshly loaded DLL, a host and a scripted phone. At the end every expected request must have come, and
/// the DLL must have left nothing behind: no object, stream, subscription or damaged heap block.
class CDllTest : public testing::Test
{
protected:
    struct CTransportCall
    {
        std::string name;
        std::vector<DWORD> arguments;
    };

    CDllTest();
    ~CDllTest() override;

    /// An object that is connected to the host.
    template <class I>
    Com::CPtr<I> Create(REFCLSID id)
    {
        return dll.Create<I>(id, host.GetAccess());
    }

    /// What a method or property without arguments gives out: `Get(root, &ICallControl::get_Sms)`.
    template <class Object, class I, class Child>
    static Com::CPtr<Child> Get(const Com::CPtr<Object>& object,
                                HRESULT (STDMETHODCALLTYPE I::*method)(Child**))
    {
        Com::CPtr<Child> child;
        const testing::AssertionResult result =
            IsOk((CLoadedDll::Query<I>(object).Get()->*method)(child.Put()));
        if (!result || !child)
            throw std::runtime_error(std::string("No object: ") + result.message());
        return child;
    }

    /// From now on, in place of the script.
    Simulator::CHealthyPhone& UseHealthyPhone();

    /// From now on to the end of the test, the transport fails without texts of its own, as a plain transport
    /// library does. A whole run is made so by the environment variable of plain.h.
    void UsePlainTransport();

    /// The next call of that export of the transport fails, after `skipped` have succeeded.
    void FailTransportCall(std::string name, DWORD code, int skipped = 0);
    /// The calls since the last time that this, or the one below, was asked.
    std::vector<CTransportCall> TakeTransportCalls();
    /// Of the receives among them.
    std::vector<DWORD> TakeTimeOuts();

    Simulator::CHost host;
    CScriptedPhone phone{host};
    CLoadedDll dll;

private:
    struct CFailure
    {
        std::string name;
        DWORD code;
        int skipped;
    };

    HRESULT OnTransportCall(std::string_view name, std::span<const DWORD> arguments);

    std::optional<Simulator::CHealthyPhone> m_healthyPhone;
    /// Whether the transport was plain before UsePlainTransport, if that was called.
    std::optional<bool> m_plainBefore;
    Com::CCriticalSection m_callsLock; ///< Guards the two members below.
    std::vector<CTransportCall> m_calls;
    std::optional<CFailure> m_failure;
};
