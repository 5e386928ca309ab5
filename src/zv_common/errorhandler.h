#pragma once

#include "com/errorinfo.h"
#include "com/object.h"
#include "zv_common/diagnostics/errorreport.h"
#include "zv_common/diagnostics/exceptions.h"
#include "zv_common/diagnostics/messagetext.h"

#include <concepts>
#include <exception>

/// Sets the text of a feature's code as error information, logs it and throws it, for code that has a log
/// but no error handler of its own.
[[noreturn]] inline void Fail(IDLogInterface* log, HRESULT code, Orv::Inserts inserts = {},
                              Orv::Location where = Orv::Location::current())
{
    throw Orv::CReportedFailure(Orv::LocationText(where), Orv::ReportFeatureErrorAndLog(log, code, inserts));
}

/// Fail for a request that the phone refused: %1 is the server's name, %2 and %3 are the messages.
[[noreturn]] inline void FailRefused(IDLogInterface* log, HRESULT code,
                                     Orv::Communication::CMessageInterface& request,
                                     Orv::Communication::CMessageInterface& response,
                                     Orv::Location where = Orv::Location::current())
{
    const Orv::CRefusal refusal(request, &response);
    Fail(log, code, {refusal.server, refusal.request, refusal.response}, where);
}

/// How the methods of class T trace, log and fail. T supplies GetLogInterface.
template <class T>
class CErrorHandler
{
public:
    /// The frame of every COM method: holds the object, traces the method and turns what it throws into its
    /// result. `body` returns an HRESULT, or nothing for S_OK.
    template <class Body>
    HRESULT Guarded(const char* function, Body&& body) noexcept
    {
        // First, so that the object outlives the trace and the error report, which both need it.
        [[maybe_unused]] const auto frame = HoldSelf();
        const Orv::CFunctionTrace trace(function, OwnLog());
        return Attempt(body);
    }

    /// The same without a trace.
    template <class Body>
    HRESULT Guarded(Body&& body) noexcept
    {
        [[maybe_unused]] const auto frame = HoldSelf();
        return Attempt(body);
    }

    /// Runs `step` and, when it fails, `undo`, before the failure goes on to the method's frame. A failure
    /// that is no std::exception carries no place, so the log records that of the caller.
    template <class Step, class Undo>
    void Undoing(Step&& step, Undo&& undo, Orv::Location where = Orv::Location::current())
    {
        try {
            step();
        } catch (const std::exception&) {
            undo();
            throw;
        } catch (...) {
            undo();
            Orv::WriteRecord(OwnLog(), Orv::kErrorLevel, [&] {
                Orv::CLogRecord record;
                record.Append("Unhandled exception occured in ");
                record.Append(Orv::LocationText(where));
                return record;
            });
            throw;
        }
    }

    /// The frame of OnIndicationMsg. A message that does not decode is no error there, only a line in the
    /// log.
    template <class Body>
    void GuardedIndication(const char* function, Body&& body) noexcept
    {
        const Orv::CFunctionTrace trace(function, OwnLog());
        try {
            body();
        } catch (const Orv::ServerApi::CException& exception) {
            Log(exception.GetDescription());
        } catch (...) {
            // For its log record: nobody waits for the code of an indication.
            Orv::HResultFromCurrentException(OwnLog());
        }
    }

    /// Runs one step of a clean-up. Its failure is logged, and neither stops the next step nor replaces the
    /// thread's error information.
    template <class Step>
    void CleanUp(Step&& step) noexcept
    {
        const Com::CPreservedError firstError;
        Orv::Attempt(OwnLog(), step);
    }

    /// Sets the text of a feature's code as error information, logs it, and returns the code.
    HRESULT ReportError(HRESULT code, Orv::Inserts inserts = {}) noexcept
    {
        return Orv::ReportFeatureErrorAndLog(OwnLog(), code, inserts);
    }

    /// Reports the code as ReportError does, and throws it.
    [[noreturn]] void Fail(HRESULT code, Orv::Inserts inserts = {},
                           Orv::Location where = Orv::Location::current())
    {
        ::Fail(OwnLog(), code, inserts, where);
    }

    /// Fail for a request that the phone refused, as FailRefused.
    [[noreturn]] void Refuse(HRESULT code, Orv::Communication::CMessageInterface& request,
                             Orv::Communication::CMessageInterface& response,
                             Orv::Location where = Orv::Location::current())
    {
        ::FailRefused(OwnLog(), code, request, response, where);
    }

    /// One line at level 3, made of the values in turn.
    template <class... Values>
    void Log(const Values&... values) noexcept
    {
        Orv::Log(OwnLog(), values...);
    }

    /// The same as an error record, also at level 3. It sets no error information.
    template <class... Values>
    void LogError(HRESULT code, const Values&... values) noexcept
    {
        Orv::LogError(OwnLog(), Orv::kDetailLevel, code, values...);
    }

private:
    IDLogInterface* OwnLog() noexcept { return static_cast<T*>(this)->GetLogInterface(); }

    /// Any method may let the client in, to call the object again or to let go of it, before it returns. A
    /// part that is not itself the COM object says instead that none of its methods ever does.
    auto HoldSelf() noexcept
    {
        if constexpr (std::derived_from<T, Com::CLifetime>) {
            return Com::CMethodFrame(*static_cast<T*>(this));
        } else {
            static_assert(T::kLetsNoClientIn, "a method that may let the client in must hold its object");
            return T::kLetsNoClientIn;
        }
    }

    template <class Body>
    HRESULT Attempt(Body&& body) noexcept
    {
        // Some failures have no text, and must not be shown with that of an earlier one.
        Com::ClearError();
        return Orv::Attempt(OwnLog(), body);
    }
};
