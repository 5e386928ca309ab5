#include "zv_common/isetsubsystemaccessimpl.h"

#include "zv_common/diagnostics/errorreport.h"

ISubsystemAccess* ISetSubsystemAccessImpl::GetSubsystemAccess() const
{
    ISubsystemAccess* const access = m_access;
    if (!access)
        Orv::ThrowIfFailed(Orv::ReportError(ZV_E_NO_SUBSYSTEM_ACCESS));
    return access;
}
