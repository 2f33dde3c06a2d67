// The endpoint policy over the engine.
//
// Index
// [SECTION] Rescans and the default output
// [SECTION] Starting and routing
// [SECTION] Pickers and remembered headphones

#include "app/audio/audio_devices.h"

#include "app/audio/endpoint_names.h"

namespace zuvio {

namespace {

int IndexByIdUtf8(const std::vector<AudioEndpoint>& list, const std::string& idUtf8) {
    if (idUtf8.empty()) return 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].idUtf8 == idUtf8) return static_cast<int>(i);
    }
    return 0;
}

// A selection whose device is not listed becomes the pending id (replacing an older one).
void KeepPending(const std::vector<AudioEndpoint>& list, std::string* selected,
                 std::string* pending) {
    if (selected->empty() || FindEntry(list, *selected)) return;
    *pending = *selected;
    selected->clear();
}

// A pending id that is listed again becomes the selection; true when it did.
bool TakeBack(const std::vector<AudioEndpoint>& list, std::string* selected, std::string* pending) {
    if (pending->empty() || !FindEntry(list, *pending)) return false;
    *selected = *pending;
    pending->clear();
    return true;
}

} // namespace

// [SECTION] Rescans and the default output

bool AudioDevices::Rescan(bool autoSelect) {
    DeviceBackend* backend = engine_.Backend();
    if (!backend) return false;
    EndpointScan scan;
    std::string error;
    if (!backend->Enumerate(&scan, &error)) return false;

    EndpointCatalogue& cat = catalogue;
    std::vector<AudioEndpoint> render = BuildEndpointList(scan.render, true);
    std::vector<AudioEndpoint> inactive = BuildEndpointList(scan.inactiveRender, false);
    std::vector<AudioEndpoint> capture = BuildEndpointList(scan.capture, true);

    // A chosen device that is not listed any more waits as pending. A device that returns
    // after a sound-server restart, or a cable re-created by the setup tool, is taken again.
    const bool duplexWasLost = engine_.DuplexLost();
    if (!cat.headphonesId.empty() && !FindEntry(render, cat.headphonesId)) {
        const AudioEndpoint* gone = FindEntry(cat.renderList, cat.headphonesId);
        cat.pendingHeadphonesId = gone ? gone->idUtf8 : cat.headphonesId;
        cat.headphonesId.clear();
        // The stream died with its device; nothing plays to the headphones until they return.
        engine_.CloseHeadphones();
    }
    KeepPending(render, &cat.cableId, &cat.pendingCableId);
    KeepPending(capture, &cat.microphoneId, &cat.pendingMicrophoneId);

    bool duplexChoiceBack = false;
    if (TakeBack(render, &cat.cableId, &cat.pendingCableId)) duplexChoiceBack = true;
    if (TakeBack(capture, &cat.microphoneId, &cat.pendingMicrophoneId)) duplexChoiceBack = true;
    std::string cableId = cat.cableId;
    std::string microphoneId = cat.microphoneId;
    std::string headphonesId = cat.headphonesId;

    if (!cat.pendingHeadphonesId.empty()) {
        const int back = IndexByIdUtf8(render, cat.pendingHeadphonesId);
        if (back > 0 && !IsVirtualCable(render[static_cast<std::size_t>(back)])) {
            const std::string& id = render[static_cast<std::size_t>(back)].id;
            if (!engine_.IsRunning() || engine_.OpenHeadphones(id)) {
                cat.pendingHeadphonesId.clear();
                headphonesId = id;
            }
        }
    }

    cat.renderList = std::move(render);
    cat.inactiveRenderList = std::move(inactive);
    cat.captureList = std::move(capture);
    cat.defaultCaptureMonitorOf = scan.defaultCaptureMonitorOf;

    cat.vbCablePresent = false;
    for (std::size_t i = 1; i < cat.renderList.size(); ++i) {
        const AudioEndpoint& entry = cat.renderList[i];
        if (!IsVirtualCable(entry)) continue;
        if (IsVbCableName(entry.interfaceName.empty() ? entry.name : entry.interfaceName)) {
            cat.vbCablePresent = true;
        }
    }
    const int automaticCable = AutomaticCableChoice(cat.renderList);
    cat.cableFound = automaticCable > 0;

    cat.inactiveCableName.clear();
    for (const AudioEndpoint& entry : cat.inactiveRenderList) {
        if (IsVirtualCable(entry)) {
            cat.inactiveCableName = entry.name;
            break;
        }
    }
    cat.virtualMicName.clear();
    for (std::size_t i = 1; i < cat.captureList.size(); ++i) {
        if (IsVirtualMicrophone(cat.captureList[i])) {
            cat.virtualMicName = cat.captureList[i].name;
            break;
        }
    }

    // Automatic choices fill only selections that wait for nothing.
    if (cableId.empty() && autoSelect && cat.pendingCableId.empty())
        cableId = IdAt(cat.renderList, automaticCable);
    cat.cableId = cableId;
    if (microphoneId.empty() && autoSelect && cat.pendingMicrophoneId.empty())
        microphoneId = IdAt(cat.captureList, AutomaticDeviceChoice(cat.captureList));
    cat.microphoneId = microphoneId;
    if (!cat.pendingHeadphonesId.empty()) {
        cat.headphonesId.clear(); // none until the pending ones return
    } else {
        if (headphonesId.empty() && autoSelect)
            headphonesId = IdAt(cat.renderList, AutomaticDeviceChoice(cat.renderList));
        cat.headphonesId = headphonesId;
    }

    ApplyRoute();
    // The duplex stream follows its devices: it died with a vanished cable or microphone
    // (streams never move), or a chosen one is back. A stopped engine is started by its owner.
    if (engine_.HasSoundServer() &&
        (duplexWasLost || engine_.DuplexLost() || (duplexChoiceBack && engine_.IsRunning()))) {
        RestartDuplex();
    }
    return true;
}

void AudioDevices::CheckDefaultOutput(bool firstCall) {
    const AudioEndpoint* found = nullptr;
    for (std::size_t i = 1; i < catalogue.renderList.size(); ++i) {
        if (catalogue.renderList[i].isDefault) {
            found = &catalogue.renderList[i];
            break;
        }
    }
    const std::string id = found ? found->idUtf8 : std::string();
    if (!firstCall && id == catalogue.lastDefaultOutputId) return;
    catalogue.lastDefaultOutputId = id;
    catalogue.suggestedHeadphonesId.clear();
    if (!firstCall && found && found->id != catalogue.headphonesId && !IsVirtualCable(*found)) {
        catalogue.suggestedHeadphonesId = id;
    }
}

// [SECTION] Starting and routing

DuplexRequest AudioDevices::ChooseDuplexRequest() const {
    const EndpointCatalogue& cat = catalogue;
    DuplexRequest request;
    const AudioEndpoint* cable = FindEntry(cat.renderList, cat.cableId);
    if (cable && IsVirtualCable(*cable)) request.playbackId = cable->id;

    if (const AudioEndpoint* mic = FindEntry(cat.captureList, cat.microphoneId)) {
        request.captureId = mic->id;
        return request;
    }
    // "The default microphone" must not be the cable itself, or the microphone would record
    // what it plays into the cable (and into the headphones with Hear my voice). The
    // server's default input is a monitor on a fresh server, and monitors are not
    // microphones at all.
    bool loop = !cat.defaultCaptureMonitorOf.empty();
    if (cable && IsZuvioCableEndpoint(*cable)) {
        for (std::size_t i = 1; i < cat.captureList.size(); ++i) {
            const AudioEndpoint& entry = cat.captureList[i];
            if (entry.isDefault && IsZuvioCableEndpoint(entry)) loop = true;
        }
    }
    if (loop) {
        const std::string automatic = IdAt(cat.captureList, AutomaticDeviceChoice(cat.captureList));
        if (!automatic.empty())
            request.captureId = automatic;
        else
            request.withCapture = false;
    }
    return request;
}

CableRoute AudioDevices::Route() const {
    CableRoute route;
    const AudioEndpoint* cable = FindEntry(catalogue.renderList, catalogue.cableId);
    if (!cable || !IsVirtualCable(*cable)) return route;
    route.cableId = cable->id;
    route.ownCable = IsZuvioCableEndpoint(*cable);
    for (std::size_t i = 1; i < catalogue.captureList.size(); ++i) {
        if (IsZuvioCableEndpoint(catalogue.captureList[i]))
            route.ownMicIds.push_back(catalogue.captureList[i].id);
    }
    return route;
}

bool AudioDevices::StartWith(const std::string& headphonesId) {
    ApplyRoute();
    const AudioEndpoint* headphones = FindEntry(catalogue.renderList, headphonesId);
    return engine_.StartAudio(ChooseDuplexRequest(), headphones ? headphones->id : std::string());
}

bool AudioDevices::Reopen() {
    if (engine_.IsRunning()) engine_.StopAudio();
    engine_.RecreateAudioContext();
    Rescan(true);
    // On the null backend the devices "start" too (they keep time for the voices).
    const bool started = Start() && engine_.HasSoundServer();
    if (engine_.HasSoundServer()) CheckDefaultOutput(false);
    return started;
}

bool AudioDevices::Start() {
    return StartWith(catalogue.headphonesId);
}

// Stops the duplex stream and starts it on the current selections; the headphones open
// again with it. A start that fails leaves the engine stopped for the owner's retries.
bool AudioDevices::RestartDuplex() {
    engine_.StopAudio();
    return Start();
}

bool AudioDevices::SetupComplete() const {
    return engine_.IsRunning() && catalogue.cableFound &&
           FindEntry(catalogue.captureList, catalogue.microphoneId) != nullptr &&
           FindEntry(catalogue.renderList, catalogue.headphonesId) != nullptr &&
           engine_.HeadphonesRunning();
}

// [SECTION] Pickers and remembered headphones

bool AudioDevices::SelectHeadphones(const std::string& id) {
    EndpointCatalogue& cat = catalogue;
    const AudioEndpoint* entry =
        id.empty() ? RealEntry(cat.renderList, AutomaticDeviceChoice(cat.renderList))
                   : FindEntry(cat.renderList, id);
    if (!entry || IsVirtualCable(*entry)) return false;
    const std::string chosen = entry->id; // the lists may change below
    if (engine_.IsRunning()) {
        if (!engine_.OpenHeadphones(chosen)) return false;
    } else {
        if (!StartWith(chosen)) return false;
        if (!engine_.HeadphonesRunning()) {
            engine_.StopAudio();
            return false;
        }
    }
    cat.headphonesId = chosen;
    cat.pendingHeadphonesId.clear();
    cat.suggestedHeadphonesId.clear();
    return true;
}

void AudioDevices::SelectMicrophone(const std::string& id, bool onlyWhenRunning) {
    catalogue.microphoneId = id;
    catalogue.pendingMicrophoneId.clear(); // the user's new choice replaces the one waiting
    const bool running = engine_.IsRunning();
    if (onlyWhenRunning && !running) return;
    if (running) engine_.StopAudio();
    Start();
}

void AudioDevices::SelectCable(const std::string& id) {
    catalogue.cableId = id;
    catalogue.pendingCableId.clear();
    if (engine_.IsRunning()) engine_.StopAudio();
    Start();
}

void AudioDevices::SetSelections(const std::string& cableId, const std::string& microphoneId,
                                 const std::string& headphonesId) {
    catalogue.cableId = cableId;
    catalogue.microphoneId = microphoneId;
    catalogue.headphonesId = headphonesId;
    catalogue.pendingCableId.clear();
    catalogue.pendingMicrophoneId.clear();
    catalogue.pendingHeadphonesId.clear();
    ApplyRoute();
}

void AudioDevices::ApplyRememberedHeadphones(const std::optional<std::string>& endpointId) {
    if (!endpointId || endpointId->empty()) return;
    for (std::size_t i = 1; i < catalogue.renderList.size(); ++i) {
        const AudioEndpoint& entry = catalogue.renderList[i];
        if (entry.idUtf8 == *endpointId && !IsVirtualCable(entry)) {
            catalogue.headphonesId = entry.id;
            return;
        }
    }
}

std::optional<std::string> AudioDevices::HeadphonesToRemember() const {
    if (!catalogue.pendingHeadphonesId.empty()) return catalogue.pendingHeadphonesId;
    if (const AudioEndpoint* entry = FindEntry(catalogue.renderList, catalogue.headphonesId))
        return entry->idUtf8;
    return std::nullopt;
}

} // namespace zuvio
