#pragma once

#include "zv_common/diagnostics/logrecord.h"

/// Where an object writes its records. Any thread may write, and no write fails its caller.
class IDLogInterface
{
public:
    virtual void WriteCategory(int /*level*/, const char* /*category*/,
                               const Orv::CLogRecord& /*record*/) noexcept
    {}
    virtual void Write(int level, const Orv::CLogRecord& record) noexcept = 0;
    virtual void WriteCategoryId(int level, const char* category, int id,
                                 const Orv::CLogRecord& record) noexcept = 0;

    /// False when writes go nowhere, so that no record need be built.
    virtual bool IsEnabled() const noexcept = 0;

protected:
    ~IDLogInterface() = default;
};

namespace Orv {

inline constexpr int kErrorLevel = 1;
inline constexpr int kTrafficLevel = 2;
inline constexpr int kDetailLevel = 3;

/// What the host's log knows this DLL by.
inline constexpr int kLogSourceId = 32;

/// Calls `makeRecord` only when the log, which may be null, has somewhere to write. A record that cannot be
/// built is left out.
template <class MakeRecord>
void WriteRecord(IDLogInterface* log, int level, MakeRecord makeRecord) noexcept
{
    try {
        if (log && log->IsEnabled())
            log->Write(level, makeRecord());
    } catch (...) {
        // There is nowhere left to report it.
    }
}

/// Writes the values, one after the other, as one line of detail.
template <class... Values>
void Log(IDLogInterface* log, const Values&... values) noexcept
{
    WriteRecord(log, kDetailLevel, [&] {
        CLogRecord record;
        (record.Append(values), ...);
        return record;
    });
}

template <class... Values>
void LogError(IDLogInterface* log, int level, HRESULT code, const Values&... values) noexcept
{
    WriteRecord(log, level, [&] {
        CErrorLogRecord record(code);
        (record.Append(values), ...);
        return record;
    });
}

/// Logs the entry to a function and, however it is left, the exit.
class CFunctionTrace
{
public:
    CFunctionTrace(const char* function, IDLogInterface* log) noexcept : m_function(function), m_log(log)
    {
        Write(true);
    }
    CFunctionTrace(const CFunctionTrace&) = delete;
    CFunctionTrace& operator=(const CFunctionTrace&) = delete;
    ~CFunctionTrace() { Write(false); }

private:
    void Write(bool enter) const noexcept;

    const char* m_function;
    IDLogInterface* m_log;
};

} // namespace Orv

/// Forwards to another log, if it has one.
class CIDLogInterfaceWrapper final : public IDLogInterface
{
public:
    explicit CIDLogInterfaceWrapper(IDLogInterface* target) noexcept : m_target(target) {}

    void WriteCategory(int level, const char* category, const Orv::CLogRecord& record) noexcept override;
    void Write(int level, const Orv::CLogRecord& record) noexcept override;
    void WriteCategoryId(int level, const char* category, int id,
                         const Orv::CLogRecord& record) noexcept override;
    bool IsEnabled() const noexcept override { return m_target && m_target->IsEnabled(); }

private:
    IDLogInterface* m_target;
};

/// Writes the bare text of each record to a sink, if it has one.
class CLogger final : public IDLogInterface
{
public:
    class ISink
    {
    public:
        virtual void Write(int level, int id, const char* category, const char* text) noexcept = 0;

    protected:
        ~ISink() = default;
    };

    constexpr explicit CLogger(int id, ISink* sink = nullptr) noexcept : m_sink(sink), m_id(id) {}

    void WriteCategory(int level, const char* category, const Orv::CLogRecord& record) noexcept override;
    void Write(int level, const Orv::CLogRecord& record) noexcept override;
    void WriteCategoryId(int level, const char* category, int id,
                         const Orv::CLogRecord& record) noexcept override;
    bool IsEnabled() const noexcept override { return m_sink != nullptr; }

private:
    ISink* m_sink;
    int m_id;
};

/// The module's own logger, for code that belongs to no object. It has no sink.
extern CLogger g_logger;
