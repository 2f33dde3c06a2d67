// Runs a fixed amount of cable work through two non-inlined entry points so
// that callgrind can count their instructions exactly (instruction_count.sh).
// Render: 48 kHz stereo, 10 ms packets. Capture: 16 kHz mono, 10 ms packets.
#include <cmath>
#include <cstdio>
#include <vector>

#include "driver/loopback_cable.h"

namespace zuvio {

constexpr int kPackets = 1000;

__attribute__((noinline)) void ProbeRenderWrite(LoopbackCable& cable, const int16_t* packet,
                                                const WaveFormat& format) {
    CableWrite(cable, &cable, packet, 480 * 4, format);
}

__attribute__((noinline)) void ProbeCaptureRead(LoopbackCable& cable, int16_t* out,
                                                const WaveFormat& format, LoopbackReader& reader) {
    CableRead(cable, out, 160 * 2, format, reader);
}

} // namespace zuvio

int main() {
    using namespace zuvio;
    static LoopbackCable cable;
    const WaveFormat render = MakePcm16Format(2, 48000);
    const WaveFormat capture = MakePcm16Format(1, 16000);
    std::vector<int16_t> packet(480 * 2);
    for (size_t i = 0; i < 480; ++i) {
        packet[2 * i] = packet[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(i * 0.13));
    }
    std::vector<int16_t> out(160);
    LoopbackReader reader;
    for (int i = 0; i < 4; ++i)
        ProbeRenderWrite(cable, packet.data(), render);
    long sum = 0;
    for (int i = 0; i < kPackets; ++i) {
        ProbeRenderWrite(cable, packet.data(), render);
        ProbeCaptureRead(cable, out.data(), capture, reader);
        sum += out[7];
    }
    std::printf("instruction probe: %d packets of 480 render frames and 160 capture frames (%ld)\n",
                kPackets, sum);
    return 0;
}
