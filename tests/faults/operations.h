#pragma once

// The table of the DLL's main operations, over which every fault driver runs. A feature adds its operations
// as rows in operations.cpp: a name, how to make the object, one call of the operation with a check of its
// result, and, for an object with events, how to listen, a good indication and the event that it gives:
//
//     COutcome ReadImsi(const CSetting&, IUnknown* sim)
//     {
//         Com::CBstr imsi;
//         const HRESULT result = As<ISim>(sim)->ReadImsi(imsi.Put());
//         return {result, imsi.Get() && imsi.ToString() == L"001010123456789"};
//     }
//
//     {.name = "Sim.ReadImsi", .make = MakeSim, .run = ReadImsi},
//
// The healthy phone answers, so the result to check against is its servers'. A row that waits for a call to
// be answered, or a link to open, tells the phone when the client listens.

#include "support/eventrecorder.h"
#include "support/loadeddll.h"

#include "simulator/phone/healthyphone.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What the drivers hand to a row.
struct CSetting
{
    const CLoadedDll& dll;
    ISubsystemAccess* access;
    /// Which answers a call, or opens a link, once the row says that its client listens.
    Simulator::CHealthyPhone& phone;
};

/// What one call of an operation came to.
struct COutcome
{
    HRESULT result = E_UNEXPECTED;
    /// The operation gave out its whole result, and the healthy phone's. A row whose operation must fail
    /// never sets it.
    bool whole = false;
    /// What the row saw of a failure beyond its result, for its report.
    std::string note = {};

    /// Takes the result of a step that runs whatever failed before it, such as a close: it counts only when
    /// nothing failed before.
    void AndFinally(HRESULT step) noexcept
    {
        if (SUCCEEDED(result))
            result = step;
    }
};

/// The events of a row's object.
struct CEvents
{
    /// Starts listening to `object`.
    std::function<std::shared_ptr<CEventQueue>(const Com::CPtr<IUnknown>& object)> listen;
    /// Sends the good indication numbered `number` to the object, through `phone`, and gives the text of the
    /// event that it must fire, as CEventQueue writes it. Different numbers give different events, so that
    /// order can be checked.
    std::function<std::string(Simulator::IPc& phone, int number)> indicate;
};

struct COperation
{
    const char* name;
    /// The object that the operation works on, made while everything works. Throws. Null makes none: the
    /// operation then makes what it needs itself.
    std::function<Com::CPtr<IUnknown>(const CSetting& setting)> make;
    /// Calls the operation once. It must not throw, whatever the DLL answers.
    std::function<COutcome(const CSetting& setting, IUnknown* object)> run;
    /// Even with everything working, as when the row passes an argument that the operation refuses.
    bool fails = false;
    std::optional<CEvents> events{};
    /// A fault that the failure of an allocation shows in the DLL and that is not mended yet. The allocation
    /// driver then passes the row over, and says why.
    const char* allocationFault = nullptr;
};

const std::vector<COperation>& Operations();
