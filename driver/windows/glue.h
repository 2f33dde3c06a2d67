// What the Windows glue files share: the miniport creation routines the
// adapter hands to PortCls, the PortCls filter descriptors built from the
// core's tables, and the one cable of the driver.
#pragma once

#include "driver/windows/kernel_headers.h"

#include "driver/endpoint_pairs.h"
#include "driver/filter_descriptors.h"
#include "driver/loopback_cable.h"

namespace zuvio {
struct FilterPropertyState;
class CableMiniport;
} // namespace zuvio

namespace zuvio::win {

// The driver's single cable, shared by every device (zeroed static storage).
LoopbackCable& TheCable();

// Built once at driver entry from the core's constant tables.
void BuildFilterDescriptors();
PCFILTER_DESCRIPTOR* FilterDescriptorOf(FilterId filter);

NTSTATUS CreateWaveMiniport(PUNKNOWN* miniport, const EndpointPair& pair);
NTSTATUS CreateTopologyMiniport(PUNKNOWN* miniport, const EndpointPair& pair);

// Property handlers named by the descriptors (wave_miniport.cpp, topology_miniport.cpp).
NTSTATUS NTAPI WaveFilterPropertyHandler(PPCPROPERTY_REQUEST request);
NTSTATUS NTAPI TopologyPropertyHandler(PPCPROPERTY_REQUEST request);

// Runs a filter property of the core for the filter that received it, after
// checking the request's pointers: a property set or id the core does not
// know is STATUS_NO_MATCH. `wave` answers the proposed format (wave filters).
NTSTATUS RunFilterProperty(FilterId filter, FilterPropertyState& state, PPCPROPERTY_REQUEST request,
                           CableMiniport* wave = nullptr);

inline const GUID* AsGuid(const GuidValue* value) {
    static_assert(sizeof(GuidValue) == sizeof(GUID));
    return reinterpret_cast<const GUID*>(value);
}

} // namespace zuvio::win
