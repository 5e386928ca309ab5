#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/handle.h"
#include "com/lock.h"
#include "com/object.h"
#include "feature_datatest/networkstatus.h"
#include "feature_datatest/suspension.h"
#include "texts/socket_codes.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_common/thread.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Orv::ServerApi::Sckt {
class CSendReq;
class CSocketAddr;
} // namespace Orv::ServerApi::Sckt

namespace Orv::Communication {
class CXasMessage;
}

/// One socket inside the phone.
///
/// Threads: COM methods run on the caller's thread and fire the string methods' events there. The host's
/// thread queues network status indications for the "SocketFireEvents" worker, which alone changes the
/// suspension state. A file send runs on "SocketSender" over the default stream; a file receive on
/// "SocketReceiver" over a stream of its own, so that both can run at once. A transfer's settings are written
/// before its thread starts and not again while it runs; its flags are atomic.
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

    /// What differs between a send of a string and of a file. Each step throws.
    struct CSendPlan
    {
        std::size_t size;           ///< In the units that the requests carry.
        std::size_t mostPerRequest; ///< The most units in one request.
        /// The send requests in a row that the phone answers with success but takes nothing of, before the
        /// send fails: a phone that takes nothing would be asked for ever.
        unsigned mostFruitless;
        /// Puts `count` units from `offset` on into the request.
        std::function<void(Orv::ServerApi::Sckt::CSendReq&, std::size_t offset, std::size_t count)> fill;
        /// The wait, before a request, for a suspension of the network to clear.
        ESuspensionSite clearance;
        /// Sends the request and waits for the phone's answer to it.
        std::function<void(Orv::ServerApi::Sckt::CSendReq&, Orv::Communication::CXasMessage&)> exchange;
        /// What follows a flow-control status, after its event.
        std::function<void()> awaitFlowControlOff;
        /// The wait that follows a suspended status, from the mark taken before the request. Without it that
        /// status is a refusal.
        std::optional<ESuspensionSite> resumption;
        /// Ends the suspension waits as a stop of the transfer does. Null when only a Close does.
        const std::atomic<bool>* stop;
        /// After each answer, once it has been acted on.
        std::function<void(const CSendResponse&)> onAnswer;
    };

    /// What the last event of a transfer tells. A transfer is over for the client as soon as it has this.
    struct CCompletion
    {
        long result = 1;
        std::optional<std::wstring> description;
        long bytes = 0;
    };

    /// One direction of file transfer.
    struct CTransfer
    {
        /// From the start of a run until the client has had its completion.
        std::atomic<bool> running = false;
        std::atomic<bool> stop = false;
        /// While the run's thread delivers the completion: for the client inside that event the run is over.
        std::atomic<bool> completing = false;
        /// Counts the runs, so that a run's thread can tell whether its client started the next one.
        std::atomic<unsigned> run = 0;
        /// Set once the client has had a run's completion. Manual, so that every stop that waits sees it.
        Com::CEvent finished{Com::CEvent::kManualReset};
        /// Makes the end of a run, and the start of the next, one step each.
        Com::CCriticalSection handOver;
        /// Set by the transfer's stream when a message arrives while a wait has asked it to.
        Com::CEvent arrived;
        /// Whether the stream can say how many messages wait, without which the event cannot be used.
        bool watchesArrivals = false;
        std::wstring fileName;
        long chunkSize = 0;
        long payloadSize = 0;
        DWORD timeOut = 0;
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
    /// The phone's answer to a send request. Throws when it is no such answer.
    static CSendResponse ReadSendResponse(Orv::Communication::CXasMessage& response);
    /// Sends `plan.size` units in as many send requests as it takes, and counts in `sent` what the phone
    /// took, also when a later request fails. Throws.
    void SendAll(const CSendPlan& plan, std::size_t& sent);
    /// Null when the file cannot be read; what the system says of it is reported unless the file is missing.
    Com::CHandle OpenFileForReading(const std::wstring& path);
    /// Lets the waits of `transfer` hear of the messages that arrive on `stream`, so that they can end early.
    void WatchArrivals(Orv::Communication::CStream& stream, CTransfer& transfer);
    /// CStream::Wait within `milliseconds`, for a transfer, which the release of the object ends early. Any
    /// other failure of the stream, which the stream has reported, is thrown.
    EArrival WaitForMessage(Orv::Communication::CStream& stream,
                            Orv::Communication::CMessageInterface& message, CTransfer& transfer,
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
    /// Claims `transfer` for a new run on `thread`, with the settings that `configure` writes. Throws.
    void StartTransfer(CTransfer& transfer, ORVTracing::CThread& thread, DWORD (CPhoneSocket::*handler)(),
                       const std::function<void()>& configure);

    // phonesocket_sender.cpp
    DWORD SendDataFromFileThread();
    CCompletion SendFromFile(Orv::Communication::CStream& stream);
    /// The failure, which it has reported, ends the transfer. Adds to `total` what the phone took.
    HRESULT SendData(Orv::Communication::CStream& stream, Orv::ByteView data, long& total) noexcept;
    void WaitForFlowControlOff(Orv::Communication::CStream& stream);

    // phonesocket_receiver.cpp
    DWORD ReceiveDataToFileThread();
    CCompletion ReceiveIntoFile();
    void ReceiveToFile(HANDLE file, long& total, bool& failed, std::wstring& description);
    /// Throws what ends the transfer, once the data that arrived before it are written.
    void ReceiveDataToFile(Orv::Communication::CStream& stream, HANDLE file, long& total);

    // phonesocket_events.cpp
    void OnNetworkStatus(const CNetworkStatus& status);
    void FireTransferStarted();
    void NotifyDataSent(long bytes, DWORD milliseconds);
    void NotifyDataReceived(long bytes, DWORD milliseconds);
    void NotifyDataTransferCompleted(const CCompletion& completion);
    void NotifyFlowControl(std::uint8_t state);
    /// Tells the client of the end of a run of the thread of `transfer`, and then ends the run.
    void EndTransfer(CTransfer& transfer, const CCompletion& completion);
    /// Whether the caller is inside the completion event of the run of `transfer` on `thread`.
    static bool IsCompleting(const CTransfer& transfer, const ORVTracing::CThread& thread) noexcept
    {
        return transfer.completing && thread.IsCalling();
    }
    /// Whether the caller may start the next run of `transfer` on `thread`. A caller that the last run's
    /// client does not hold up waits a while for that client to have had the end.
    static bool IsIdle(CTransfer& transfer, const ORVTracing::CThread& thread) noexcept;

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
    CTransfer m_receiving;
    CTransfer m_sending;
    // Stopped before anything that they use goes.
    CEventWorker<CNetworkStatus> m_worker;
    ORVTracing::CThread m_receiverThread{"SocketReceiver"};
    ORVTracing::CThread m_senderThread{"SocketSender"};
};
