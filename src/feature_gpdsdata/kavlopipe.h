#pragma once

#include "message/bytes.h"
#include "zv_common/communicationstream/exchange.h"
#include "zv_common/diagnostics/log.h"
#include "zv_common/zv_connectionclient.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace Orv::Communication {

/// The PC's end of a pipe through the phone's pipe service. The PC is an end point of its own: it answers the
/// service's end-point requests itself.
///
/// Every operation works with the stored handle, whatever came before, and returns its failure. A step that
/// meets a message it does not expect stops the operation; what was sent stays sent, and the filter set so
/// far stays set. Not thread-safe: the owner runs one operation at a time.
class CKavloPipe
{
public:
    /// Gives the owner's stream as it is now. A stream is held only for one operation, since a connection
    /// event may replace it in between.
    using StreamSource = std::function<StreamPtr()>;

    static constexpr std::uint8_t kNoPipe = 0xFF;

    /// `name` goes, big-endian, into the open and close requests of the pipe service's naming side.
    CKavloPipe(std::uint32_t name, StreamSource stream, IDLogInterface* log);

    std::uint8_t GetPipeHandle() const noexcept { return m_pipeHandle; }
    StreamPtr GetStreamAccess();

    /// Only sends the request: ConnectKavloPipe waits for its answers.
    HRESULT CreateKavloPipe(std::uint8_t peerObject) noexcept;
    HRESULT ConnectKavloPipe() noexcept;
    /// Leaves the stream passing only the data messages of pipes.
    HRESULT EnableKavloPipe() noexcept;
    /// Also for a pipe that was never connected: it then names the handle 0xFF. Leaves the stream unfiltered.
    HRESULT RemoveKavloPipe() noexcept;

    /// `secrets` are ranges of `bytes` that the log shows as zeros.
    HRESULT SendData(ByteView bytes, std::span<const CByteRange> secrets = {}) noexcept;
    /// The payload is the pipe handle followed by the data. It must be shorter than `buffer`.
    HRESULT ReceiveData(std::span<std::uint8_t> buffer, std::size_t& length,
                        std::span<const CByteRange> secrets = {}) noexcept;
    /// Sends the data after a byte of its length, and receives the answer as ReceiveData does.
    HRESULT SendAndReceive(ByteView bytes, std::span<std::uint8_t> buffer, std::size_t& length) noexcept;

    // Another way to set a pipe up and tear it down, through the naming side.
    HRESULT OpenKavloPipe() noexcept;
    HRESULT CloseKavloPipe() noexcept;

private:
    template <class Body>
    HRESULT Guarded(const char* function, Body&& body) noexcept;

    Bytes WaitFor(CExchange& exchange, std::span<const CByteRange> secrets = {});
    void SendPipeMessage(CExchange& exchange, std::uint8_t messageId,
                         std::initializer_list<std::uint8_t> payload);
    static void CopyPayload(ByteView message, std::span<std::uint8_t> buffer, std::size_t& length);

    const std::uint32_t m_name;
    const StreamSource m_stream;
    IDLogInterface* const m_log;
    std::uint8_t m_pipeHandle = kNoPipe;
};

} // namespace Orv::Communication
