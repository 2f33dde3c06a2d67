/*
 * Gathers the engine's cached device state into DeviceFacts and runs an ordered list of rules over
 * it and the catalogue to choose the device-card hint. CollectDeviceFacts fills the facts first.
 * DiagnoseEndpoints reads only those facts and the catalogue, so the order of its checks decides
 * which problem the user hears about first.
 */
#include "app/audio/endpoint_diagnostic.h"

#include "app/audio/endpoint_names.h"

namespace zuvio {

DeviceFacts CollectDeviceFacts(const AudioEngine& engine, bool firstRunSetupNeeded) {
    DeviceFacts facts;
    facts.soundServer = engine.HasSoundServer();
    if (!facts.soundServer) facts.unreachableReason = engine.UnreachableReason();
    facts.firstRunSetupNeeded = firstRunSetupNeeded;
    facts.duplexRunning = engine.IsRunning();
    facts.duplexPlaybackId = engine.DuplexPlaybackId();
    facts.runningMicIsOwnVirtualMic = engine.RunningMicIsOwnVirtualMic();
    return facts;
}

EndpointHint DiagnoseEndpoints(const EndpointCatalogue& catalogue, const DeviceFacts& facts) {
    using Code = EndpointHint::Code;
    if (!facts.soundServer) return {Code::NoSoundServer, {}, facts.unreachableReason};
    if (!catalogue.cableFound && !catalogue.inactiveCableName.empty())
        return {Code::CableUnavailable, catalogue.inactiveCableName, {}};
    if (!catalogue.cableFound && !catalogue.virtualMicName.empty())
        return {Code::NoCompatibleCable, catalogue.virtualMicName, {}};
    const AudioEndpoint* cable = FindEntry(catalogue.renderList, catalogue.cableId);
    if (!cable || !IsVirtualCable(*cable)) return {Code::SelectCable, {}, {}};
    // Unless the first-run setup is pending, the chosen cable counts as open only when the running
    // duplex stream plays to that same id.
    if (!facts.firstRunSetupNeeded &&
        !(facts.duplexRunning && facts.duplexPlaybackId == cable->id)) {
        return {Code::CableNotOpen, {}, {}};
    }
    if (!IsZuvioCableEndpoint(*cable)) return {};
    if (!facts.runningMicIsOwnVirtualMic) return {Code::SelectOwnMicInGame, {}, {}};
    return {Code::SelectPhysicalMic, {}, {}};
}

} // namespace zuvio
