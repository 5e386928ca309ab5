#pragma once

// Each gives the healthy phone the handlers of one service. A server with state shares it among its handlers.

#include "simulator/phone/healthyphone.h"

namespace Simulator {

void AddSimServer(CHealthyPhone& phone);
/// The socket server's links, ping and socket descriptors, of version 9.0.
void AddLinkServer(CHealthyPhone& phone);

} // namespace Simulator
