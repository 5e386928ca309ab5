#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/handle.h"
#include "com/lock.h"
#include "com/object.h"
#include "feature_datatest/networkstatus.h"
#include "feature_datatest/suspension.h"
#include "feature_datatest/transfer.h"
#include "texts/socket_codes.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orv::ServerApi::Sckt {
class CSendReq;
class CSocketAddr;
} // namespace Orv::ServerApi::Sckt

namespace Orv::Communication {
class CExchange;
class CXasMessage;
} // namespace Orv::Communication

/// One socket inside the phone.
///
/// Threads: COM methods run on the caller's thread and fire the string methods' events there. The host's
/// thread queues network status indications for the "SocketFireEvents" worker, which alone changes the
/// suspension state. A file send runs on "SocketSender" over the default stream; a file receive on
/// "SocketReceiver" over a stream of its own, so that both can run at once; CTransfer says who does what to
/// a transfer.
class CPhoneSocket final
    : public Com::CObject<Com::CDual<IPhoneSocket>, Com::CDual<IPhoneSocket2>, Com::CDual<IPhoneSocket3>,
                          Com::CEventSource<_IPhoneSocketEvents>, CProductApiFeature<CPhoneSocket>>
{
public:
    /// What the creator of a socket knows about it.
    struct CSetUp
    {
        std::uint8_t linkId;
        std::uint8_t descriptor;
        long addressFamily;
        long protocol; ///< As the client gave it: 17 is TCP, 6 is UDP.
        Orv::ServerApi::CXasVersion serverVersion;
    };

    CPhoneSocket();

    /// The object for a socket that the phone has just reserved or accepted. Throws.
    static Com::CPtr<CPhoneSocket> Create(ISubsystemAccess* access, const CSetUp& setUp);

    // Connection requests.
    STDMETHODIMP Connect(BSTR address, long port) override;
    STDMETHODIMP Bind(BSTR address, long port) override;
    STDMETHODIMP Listen(IPhoneSocket** accepted) override;
    STDMETHODIMP Listen() override;
    STDMETHODIMP Accept(IPhoneSocket2** accepted) override;
    STDMETHODIMP Accept(IPhoneSocket3** accepted) override;
    STDMETHODIMP SetSocketOptionLingerTime(long mode, long seconds) override;
    STDMETHODIMP Close(long mode) override;
    STDMETHODIMP SetSocketOption(long level, long option, long value) override;
    STDMETHODIMP GetSocketOption(long level, long option, long* value) override;

    // Strings and files.
    STDMETHODIMP ReceiveString(long seconds, BSTR* text) override;
    STDMETHODIMP SendString(BSTR text) override;
    STDMETHODIMP ReceiveFile(BSTR fileName, long seconds) override;
    STDMETHODIMP ReceiveFile(BSTR fileName, long chunkSize, long seconds) override;
    STDMETHODIMP SendFile(BSTR fileName) override;
    STDMETHODIMP SendFile(BSTR fileName, long payloadSize, long chunkSize) override;

    STDMETHODIMP get_SocketDescriptor(long* value) override;
    STDMETHODIMP get_LinkIdentifier(long* value) override;
    STDMETHODIMP put_LinkIdentifier(long value) override;

    void OnIndicationMsg(const VARIANT& message, long resource);

private:
    /// The send response's message id, which no message class has: a view reads the answer.
    static constexpr std::uint8_t kSendResponse = 25;
    /// The statuses of a send response, which are also the states that a flow-control event passes on.
    static constexpr std::uint8_t kSent = 0;
    static constexpr std::uint8_t kFlowControlOn = 26;
    static constexpr std::uint8_t kFlowControlOff = 27;
    static constexpr std::uint8_t kSuspended = 49;

    /// What the phone says of a send request: its status, and how many of the units it took.
    struct CSendResponse
    {
        std::uint8_t status;
        std::size_t accepted;
    };

    /// The places where a request or a transfer waits for a suspension of the network to end. Each does
    /// what its row of the table of suspension waits says with the outcome.
    enum class ESuspensionSite : std::uint8_t {
        kConnect,
        kReceiveString,
        kSendString,
        kSendFile,        ///< Before a request of a file send, while the network is suspended.
        kSendFileResumed, ///< After the phone answered a request of a file send with its suspended status.
        kReceiveFile,     ///< After the phone was silent to a file receive while the network was suspended.
    };

    /// How a transfer's wait for a message ended, when it did not fail.
    enum class EArrival : std::uint8_t {
        kArrived, ///< The message is there.
        kStopped, ///< The object is being released. Nothing is reported.
        kSilent,  ///< Nothing came in time: ZV_E_STREAM_TIMEOUT, reported with our text of it.
    };

    /// A file transfer's stream, as its run's thread waits on it: the waits hear of the messages that arrive,
    /// so that the release of the object can end them early.
    struct CRunStream
    {
        Orv::Communication::CStream& stream;
        const CTransfer& transfer;
        /// Set by the stream when a message arrives while a wait has asked it to.
        Com::CEvent arrived{};
        /// Whether the stream can say how many messages wait, without which the event cannot be used.
        bool watchesArrivals = false;
    };

    class CFileRequests;

    /// What one send of SendAll carries, and where it goes: a string's characters, one unit each, on the
    /// caller's thread through the default stream, or a file's bytes on the sender's thread over its run's
    /// stream.
    struct CSendPlan
    {
        std::wstring_view text;
        Orv::ByteView bytes;
        /// Null for a string.
        CRunStream* file;
        /// Of a file: the message that carries its requests, one after the other.
        CFileRequests* requests = nullptr;
        std::size_t mostPerRequest; ///< The most units in one request.
        /// The send requests in a row that the phone answers with success but takes nothing of, before the
        /// send fails: a phone that takes nothing would be asked for ever.
        unsigned mostFruitless;

        std::size_t Size() const noexcept { return file ? bytes.size() : text.size(); }
    };

    /// What a send has done, also when a later request of it fails.
    struct CSendProgress
    {
        std::size_t sent = 0; ///< The units that the phone took.
        DWORD exchanging = 0; ///< Of a string: how long its exchanges took.
    };

    /// What the last event of a transfer tells. A transfer is over for the client as soon as it has this.
    struct CCompletion
    {
        long result = 1;
        std::optional<std::wstring> description;
        long bytes = 0;
    };

    // phonesocket.cpp
    void InitializeFeature() override;
    void FinalRelease() noexcept override;
    void SetSocketDescriptor(std::uint8_t descriptor) noexcept { m_descriptor = descriptor; }
    void SetAddressFamily(long family) noexcept { m_addressFamily = family; }
    void SetProtocol(long protocol) noexcept { m_protocol = protocol; }
    void SetSocketServerVersion(Orv::ServerApi::CXasVersion version) noexcept;
    HRESULT GetByte(const char* function, std::uint8_t stored, long* value) noexcept;

    // phonesocket_requests.cpp
    bool IsServerVersionAtLeast(std::uint8_t major, std::uint8_t minor) const noexcept;
    void Exchange(Orv::Communication::CMessageInterface& request,
                  Orv::Communication::CMessageInterface& response, std::uint8_t responseId,
                  std::optional<DWORD> milliseconds = std::nullopt);
    void WaitForNotification(Orv::Communication::CMessageInterface& notification, std::uint8_t id,
                             DWORD milliseconds);
    Orv::ServerApi::Sckt::CSocketAddr BuildSocketAddress(std::wstring_view address, long port) const;
    /// Reports a request that the phone refused with `status`, then throws it.
    [[noreturn]] void FailStatus(std::uint8_t status, Orv::Communication::CMessageInterface& request,
                                 Orv::Communication::CMessageInterface& response);
    /// Reports what the system says of its last failure, as ZV_E_SOCKET_SYSTEM_ERROR.
    void ReportSystemError(DWORD error = GetLastError());
    /// The same, then throws it.
    [[noreturn]] void FailSystem(DWORD error = GetLastError());
    /// A send request of this socket, without data.
    Orv::ServerApi::Sckt::CSendReq NewSendRequest() const;
    /// The phone's answer to a send request. Throws when it is no such answer.
    static CSendResponse ReadSendResponse(Orv::Communication::CXasMessage& response);
    /// Null when the file cannot be read; what the system says of it is reported unless the file is missing.
    Com::CHandle OpenFileForReading(const std::wstring& path);
    /// Lets the waits of a run hear of the messages that arrive on its stream, so that they can end early.
    static void WatchArrivals(CRunStream& run);
    /// CStream::Wait within `milliseconds`, for a transfer, which the release of the object ends early. Any
    /// other failure of the stream, which the stream has reported, is thrown.
    EArrival WaitForMessage(CRunStream& run, Orv::Communication::CMessageInterface& message,
                            DWORD milliseconds);
    /// Waits for a suspension that `mark` saw to end, or for `stop`, and does with the outcome what `site`
    /// does: logs its text, and reports and throws its failure if it has one. Else gives the outcome.
    CSuspension::EOutcome AwaitSuspension(ESuspensionSite site, const CSuspension::CMark& mark,
                                          const std::atomic<bool>* stop = nullptr);

    // phonesocket_connection.cpp
    template <class I>
    void AcceptAs(I** accepted, bool listenFirst);
    void ListenFromVersion7();
    template <class I>
    void AcceptFromVersion7(I** accepted);
    template <class I>
    void AcceptNotified(I** accepted);
    template <class I>
    void HandOut(std::uint8_t newDescriptor, I** accepted);
    void StopTransfers(DWORD milliseconds);

    // phonesocket_strings.cpp
    HRESULT StartReceiving(BSTR fileName, long chunkSize, long seconds);
    HRESULT StartSending(BSTR fileName, long payloadSize, long chunkSize);

    // phonesocket_sender.cpp
    DWORD SendDataFromFileThread();
    CCompletion SendFromFile(CRunStream& run);
    /// The failure, which it has reported, ends the transfer. Adds to `total` what the phone took.
    HRESULT SendData(CRunStream& run, CFileRequests& requests, Orv::ByteView data, long& total) noexcept;
    /// Sends `plan.Size()` units in as many send requests as it takes, and counts in `progress` what the
    /// phone took. Throws.
    void SendAll(const CSendPlan& plan, CSendProgress& progress);
    /// Sends one request of a send, and waits for the phone's answer to it. A string's is exchanged in
    /// `answered`, which goes on to the notice after a flow-control status.
    void SendAndAwaitAnswer(const CSendPlan& plan, Orv::Communication::CMessageInterface& request,
                            Orv::Communication::CXasMessage& response, CSendProgress& progress,
                            std::optional<Orv::Communication::CExchange>& answered);
    /// After a flow-control status: tells the client that flow control is on, waits for the phone's notice
    /// that it is off, and tells the client that. A string's notice is awaited in the exchange of its answer.
    void AwaitFlowControlOff(const CSendPlan& plan, std::optional<Orv::Communication::CExchange>& answered);

    // phonesocket_receiver.cpp
    DWORD ReceiveDataToFileThread();
    CCompletion ReceiveIntoFile();
    void ReceiveToFile(HANDLE file, long& total, bool& failed, std::wstring& description);
    /// Throws what ends the transfer, once the data that arrived before it are written.
    void ReceiveDataToFile(CRunStream& run, HANDLE file, long& total);

    // phonesocket_events.cpp
    void OnNetworkStatus(const CNetworkStatus& status);
    void FireTransferStarted();
    void NotifyDataSent(long bytes, DWORD milliseconds);
    void NotifyDataReceived(long bytes, DWORD milliseconds);
    void NotifyDataTransferCompleted(const CCompletion& completion);
    void NotifyFlowControl(std::uint8_t state);
    /// Tells the client of the end of a run of `transfer`, and then ends the run.
    void EndTransfer(CTransfer& transfer, const CCompletion& completion);

    CIndicationClientImpl m_indications{*this};
    std::atomic<std::uint8_t> m_linkId = 0;
    std::atomic<std::uint8_t> m_descriptor = 0;
    long m_addressFamily = 4;
    long m_protocol = 0;
    std::atomic<Orv::ServerApi::CXasVersion> m_serverVersion;
    bool m_objectIdEnabled = false;
    CSuspension m_suspension;
    /// Set by the final release, which ends what the transfers wait for.
    Com::CEvent m_releasing{Com::CEvent::kManualReset};
    // Stopped before anything that they use goes.
    CEventWorker<CNetworkStatus> m_worker;
    CTransfer m_receiving{"SocketReceiver"};
    CTransfer m_sending{"SocketSender"};
};
