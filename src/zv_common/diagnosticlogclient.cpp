#include "zv_common/diagnosticlogclient.h"

#include <string_view>

std::string ClassTypeName(const std::type_info& type)
{
    // GCC's name of such a class is its length, then the name itself.
    const std::string_view name = type.name();
    return std::string("class ").append(name.substr(name.find_first_not_of("0123456789")));
}

void CDiagnosticLogClientBase::AttachLog(ISubsystemAccess* access) noexcept
{
    Com::CPtr<IUnknown> subsystem;
    if (!access || FAILED(access->GetSubsystem(GUID_ProductSubsystem, subsystem.Put())))
        return;

    const auto product = subsystem.As<IProductSubsystem>();
    Com::CPtr<IUnknown> log;
    if (product && SUCCEEDED(product->GetDiagnosticLog(log.Put())))
        SetLog(log.As<IZvDiagnosticLogWrite>().Get());
}

void CDiagnosticLogClientBase::SetLog(IZvDiagnosticLogWrite* log) noexcept
{
    if (!log)
        return;
    m_wrapper.Attach(Com::CPtr<IZvDiagnosticLogWrite>(log), m_className.c_str(), m_instance);
    WriteLifetime(true);
}

void CDiagnosticLogClientBase::WriteLifetime(bool constructing) noexcept
{
    Orv::WriteRecord(&m_wrapper, Orv::kDetailLevel,
                     [&] { return Orv::CLogRecord::MakeLifetimeRecord(constructing, m_className.c_str()); });
}
