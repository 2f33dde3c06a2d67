#pragma once
// KeyActions of the program: key presses drive the slot operations, the slot set and the
// engine's hear-music flag. UI thread only.

#include "app/soundboard/key_dispatch.h"

namespace zuvio {

class AudioEngine;
class SlotSet;
class SlotOperations;

class SlotKeyActions final : public KeyActions {
  public:
    // Any pointer may be null (no engine yet): the actions then do nothing.
    SlotKeyActions(SlotOperations* operations, SlotSet* slots, AudioEngine* engine)
        : operations_(operations), slots_(slots), engine_(engine) {}

    bool EngineUp() const override;
    bool HoldsSound(int slot) const override;
    void PlayKey(int slot, bool markDirty) override;
    void StepVolume(float delta) override;
    void ToggleEffect(int row) override;
    void ApplyAutoStop(bool on) override;
    void ApplyHearMusic(bool on) override;
    void StopAll() override;

  private:
    SlotOperations* operations_;
    SlotSet* slots_;
    AudioEngine* engine_;
};

} // namespace zuvio
