// Property sets and ids the glue routes that mingw-w64's ksmedia.h does not
// declare (Windows 8 and later sets).
#pragma once

#include "driver/windows/kernel_headers.h"

#include "driver/filter_properties.h"

namespace zuvio::win {

// Where each value was checked:
// - Jack: the same GUID that mingw-w64's devicetopology.h ships as
//   IID_IKsJackDescription (the WDK's ksmedia.h gives KSPROPSETID_Jack that value).
// - AudioEngine, AudioLoopback: the STATIC_KSPROPSETID_* definitions printed on
//   their pages of the Windows driver documentation (learn.microsoft.com,
//   "KSPROPSETID_AudioEngine", "KSPROPSETID_AudioLoopback").
// - AudioPosture, AudioModule, AudioEffectsDiscovery: as the same documentation
//   prints them on the sets' pages.
// - AudioResourceManagement: not found in mingw-w64's headers nor in the
//   documentation pages at hand (they give only the id enumeration); the value
//   is the one we have and the only one not confirmed. A wrong value only
//   leaves the resource-group property unanswered (the set is optional).
inline constexpr GUID kPropsetJack = {
    0x4509F757, 0x2D46, 0x4637, {0x8E, 0x62, 0xCE, 0x7D, 0xB9, 0x44, 0xF5, 0x7B}};
inline constexpr GUID kPropsetAudioEngine = {
    0x3A2F82DC, 0x886F, 0x4BAA, {0x9E, 0xB4, 0x08, 0x2B, 0x90, 0x25, 0xC5, 0x36}};
inline constexpr GUID kPropsetAudioLoopback = {
    0xB3648BC8, 0x5B91, 0x468A, {0xB9, 0x4D, 0xF4, 0x64, 0x12, 0x50, 0x91, 0x7C}};
inline constexpr GUID kPropsetAudioResourceManagement = {
    0x0D2C5F41, 0x45E4, 0x4DE2, {0x87, 0x05, 0x1C, 0x93, 0xC1, 0xD3, 0x6B, 0x54}};
inline constexpr GUID kPropsetAudioPosture = {
    0xA3FB7B0D, 0x474E, 0x4F51, {0xA3, 0x79, 0x51, 0x28, 0x2D, 0xD4, 0xFA, 0x8F}};
inline constexpr GUID kPropsetAudioModule = {
    0xC034FDB0, 0xFF75, 0x47C8, {0xAA, 0x3C, 0xEE, 0x46, 0x71, 0x6B, 0x50, 0xC6}};
inline constexpr GUID kPropsetAudioEffectsDiscovery = {
    0x0B217A72, 0x16B8, 0x4A4D, {0xBD, 0xED, 0xF9, 0xD6, 0xBB, 0xED, 0xCD, 0x8F}};

// Property ids within those sets.
constexpr ULONG kJackDescription = 1;
constexpr ULONG kJackDescription2 = 2;
constexpr ULONG kPostureOrientation = 1;
constexpr ULONG kResourceGroup = 0;
constexpr ULONG kModuleDescriptors = 1;
constexpr ULONG kModuleCommand = 2;
constexpr ULONG kModuleNotificationDeviceId = 3;
constexpr ULONG kEffectsList = 1;
constexpr ULONG kEngineLfxEnable = 0;
constexpr ULONG kEngineGfxEnable = 1;
constexpr ULONG kEngineMixFormat = 2;
constexpr ULONG kEngineDeviceFormat = 4;
constexpr ULONG kEngineSupportedDeviceFormats = 5;
constexpr ULONG kEngineDescriptor = 6;
constexpr ULONG kEngineBufferSizeRange = 7;
constexpr ULONG kEngineLoopbackProtection = 8;
constexpr ULONG kEngineVolumeLevel = 9;
constexpr ULONG kLoopbackTapPointCaps = 0; // KSPROPERTY_AUDIOLOOPBACK_TAPPOINT_CAPS

// (set, id) -> the core's property; false for anything else.
bool LookupFilterProperty(const GUID& set, ULONG id, FilterProperty* property);

} // namespace zuvio::win
