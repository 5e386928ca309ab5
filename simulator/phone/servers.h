#pragma once

// Each gives the healthy phone the handlers of one service. A server with state shares it among its handlers.

#include "simulator/phone/healthyphone.h"

namespace Simulator {

void AddSimServer(CHealthyPhone& phone);
void AddSocketServer(CHealthyPhone& phone);

} // namespace Simulator
