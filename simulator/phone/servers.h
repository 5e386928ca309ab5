#pragma once

// Each gives the healthy phone the handlers of one service. A server with state shares it among its handlers.

#include "simulator/phone/healthyphone.h"

namespace Simulator {

void AddSimServer(CHealthyPhone& phone);
/// The call server and the Vip call server, which share their calls, and what SIM-less calls need.
void AddCallServers(CHealthyPhone& phone);

} // namespace Simulator
