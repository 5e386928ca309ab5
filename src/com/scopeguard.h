#pragma once

// Steps that a scope owes, run as it is left: the undo of what a failure would leave behind, or a step that
// must run however the scope ends.

#include <exception>
#include <utility>

namespace Com {

/// Runs `undo` once when the scope is left by an exception, unless it has been dismissed. `undo` must not
/// throw: it runs while the failure is on its way out.
template <class Undo>
class COnFailure
{
public:
    explicit COnFailure(Undo undo) noexcept : m_undo(std::move(undo)) {}
    COnFailure(const COnFailure&) = delete;
    COnFailure& operator=(const COnFailure&) = delete;
    ~COnFailure()
    {
        if (m_armed && std::uncaught_exceptions() > m_exceptions)
            m_undo();
    }

    /// The scope has got past the steps that needed the undo.
    void Dismiss() noexcept { m_armed = false; }

private:
    Undo m_undo;
    int m_exceptions = std::uncaught_exceptions();
    bool m_armed = true;
};

/// Runs `step` once when the scope is left, however it is left. `step` must not throw.
template <class Step>
class COnExit
{
public:
    explicit COnExit(Step step) noexcept : m_step(std::move(step)) {}
    COnExit(const COnExit&) = delete;
    COnExit& operator=(const COnExit&) = delete;
    ~COnExit() { m_step(); }

private:
    Step m_step;
};

} // namespace Com
