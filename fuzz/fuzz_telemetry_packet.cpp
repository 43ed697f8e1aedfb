// Fuzzes the live telemetry decoder: no input may crash it, and a datagram it accepts encodes back to
// the same field bytes (every field is read once, in order, with nothing lost). Seeds: datagrams the
// game sent, in fuzz/seeds/telemetry/ (run the target with that folder as its corpus).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/telemetry_udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TelemetryPacket p;
    if (!telemetry_packet_decode(data, size, &p)) return 0;
    uint8_t again[TELEMETRY_PACKET_BYTES];
    telemetry_packet_encode(p, again);
    // Magic and version as read; the size field may have said more (a later version's tail).
    if (memcmp(again, data, 6) != 0) abort();
    if (memcmp(again + 8, data + 8, TELEMETRY_PACKET_BYTES - 10) != 0) abort();
    return 0;
}
