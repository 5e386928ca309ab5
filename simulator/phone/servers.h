#pragma once

// Each gives the healthy phone the handlers of one service. A server with state shares it among its handlers.

#include "simulator/phone/healthyphone.h"

#include <map>
#include <memory>

namespace Simulator {

void AddSimServer(CHealthyPhone& phone);
/// Sends a short message back to this phone; deletes through the SMS memory and the message storage server.
void AddSmsServers(CHealthyPhone& phone);

/// What the GPDS server and the pipe service know of each other's work, by pipe handle.
struct CPacketData
{
    std::map<Byte, Byte> pppModes;   ///< From the link-layer configuration of a context.
    std::map<Byte, Bytes> addresses; ///< As the PC and the phone agreed them over IPCP.
};

/// Version 17.14, attached. A dynamic context gets 10.0.0.2.
void AddGpdsServer(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData);
/// Plays the phone's end of PPP on a pipe whose context runs it, and accepts any login.
void AddPipeService(CHealthyPhone& phone, std::shared_ptr<CPacketData> packetData);
/// The call server and the Vip call server, which share their calls, and what SIM-less calls need.
void AddCallServers(CHealthyPhone& phone);
/// The socket server's links, ping and socket descriptors, of version 9.0.
void AddLinkServer(CHealthyPhone& phone);
void AddSocketServer(CHealthyPhone& phone);

} // namespace Simulator
