#pragma once

// Each gives the healthy phone the handlers of one service. A server with state shares it among its handlers.

#include "simulator/phone/healthyphone.h"

namespace Simulator {

void AddSimServer(CHealthyPhone& phone);
/// Sends a short message back to this phone; deletes through the SMS memory and the message storage server.
void AddSmsServers(CHealthyPhone& phone);

} // namespace Simulator
