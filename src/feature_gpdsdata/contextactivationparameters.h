#pragma once

#include "com/dispatch.h"
#include "com/object.h"
#include "feature_gpdsdata/contextparameters.h"

#include <optional>
#include <string>

/// A client's description of the activation of a PDP context.
class CContextActivationParameters final
    : public Com::CObject<Com::CDual<IContextActivationParameters>,
                          Com::CErrorInfoFor<IQualityOfServiceParameters>, CContextParameters>
{
public:
    ZV_NUMBER_PROPERTY(ContextType, m_contextType)
    ZV_NUMBER_PROPERTY(PrimaryContextIdentifier, m_primaryContextIdentifier)
    ZV_NUMBER_PROPERTY(HeaderCompression, m_headerCompression)
    ZV_NUMBER_PROPERTY(DataCompression, m_dataCompression)
    ZV_NUMBER_PROPERTY(IpAddressType, m_ipAddressType)
    ZV_NUMBER_PROPERTY(ProtocolReleaseType, m_protocolReleaseType)
    ZV_NUMBER_PROPERTY(PppMode, m_pppMode)
    ZV_NUMBER_PROPERTY(PdpType, m_pdpType)
    ZV_NUMBER_PROPERTY(Authentication, m_authentication)

    STDMETHODIMP get_StaticIPAddress(BSTR* value) override;
    STDMETHODIMP put_StaticIPAddress(BSTR value) override;
    STDMETHODIMP get_AccessPointName(BSTR* value) override;
    STDMETHODIMP put_AccessPointName(BSTR value) override;
    STDMETHODIMP get_Username(BSTR* value) override;
    STDMETHODIMP put_Username(BSTR value) override;
    STDMETHODIMP get_Password(BSTR* value) override;
    STDMETHODIMP put_Password(BSTR value) override;

    STDMETHODIMP get_RequestedQos(IQualityOfServiceParameters** value) override;
    STDMETHODIMP put_RequestedQos(IQualityOfServiceParameters* value) override;
    STDMETHODIMP get_MinimumQos(IQualityOfServiceParameters** value) override;
    STDMETHODIMP put_MinimumQos(IQualityOfServiceParameters* value) override;
    STDMETHODIMP CreateQualityOfServiceParameters(IQualityOfServiceParameters** parameters) override;

private:
    using CTextProperty = Com::CLocked<std::optional<std::wstring>>;

    static HRESULT CheckHeaderCompression(long value) noexcept;
    static HRESULT CheckDataCompression(long value) noexcept;
    static HRESULT CheckIpAddressType(long value) noexcept;
    static HRESULT CheckPppMode(long value) noexcept;
    static HRESULT CheckPdpType(long value) noexcept;
    static HRESULT CheckAuthentication(long value) noexcept;

    const char* ClassName() const noexcept override { return "CContextActivationParameters"; }
    HRESULT GetText(const char* method, const CTextProperty& property, BSTR* value) noexcept;

    CNumberProperty m_contextType{kNotSet, CheckContextType};
    CNumberProperty m_primaryContextIdentifier{kNotSet};
    CNumberProperty m_headerCompression{kNotSet, CheckHeaderCompression};
    CNumberProperty m_dataCompression{kNotSet, CheckDataCompression};
    CNumberProperty m_ipAddressType{kNotSet, CheckIpAddressType};
    CNumberProperty m_protocolReleaseType{kNotSet, CheckProtocolReleaseType};
    CNumberProperty m_pppMode{kNotSet, CheckPppMode};
    CNumberProperty m_pdpType{kNotSet, CheckPdpType};
    CNumberProperty m_authentication{kNotSet, CheckAuthentication};
    CTextProperty m_staticIPAddress;
    CTextProperty m_accessPointName;
    CTextProperty m_username;
    CTextProperty m_password;
    CQosProperty m_requestedQos;
    CQosProperty m_minimumQos;
};
