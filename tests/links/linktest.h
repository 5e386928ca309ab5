#pragma once

#include "support/fixture.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using Simulator::CLogEntry;
using Recorder = CEventRecorder<_IGprsDataEvents>;
using CircuitRecorder = CEventRecorder<_ICircuitSwitchedDataEvents>;

// Messages of the socket server, from the message id on.
namespace Bytes {

inline constexpr const char* kVersionRequest = "F0 12 00";
inline constexpr const char* kPppOptions = "25 08 00 00 | 00 04 | 00 00";
inline constexpr const char* kNoAuthentication = "11 08 00 00 00 00 00 00";
inline constexpr const char* kNoPeerAuthentication = "34 08 00 00 00 00 00 00";
/// Counted text: "internet".
inline constexpr const char* kInternet = "E1 0C 08 69 6E 74 65 72 6E 65 74 00";
inline constexpr const char* kNoCompression = "E0 04 FF FF";
inline constexpr const char* kZeroQos = "E2 14 00*6 | 00*12";
/// "ATZ", and zeros up to 128 bytes.
inline constexpr const char* kInitString = "21 84 03 00 41 54 5A 00*125";
/// Link 1, and the reservation id 7.
inline constexpr const char* kLinkOpened = "27 80 01 00 00 00 01 2C 04 07 00";

/// Network statuses of the oldest layout, 10 to 16 bytes long with the header: each ends before the link id.
inline std::vector<std::string> ShortOldNetworkStatuses()
{
    const std::string whole = "2A 02 81 01 00 00 00";
    std::vector<std::string> bodies;
    for (std::size_t bytes = 1; bytes * 3 - 1 <= whole.size(); ++bytes)
        bodies.push_back(whole.substr(0, bytes * 3 - 1));
    return bodies;
}

/// "09 00" is version 9.0.
inline std::string VersionResponse(const std::string& version)
{
    return "F0 13 " + version + " 00 00 00";
}

/// A GPRS link to "internet" without authentication or QoS, for reservation id 00.
inline std::string GprsOpenRequest(bool newLayout)
{
    const std::string head = newLayout ? "26 02 05 00 00 00 00" : "26 02 02 03 00 00 00";
    return head + ' ' + kPppOptions + ' ' + kNoAuthentication + ' ' + kInternet + ' ' + kNoCompression + ' ' +
           kZeroQos;
}

} // namespace Bytes

/// Data tests through the root object, as a script reaches them.
class CLinkTest : public CDllTest
{
protected:
    static Com::CPtr<IDataTest> DataTestOf(const Com::CPtr<ICallControl>& root)
    {
        return Get(root, &ICallControl::get_DataTest);
    }

    void ExpectVersion(const std::string& version)
    {
        phone.Expect(kSocketServer, Bytes::kVersionRequest).Reply(Bytes::VersionResponse(version));
    }

    Com::CPtr<IGprsData> NewGprsData() { return Get(dataTest, &IDataTest::CreateNewGprsDataTest); }

    /// The one of `dataTest`, which asks for the server's version when it is made.
    Com::CPtr<ICircuitSwitchedData> CircuitSwitchedData(const std::string& version = "09 00")
    {
        ExpectVersion(version);
        return Get(dataTest, &IDataTest::GetCircuitSwitchedData);
    }

    static Com::CPtr<IQos99ReqInfo> NewQos(const Com::CPtr<IGprsData>& gprs)
    {
        return Get(gprs, &IGprsData::CreateNewQos99ReqInfo);
    }

    /// To "internet", without authentication; the link opens as link 1 with the reservation id 7.
    HRESULT OpenGprs(const Com::CPtr<IGprsData>& gprs, const std::string& version = "09 00")
    {
        ExpectVersion(version);
        phone.Expect(kSocketServer, Bytes::GprsOpenRequest(version >= "06 00")).Reply(Bytes::kLinkOpened);
        return gprs->OpenConnection(Text(L"internet"), nullptr, nullptr, 0, NewQos(gprs).Get());
    }

    /// Whether a line of the log has this text.
    bool LogHas(const std::string& text)
    {
        return std::ranges::any_of(host.log->GetEntries(), [&](const CLogEntry& entry) {
            return entry.text.find(text) != std::string::npos;
        });
    }

    /// Whether these bytes were logged, in a message or as text in either form.
    bool LogHasBytes(const std::string& hex)
    {
        const std::vector<std::uint8_t> bytes = FromHex(hex);
        std::string commas = Hex(hex);
        std::ranges::replace(commas, ' ', ',');
        std::ranges::transform(commas, commas.begin(),
                               [](char c) { return static_cast<char>(std::tolower(c)); });
        return LogHas(commas) || LogHas(Hex(hex)) ||
               std::ranges::any_of(host.log->GetEntries(), [&](const CLogEntry& entry) {
                   return !std::ranges::search(entry.bytes, bytes).empty();
               });
    }

    static Com::CBstr Bstr(const wchar_t* text) { return text ? Com::CBstr(text) : Com::CBstr(); }

    template <class Link>
    static std::wstring OwnAddress(const Com::CPtr<Link>& link)
    {
        Com::CBstr address;
        EXPECT_OK(link->get_OwnIpAddress(address.Put()));
        return address.ToString();
    }

    template <class Link>
    static long LinkId(const Com::CPtr<Link>& link)
    {
        long id = -1;
        EXPECT_OK(link->get_LinkIdentifier(&id));
        return id;
    }

    Com::CPtr<IDataTest> dataTest = DataTestOf(Create<ICallControl>(CLSID_CallControl));
};
