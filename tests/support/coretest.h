#pragma once

#include "com/errorinfo.h"
#include "support/fixture.h"
#include "zv_common/diagnosticlogclient.h"

#include <string>
#include <vector>

using Strings = std::vector<std::string>;
using Simulator::CLogEntry;

inline constexpr const char* kImsiRequest = "1D 2D";
inline constexpr const char* kImsiResponse = "1E 2D 01 08 29 62 10 00 00 00 10 32";

/// For the framework itself: through the DLL's simplest feature, or directly, as linked into this program.
/// The tests of other features that read the host's log build on it too.
class CCoreTest : public CDllTest
{
protected:
    CCoreTest() { ownLog.Attach(host.log, "Own", 3); }

    static HRESULT ReadImsi(const Com::CPtr<ISim>& sim)
    {
        Com::CBstr imsi;
        return sim->ReadImsi(imsi.Put());
    }

    CScriptedPhone::CStep& ExpectImsiRequest() { return phone.Expect(kSimServer, kImsiRequest); }

    /// The entries up to `level`, as in "1 Own: Instance: 3, text [04 05 06]". Entering and leaving a
    /// function read "> name" and "< name".
    Strings TakeLog(long level = 3)
    {
        Strings lines;
        for (const CLogEntry& entry : host.log->GetEntries()) {
            if (entry.level <= level)
                lines.push_back(std::to_string(entry.level) + ' ' + entry.category + ": " + Describe(entry));
        }
        host.log->Clear();
        return lines;
    }

    /// As in "VRDSend 3 1 5000".
    Strings TakeCalls()
    {
        Strings calls;
        for (auto [text, arguments] : TakeTransportCalls()) {
            for (const DWORD argument : arguments)
                text += ' ' + std::to_string(argument);
            calls.push_back(text);
        }
        return calls;
    }

    CDiagnosticLogWrapperT<Com::CPtr<IZvDiagnosticLogWrite>> ownLog;

private:
    static std::string Describe(const CLogEntry& entry)
    {
        switch (entry.kind) {
        case CLogEntry::kEnter:
            return "> " + entry.text;
        case CLogEntry::kLeave:
            return "< " + entry.text;
        case CLogEntry::kSent:
            return entry.text + " [out " + ToHex(entry.bytes) + ']';
        case CLogEntry::kReceived:
            return entry.text + " [in " + ToHex(entry.bytes) + ']';
        case CLogEntry::kError:
            return entry.text + " [" + (std::ostringstream() << std::hex << entry.code).str() + ']';
        default:
            return entry.text;
        }
    }
};
