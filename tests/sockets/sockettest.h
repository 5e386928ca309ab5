#pragma once

#include "feature_datatest/phonesocket.h"
#include "support/fixture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

using Simulator::CHealthyPhone;
using Strings = std::vector<std::string>;

/// Network status indications of the newest layout, for link 1: a suspension, and its end.
inline constexpr const char* kSuspended = "2A 02 99 00 00 00 00 01 00 04 00";
inline constexpr const char* kSuspensionCleared = "2A 02 9D 00 00 00 00 01 00 04 00";

class CSocketTest : public CDllTest
{
protected:
    using Version = Orv::ServerApi::CXasVersion;

    ~CSocketTest() override
    {
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
    }

    /// A socket as the objects that reserve one hand it out: descriptor 5 on link 1, TCP at server
    /// version 9.0, unless told otherwise.
    Com::CPtr<IPhoneSocket3> Reserved(long protocol = 17, Version version = {9, 0}, std::uint8_t linkId = 1,
                                      std::uint8_t descriptor = 5)
    {
        const CPhoneSocket::CSetUp setUp{linkId, descriptor, 4, protocol, version};
        return CLoadedDll::Query<IPhoneSocket3>(CPhoneSocket::Create(host.GetAccess(), setUp));
    }

    /// For the forms of the file methods with fewer arguments.
    static Com::CPtr<IPhoneSocket2> Older(const Com::CPtr<IPhoneSocket3>& socket)
    {
        return CLoadedDll::Query<IPhoneSocket2>(socket);
    }

    /// A file in the temporary folder that the test removes at its end.
    std::wstring FileName(const std::wstring& name)
    {
        std::wstring folder(MAX_PATH, L'\0');
        folder.resize(GetTempPathW(MAX_PATH, folder.data()));
        // Of this process, as copies of the program in one prefix share its temporary folder.
        m_files.push_back(folder + L"zv_socket_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name);
        DeleteFileW(m_files.back().c_str());
        return m_files.back();
    }

    static void Write(const std::wstring& file, const std::string& content)
    {
        std::ofstream(std::filesystem::path(file), std::ios::binary) << content;
    }

    static std::string Read(const std::wstring& file)
    {
        std::ifstream stream(std::filesystem::path(file), std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    /// Bytes that no two offsets of a small file have alike in a row.
    static std::string Pattern(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }

    /// The events up to the end of a transfer, with the rates of the progress events left out.
    template <class Recorder>
    static Strings UntilCompleted(Recorder& events)
    {
        constexpr DISPID kTransferCompleted = 5;
        Strings texts = events.Until(kTransferCompleted);
        for (std::string& text : texts) {
            if (text.starts_with("3(") || text.starts_with("4("))
                text = text.substr(0, text.rfind(", ")) + ", rate)";
        }
        return texts;
    }

private:
    std::vector<std::wstring> m_files;
};

using Events = CEventRecorder<_IPhoneSocketEvents>;
