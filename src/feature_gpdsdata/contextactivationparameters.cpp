#include "feature_gpdsdata/contextactivationparameters.h"

#include "com/text.h"
#include "feature_gpdsdata/gpdsconstants.h"
#include "feature_shared/valuechecks.h"

namespace {

// 3GPP TS 24.008.
constexpr long kPdpTypePpp = 0x01;
constexpr long kPdpTypeIpv4 = 0x21;
constexpr long kPdpTypeIpv6 = 0x57;

constexpr std::size_t kMaxTextLength = 100;

/// The limits apply to the whole BSTR, but the result ends at its first zero.
std::wstring CheckedText(BSTR text, std::size_t minLength, std::size_t maxLength)
{
    Orv::ThrowUnhandledIfFalse(text != nullptr, ZV_E_CONTEXT_NULL_POINTER);
    const std::wstring_view whole = Com::View(text);
    Orv::ThrowUnhandledIfFalse(minLength <= whole.size() && whole.size() <= maxLength,
                               ZV_E_CONTEXT_TEXT_LENGTH);
    return std::wstring(whole.substr(0, whole.find(L'\0')));
}

} // namespace

HRESULT CContextActivationParameters::CheckHeaderCompression(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 0xFF}, ZV_E_CONTEXT_HEADER_COMPRESSION);
}

HRESULT CContextActivationParameters::CheckDataCompression(long value) noexcept
{
    return CheckOneOf(value, {0, 1, 0xFF}, ZV_E_CONTEXT_DATA_COMPRESSION);
}

HRESULT CContextActivationParameters::CheckIpAddressType(long value) noexcept
{
    return CheckOneOf(value, {kNotSet, kStaticAddress, kDynamicAddress}, ZV_E_CONTEXT_IP_ADDRESS_TYPE);
}

HRESULT CContextActivationParameters::CheckPppMode(long value) noexcept
{
    return CheckBetween(value, 0, 2, ZV_E_CONTEXT_PPP_MODE);
}

HRESULT CContextActivationParameters::CheckPdpType(long value) noexcept
{
    return CheckOneOf(value, {kPdpTypePpp, kPdpTypeIpv4, kPdpTypeIpv6, 0xFF}, ZV_E_CONTEXT_PDP_TYPE);
}

HRESULT CContextActivationParameters::CheckAuthentication(long value) noexcept
{
    return CheckBetween(value, kNotSet, 1, ZV_E_CONTEXT_AUTHENTICATION);
}

HRESULT CContextActivationParameters::GetText(const char* method, const CTextProperty& property,
                                              BSTR* value) noexcept
{
    return GuardedMethod(method, [&] {
        Orv::ThrowUnhandledIfFalse(value != nullptr, ZV_E_CONTEXT_NULL_POINTER);
        const std::optional<std::wstring> text = property.Get();
        *value = text ? Com::CBstr(*text).Detach() : nullptr;
    });
}

STDMETHODIMP CContextActivationParameters::get_StaticIPAddress(BSTR* value)
{
    return GetText(__func__, m_staticIPAddress, value);
}

STDMETHODIMP CContextActivationParameters::put_StaticIPAddress(BSTR value)
{
    return GuardedMethod(__func__, [&] {
        if (m_ipAddressType.value == kDynamicAddress)
            return;
        m_staticIPAddress.Set(CheckedText(value, 1, std::wstring::npos));
        m_ipAddressType.value = kStaticAddress;
    });
}

STDMETHODIMP CContextActivationParameters::get_AccessPointName(BSTR* value)
{
    return GetText(__func__, m_accessPointName, value);
}

STDMETHODIMP CContextActivationParameters::put_AccessPointName(BSTR value)
{
    return GuardedMethod(__func__, [&] { m_accessPointName.Set(CheckedText(value, 0, kMaxTextLength)); });
}

STDMETHODIMP CContextActivationParameters::get_Username(BSTR* value)
{
    return GetText(__func__, m_username, value);
}

STDMETHODIMP CContextActivationParameters::put_Username(BSTR value)
{
    return GuardedMethod(__func__, [&] { m_username.Set(CheckedText(value, 1, kMaxTextLength)); });
}

STDMETHODIMP CContextActivationParameters::get_Password(BSTR* value)
{
    return GetText(__func__, m_password, value);
}

STDMETHODIMP CContextActivationParameters::put_Password(BSTR value)
{
    return GuardedMethod(__func__, [&] { m_password.Set(CheckedText(value, 1, kMaxTextLength)); });
}

STDMETHODIMP CContextActivationParameters::get_RequestedQos(IQualityOfServiceParameters** value)
{
    return GetQos(__func__, m_requestedQos, value, ZV_E_CONTEXT_NULL_POINTER);
}

STDMETHODIMP CContextActivationParameters::put_RequestedQos(IQualityOfServiceParameters* value)
{
    return PutQos(__func__, m_requestedQos, value, ZV_E_CONTEXT_NULL_POINTER);
}

STDMETHODIMP CContextActivationParameters::get_MinimumQos(IQualityOfServiceParameters** value)
{
    return GetQos(__func__, m_minimumQos, value, ZV_E_CONTEXT_NULL_POINTER);
}

STDMETHODIMP CContextActivationParameters::put_MinimumQos(IQualityOfServiceParameters* value)
{
    return PutQos(__func__, m_minimumQos, value, ZV_E_CONTEXT_NULL_POINTER);
}

STDMETHODIMP
CContextActivationParameters::CreateQualityOfServiceParameters(IQualityOfServiceParameters** parameters)
{
    return CreateQos(__func__, parameters, ZV_E_CONTEXT_NULL_POINTER);
}
