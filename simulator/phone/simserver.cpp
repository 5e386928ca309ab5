#include "simulator/phone/servers.h"

namespace Simulator {

void AddSimServer(CHealthyPhone& phone)
{
    constexpr Byte kImsiRequest = 0x1D;
    constexpr Byte kImsiResponse = 0x1E;
    constexpr Byte kReadImsi = 0x2D;
    constexpr Byte kOk = 1;
    // 001010123456789: its length, then the digits, the low half of a byte first, after the parity digit 9.
    const Bytes imsi{8, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};

    phone.Always(kSimServer, kImsiRequest, Bytes{kImsiResponse, kReadImsi, kOk} + imsi);
}

} // namespace Simulator
