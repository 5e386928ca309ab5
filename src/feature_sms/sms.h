#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/lock.h"
#include "com/object.h"
#include "message/bytes.h"
#include "zv_common/eventworker.h"
#include "zv_common/productapifeature.h"
#include "zv_productinformation_clientimpl/zv_indicationclient.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <cstdint>
#include <string>
#include <utility>

/// Sends and deletes short messages, and tells of received ones, of send statuses and of a full memory.
///
/// Threads: the ISms methods run on the caller's thread, one at a time under the request lock, which alone
/// guards the storage server's version. OnIndicationMsg runs on the host's threads and only posts records;
/// the worker fires them. Neither of those takes the request lock.
class CSms final
    : public Com::CObject<Com::CDual<ISms>, Com::CEventSource<_ISmsEvents>, CProductApiFeature<CSms>>
{
public:
    CSms();

    STDMETHODIMP SendSmsMessage(BSTR text, BSTR destination, BSTR serviceCentre, long value) override;
    STDMETHODIMP DeleteSmsMessage(long mode) override;

    /// For the indication clients.
    void OnIndicationMsg(const VARIANT& message, long resource);

private:
    // Servers without generated classes.
    static constexpr long kSmsMemoryServer = 20;

    enum EEventKind : std::int32_t { kMemoryFull = 0, kMessageReceived = 1, kSendStatus = 2 };

    struct CEventRecord
    {
        static CEventRecord MemoryFull() { return {kMemoryFull, {}, 0}; }
        static CEventRecord MessageReceived(std::wstring text)
        {
            return {kMessageReceived, std::move(text), 0};
        }
        static CEventRecord SendStatus(long status) { return {kSendStatus, {}, status}; }

        EEventKind kind;
        std::wstring text; ///< Of a received message.
        long status;       ///< Of a send status.
    };

    void InitializeFeature() override;
    void FinalRelease() noexcept override;

    void OnSmsIndication(Orv::ByteView message);
    void OnSmsMemoryIndication(Orv::ByteView message);
    void OnMessagingIndication(Orv::ByteView message);
    void OnMessageStorageIndication(Orv::ByteView message);
    void FireEvent(const CEventRecord& record);

    void DeleteInSmsMemory(Orv::Communication::CStream& stream);
    void DeleteInMessageStorage(Orv::Communication::CStream& stream);
    void QueryMessageStorageVersion(Orv::Communication::CStream& stream) noexcept;

    CIndicationClientImpl m_smsMemoryClient{*this};
    CIndicationClientImpl m_smsClient{*this};
    CIndicationClientImpl m_messagingClient{*this};
    CIndicationClientImpl m_messageStorageClient{*this};
    Com::CCriticalSection m_requestLock;
    Orv::ServerApi::CXasVersion m_messageStorageVersion; ///< 0.0 until a query has been answered.
    CEventWorker<CEventRecord> m_worker;
};
