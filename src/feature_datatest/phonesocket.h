#pragma once

#include "com/dispatch.h"
#include "com/eventsource.h"
#include "com/object.h"
#include "zv_common/productapifeature.h"
#include "zv_server/helpers/xasversion.h"

#include "idl/zv_callcontrol.h"

#include <atomic>
#include <cstdint>

/// One socket inside the phone.
class CPhoneSocket final
    : public Com::CObject<Com::CDual<IPhoneSocket>, Com::CEventSource<_IPhoneSocketEvents>,
                          CProductApiFeature<CPhoneSocket>>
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

    /// The object for a socket that the phone has just reserved or accepted. Throws.
    static Com::CPtr<CPhoneSocket> Create(ISubsystemAccess* access, const CSetUp& setUp);

    STDMETHODIMP Connect(BSTR, long) override { return E_NOTIMPL; }
    STDMETHODIMP Bind(BSTR, long) override { return E_NOTIMPL; }
    STDMETHODIMP Listen(IPhoneSocket**) override { return E_NOTIMPL; }
    STDMETHODIMP SetSocketOptionLingerTime(long, long) override { return E_NOTIMPL; }
    STDMETHODIMP Close(long) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveString(long, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SendString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveFile(BSTR, long) override { return E_NOTIMPL; }
    STDMETHODIMP SendFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_SocketDescriptor(long* value) override;
    STDMETHODIMP get_LinkIdentifier(long* value) override;
    STDMETHODIMP put_LinkIdentifier(long value) override;

private:
    void SetSocketDescriptor(std::uint8_t descriptor) noexcept { m_descriptor = descriptor; }
    void SetAddressFamily(long family) noexcept { m_addressFamily = family; }
    void SetProtocol(long protocol) noexcept { m_protocol = protocol; }
    void SetSocketServerVersion(Orv::ServerApi::CXasVersion version) noexcept;
    HRESULT GetByte(const char* function, std::uint8_t stored, long* value) noexcept;

    void FinalRelease() noexcept override { ReleaseAllStreams(); }

    std::atomic<std::uint8_t> m_linkId = 0;
    std::atomic<std::uint8_t> m_descriptor = 0;
    long m_addressFamily = 4;
    long m_protocol = 0;
    std::atomic<Orv::ServerApi::CXasVersion> m_serverVersion;
};
