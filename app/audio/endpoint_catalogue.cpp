/*
 * Helpers over endpoint lists whose index 0 stands for the default choice and whose real devices
 * start at index 1. BuildEndpointList makes such a list from a scan, the lookups turn ids into
 * indices and back, and the automatic choices pick a device or a virtual cable, returning 0 when
 * nothing fits.
 */
#include "app/audio/endpoint_catalogue.h"

#include "app/audio/endpoint_names.h"

namespace zuvio {

// Index 0 and any index past the end give null, so the default choice never yields a device.
const AudioEndpoint* RealEntry(const std::vector<AudioEndpoint>& list, int index) {
    if (index < 1 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

// An empty or unknown id gives 0, so a vanished device falls back to the default choice.
int FindEndpointById(const std::vector<AudioEndpoint>& list, const std::string& id) {
    if (id.empty()) return 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].id == id) return static_cast<int>(i);
    }
    return 0;
}

const AudioEndpoint* FindEntry(const std::vector<AudioEndpoint>& list, const std::string& id) {
    return RealEntry(list, FindEndpointById(list, id));
}

std::string IdAt(const std::vector<AudioEndpoint>& list, int index) {
    const AudioEndpoint* entry = RealEntry(list, index);
    return entry ? entry->id : std::string();
}

// Tries the default device first, then the first device of any kind, in both passes skipping
// virtual cables; 0 when every entry is a cable.
int AutomaticDeviceChoice(const std::vector<AudioEndpoint>& list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].isDefault && !IsVirtualCable(list[i])) return static_cast<int>(i);
    }
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (!IsVirtualCable(list[i])) return static_cast<int>(i);
    }
    return 0;
}

// A cable named "cable input (…" wins even when others come before it; otherwise the first cable
// found is used.
int AutomaticCableChoice(const std::vector<AudioEndpoint>& renderList) {
    int first = 0;
    for (std::size_t i = 1; i < renderList.size(); ++i) {
        if (!IsVirtualCable(renderList[i])) continue;
        if (LowerAscii(renderList[i].name).rfind("cable input (", 0) == 0) {
            return static_cast<int>(i);
        }
        if (first == 0) first = static_cast<int>(i);
    }
    return first;
}

std::vector<AudioEndpoint> BuildEndpointList(const std::vector<AudioEndpoint>& scanned,
                                             bool withPseudoEntry) {
    std::vector<AudioEndpoint> list;
    list.reserve(scanned.size() + 1);
    if (withPseudoEntry) {
        AudioEndpoint pseudo;
        pseudo.name = kDefaultEndpointName;
        list.push_back(pseudo);
    }
    for (const AudioEndpoint& endpoint : scanned) {
        // Entries with an empty id or one longer than kMaxEndpointIdBytes are dropped. Missing
        // idUtf8 and name values are filled from id and interfaceName.
        if (endpoint.id.empty() || endpoint.id.size() > kMaxEndpointIdBytes) continue;
        AudioEndpoint entry = endpoint;
        if (entry.idUtf8.empty()) entry.idUtf8 = entry.id;
        if (entry.name.empty()) entry.name = entry.interfaceName;
        list.push_back(std::move(entry));
    }
    return list;
}

const AudioEndpoint* SuggestedHeadphones(const EndpointCatalogue& catalogue) {
    if (catalogue.suggestedHeadphonesId.empty()) return nullptr;
    for (std::size_t i = 1; i < catalogue.renderList.size(); ++i) {
        // The suggestion is compared with idUtf8, not with id.
        if (catalogue.renderList[i].idUtf8 == catalogue.suggestedHeadphonesId) {
            return &catalogue.renderList[i];
        }
    }
    return nullptr;
}

} // namespace zuvio
