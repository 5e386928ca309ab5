#include "feature_calltest2/callfailure.h"

#include "zv_common/diagnostics/messagetext.h"

void Fail(IDLogInterface* log, HRESULT code, Orv::Inserts inserts, Orv::Location where)
{
    Orv::ReportFeatureErrorAndLog(log, code, inserts);
    throw Orv::CHrException(Orv::LocationText(where), code);
}

void FailRefused(IDLogInterface* log, HRESULT code, Orv::Communication::CMessageInterface& request,
                 Orv::Communication::CMessageInterface& response, Orv::Location where)
{
    const Orv::CRefusal refusal(request, &response);
    Fail(log, code, {refusal.server, refusal.request, refusal.response}, where);
}
