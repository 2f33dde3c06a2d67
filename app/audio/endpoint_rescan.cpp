/*
 * Keeps the catalogue's selections on the same devices across enumerations and applies the picker
 * choices to the engine. RescanEndpoints carries each selection by id from the old lists to the
 * new ones, parks vanished headphones as pending, swaps in the new lists and recomputes the cable
 * summaries before UpdateRouting. The Select functions store an index and restart or reopen
 * devices; SaveMonitorEndpoint writes the headphones to the monitor-endpoint file.
 */
#include "app/audio/endpoint_rescan.h"

#include "app/audio/endpoint_names.h"
#include "app/shell/settings_files.h"

namespace zuvio {

namespace {

// Matches on idUtf8, the form SaveMonitorEndpoint writes and pendingHeadphonesId keeps, and skips
// the pseudo-entry at 0; an empty id is never looked up and gives 0.
int IndexByIdUtf8(const std::vector<AudioEndpoint>& list, const std::string& idUtf8) {
    if (idUtf8.empty()) return 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].idUtf8 == idUtf8) return static_cast<int>(i);
    }
    return 0;
}

std::string IdOf(const std::vector<AudioEndpoint>& list, int index) {
    const AudioEndpoint* entry = RealEntry(list, index);
    return entry ? entry->id : std::string();
}

} // namespace

bool RescanEndpoints(AudioEngine& engine, bool autoSelect) {
    DeviceBackend* backend = engine.Backend();
    if (!backend) return false;
    EndpointScan scan;
    std::string error;
    // A failed enumeration returns before any field is touched, so the old lists and selections
    // stay in use.
    if (!backend->Enumerate(&scan, &error)) return false;

    EndpointCatalogue& cat = engine.catalogue;
    std::vector<AudioEndpoint> render = BuildEndpointList(scan.render, true);
    std::vector<AudioEndpoint> inactive = BuildEndpointList(scan.inactiveRender, false);
    std::vector<AudioEndpoint> capture = BuildEndpointList(scan.capture, true);

    // Selections are indices into the old lists: each becomes an id there and is looked up again
    // in the new list, so a device that moved keeps its selection and one that vanished gives 0.
    int microphone = FindEndpointById(capture, IdOf(cat.captureList, cat.microphone));
    int cable = FindEndpointById(render, IdOf(cat.renderList, cat.cable));
    const std::string headphonesId = IdOf(cat.renderList, cat.headphones);
    int headphones = FindEndpointById(render, headphonesId);

    // Only rescans without autoSelect park vanished headphones; with autoSelect they fall back to
    // the automatic choice further down.
    if (!autoSelect && !headphonesId.empty() && headphones == 0) {
        cat.pendingHeadphonesId = cat.renderList[static_cast<std::size_t>(cat.headphones)].idUtf8;
        // The stream died with its device; nothing plays to the headphones until they return.
        engine.CloseHeadphones();
    }

    if (!cat.pendingHeadphonesId.empty()) {
        const int back = IndexByIdUtf8(render, cat.pendingHeadphonesId);
        // A returning device that now looks like a cable stays pending. While the engine is
        // stopped the device is simply selected; while it runs the device must open, and a failed
        // open leaves it pending for the next rescan.
        if (back > 0 && !IsVirtualCable(render[static_cast<std::size_t>(back)])) {
            if (!engine.IsRunning() ||
                engine.OpenHeadphones(render[static_cast<std::size_t>(back)].id)) {
                cat.pendingHeadphonesId.clear();
                headphones = back;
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

    // Without autoSelect, a cable or microphone that vanished falls to 0, the pseudo-entry, and is
    // not kept pending.
    if (cable == 0 && autoSelect) cable = automaticCable;
    cat.cable = cable;
    if (microphone == 0 && autoSelect) microphone = AutomaticDeviceChoice(cat.captureList);
    cat.microphone = microphone;
    if (!cat.pendingHeadphonesId.empty()) {
        // -1 is no real entry, so no headphones are selected while the awaited device is missing.
        cat.headphones = -1;
    } else {
        if (headphones == 0 && autoSelect) headphones = AutomaticDeviceChoice(cat.renderList);
        cat.headphones = headphones;
    }

    engine.UpdateRouting();
    return true;
}

void CheckDefaultOutput(EndpointCatalogue& catalogue, bool firstCall) {
    int found = 0;
    for (std::size_t i = 1; i < catalogue.renderList.size(); ++i) {
        if (catalogue.renderList[i].isDefault) {
            found = static_cast<int>(i);
            break;
        }
    }
    const std::string id =
        found > 0 ? catalogue.renderList[static_cast<std::size_t>(found)].idUtf8 : std::string();
    // The first call records the default without suggesting it; later calls do nothing until the
    // default's id changes.
    if (!firstCall && id == catalogue.lastDefaultOutputId) return;
    catalogue.lastDefaultOutputId = id;
    catalogue.suggestedHeadphonesId.clear();
    catalogue.headphonesFailed = false;
    // Example: the default moves to a headset at index 3 while the headphones are at 2, so the
    // headset becomes the suggestion. A default that is the current headphones, or a cable, gives
    // none.
    if (!firstCall && found > 0 && found != catalogue.headphones &&
        !IsVirtualCable(catalogue.renderList[static_cast<std::size_t>(found)])) {
        catalogue.suggestedHeadphonesId = id;
    }
}

bool SelectHeadphones(AudioEngine& engine, int index) {
    EndpointCatalogue& cat = engine.catalogue;
    if (index == 0) index = AutomaticDeviceChoice(cat.renderList);
    const AudioEndpoint* entry = RealEntry(cat.renderList, index);
    if (!entry || IsVirtualCable(*entry)) return false;
    if (engine.IsRunning()) {
        if (!engine.OpenHeadphones(entry->id)) return false;
    } else {
        // With the engine stopped, the headphones start with the whole engine. If they did not
        // come up, the engine is stopped again so a failed pick leaves nothing half running.
        if (!engine.StartAudio(index)) return false;
        if (!engine.HeadphonesRunning()) {
            engine.StopAudio();
            return false;
        }
    }
    cat.headphones = index;
    cat.pendingHeadphonesId.clear();
    SaveMonitorEndpoint(cat);
    cat.suggestedHeadphonesId.clear();
    cat.headphonesFailed = false;
    return true;
}

void SelectMicrophone(AudioEngine& engine, int index, bool onlyWhenRunning) {
    engine.catalogue.microphone = index;
    const bool running = engine.IsRunning();
    if (onlyWhenRunning && !running) return;
    if (running) engine.StopAudio();
    engine.StartAudio(engine.catalogue.headphones);
}

void SelectCable(AudioEngine& engine, int index) {
    engine.catalogue.cable = index;
    if (engine.IsRunning()) engine.StopAudio();
    engine.StartAudio(engine.catalogue.headphones);
}

void ApplyRememberedHeadphones(EndpointCatalogue& catalogue,
                               const std::optional<std::string>& endpointId) {
    if (!endpointId || endpointId->empty()) return;
    for (std::size_t i = 1; i < catalogue.renderList.size(); ++i) {
        const AudioEndpoint& entry = catalogue.renderList[i];
        if (entry.idUtf8 == *endpointId && !IsVirtualCable(entry)) {
            catalogue.headphones = static_cast<int>(i);
            return;
        }
    }
}

bool SaveMonitorEndpoint(const EndpointCatalogue& catalogue) {
    // A pending id takes precedence because the selection is -1 while it waits; this keeps the
    // awaited device in the file.
    if (!catalogue.pendingHeadphonesId.empty()) {
        return WriteMonitorEndpointFile(catalogue.pendingHeadphonesId);
    }
    if (const AudioEndpoint* entry = RealEntry(catalogue.renderList, catalogue.headphones)) {
        return WriteMonitorEndpointFile(entry->idUtf8);
    }
    return false;
}

void DeclineHeadphonesSuggestion(EndpointCatalogue& catalogue) {
    SaveMonitorEndpoint(catalogue);
    // lastDefaultOutputId already holds the declined device, so it is offered again only after the
    // default output changes once more.
    catalogue.suggestedHeadphonesId.clear();
}

} // namespace zuvio
