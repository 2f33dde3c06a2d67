// The whole per-period path of the cable on the simulated host: the 1 ms
// timer routine of a 48 kHz stereo render stream and of a 16 kHz mono capture
// stream (position update, buffer copy, cable write and read, packet
// notification), which is what the Windows glue's timer callback runs.
// instruction_count.sh reads CableStream::OnTimer's inclusive count from
// callgrind and divides by the number of 10 ms packets.
#include <cmath>
#include <cstdio>

#include "tests/driver/simulated_host.h"

int main() {
    using namespace zuvio;
    constexpr int kSeconds = 10;
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(16000);
    host.OpenRender(48000, [](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r = static_cast<int16_t>(9000 * std::sin(double(frame) * 0.13));
    });
    capture->record = false;
    host.RunMs(kSeconds * 1000);
    std::printf("stream probe: %d packets of 10 ms per stream, %llu capture packets read\n",
                kSeconds * 100, static_cast<unsigned long long>(capture->packetsRead));
    return 0;
}
