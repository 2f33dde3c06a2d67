// The numeric-pad controller of the DJ page: digits choose the active deck's effect row
// (0 is row 10; a double tap of 1 is row 11; 1 held with 2 is row 12), "+" and "-" step its
// level, Enter switches the deck, Num Lock gives the pad back to the soundboard keys.

#include "app/dj/dj_decks.h"

#include <cstdio>

namespace zuvio {

namespace {

bool IsDigit(uint32_t vk) {
    return vk >= kVkNumpad0 && vk <= kVkNumpad9;
}

// The keys the DJ takes while numeric-pad mode is on.
bool IsPadKey(uint32_t vk) {
    return IsDigit(vk) || vk == kVkMultiply || vk == kVkAdd || vk == kVkSubtract ||
           vk == kVkDecimal || vk == kVkDivide || vk == kVkNumLock || vk == kVkNumpadEnter;
}

int RepeatIndex(uint32_t vk) {
    return vk == kVkAdd ? 0 : vk == kVkSubtract ? 1 : -1;
}

} // namespace

void DjDecks::clearPadHolds() {
    hold1_ = hold2_ = false;
    keyTap_ = clickTap_ = 0;
}

// UI thread
bool DjDecks::djNumpadKey(uint32_t vk, bool down, uint64_t now) {
    if (!down) {
        if (const int r = RepeatIndex(vk); r >= 0) repeatDeadline_[r] = 0;
        if (vk == kVkNumpad1) hold1_ = false;
        if (vk == kVkNumpad2) hold2_ = false;
    }
    if (!shown_ || !IsPadKey(vk)) return false;
    if (!numpadMode_ && vk != kVkNumLock && vk != kVkNumpadEnter) return false;
    if (!down) return true;
    djPadAction(vk, false, now);
    if (numpadMode_) {
        if (const int r = RepeatIndex(vk); r >= 0) repeatDeadline_[r] = now + kPadRepeatDelayMs;
        if (vk == kVkNumpad1) hold1_ = true;
        if (vk == kVkNumpad2) hold2_ = true;
    }
    return true;
}

// UI thread
void DjDecks::djPadAction(uint32_t vk, bool fromClick, uint64_t now) {
    if (vk == kVkNumLock) {
        numpadMode_ = !numpadMode_;
        clearPadHolds();
        return;
    }
    if (!numpadMode_) return;
    if (!IsDigit(vk)) {
        keyTap_ = clickTap_ = 0;
        if (vk == kVkAdd || vk == kVkSubtract)
            adjustSelectedEffect(vk);
        else if (vk == kVkNumpadEnter)
            activeDeck_ = 1 - activeDeck_;
        return;
    }
    uint64_t& tap = fromClick ? clickTap_ : keyTap_;
    const uint64_t window = fromClick ? kClickTapWindowMs : kKeyTapWindowMs;
    const bool closeToLast = tap != 0 && now >= tap && now - tap <= window;
    const int digit = int(vk - kVkNumpad0);
    int e = digit == 0 ? 10 : digit;
    if (digit == 1) {
        if (closeToLast) e = 11;
        if (!fromClick && hold2_) e = 12;
        tap = e == 1 ? now : 0;
    } else if (digit == 2) {
        if (fromClick ? closeToLast : hold1_) e = 12;
        tap = 0;
    } else {
        tap = 0;
    }
    SelectRow(activeDeck_, e - 1);
}

// UI thread, every frame
void DjDecks::repeatHeldPads(uint64_t now, bool keyboardOn) {
    for (uint32_t vk : {kVkAdd, kVkSubtract}) {
        uint64_t& deadline = repeatDeadline_[RepeatIndex(vk)];
        if (deadline == 0 || now < deadline) continue;
        if (shown_ && numpadMode_ && keyboardOn) adjustSelectedEffect(vk);
        deadline = now + kPadRepeatEveryMs;
    }
}

DjPadFace DjDecks::padFace(uint32_t vk) const {
    DjPadFace f;
    if (!IsPadKey(vk)) return f;
    if (!numpadMode_ && vk != kVkNumLock && vk != kVkNumpadEnter) return f;
    f.isPad = true;
    f.enabled = numpadMode_ && vk != kVkDecimal;
    // One assignment of the caption at the end: GCC 12 at -O3 misreads several short string
    // assignments in one function as overlapping copies (-Wrestrict).
    char text[16] = ".";
    if (IsDigit(vk)) {
        const int digit = int(vk - kVkNumpad0);
        const int e = digit == 0 ? 10 : digit;
        std::snprintf(text, sizeof text, "FX %d", e);
        const int row = SelectedRow(activeDeck_);
        // Rows 11 and 12 have no digit of their own: pads 1 and 2 show them as selected.
        f.highlighted = row == e - 1 || (digit == 1 && row == 10) || (digit == 2 && row == 11);
        if (digit == 1) f.tooltip = "Bấm 1 hai lần để chọn FX 11. Giữ 1 rồi bấm 2 để chọn FX 12.";
        if (digit == 2) f.tooltip = "Giữ 1 rồi bấm 2 để chọn FX 12.";
    } else {
        const char* caption = vk == kVkAdd        ? "+10%"
                              : vk == kVkSubtract ? "-10%"
                              : vk == kVkMultiply ? "*"
                              : vk == kVkDivide   ? "/"
                                                  : ".";
        if (vk == kVkNumLock) {
            caption = numpadMode_ ? "DJ" : "Nhạc";
            f.tooltip = "Đổi giữa điều khiển DJ và các phím phát nhạc";
            f.enabled = true;
        } else if (vk == kVkNumpadEnter) {
            caption = activeDeck_ == kDeckA ? "Deck A" : "Deck B";
            f.tooltip = "Đổi deck đang điều khiển";
        }
        std::snprintf(text, sizeof text, "%s", caption);
    }
    f.caption = text;
    return f;
}

} // namespace zuvio
