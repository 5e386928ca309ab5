#pragma once

// The codes of the call servers' refusals. Plain tables, shared by the call test object and its calls.

#include "com/platform.h"

/// Cause type 3 is a GSM cause that the network gave; any other is the call server's own.
HRESULT CallCauseToHResult(long causeType, long cause) noexcept;

/// A failure of the Vip call server.
HRESULT VipFailureToHResult(long failure) noexcept;
