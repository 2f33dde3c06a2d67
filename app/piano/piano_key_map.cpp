/*
 * Maps the 75 computer keys to default notes, board places and hands, and turns key codes into
 * names. It also turns EOP scan codes into virtual keys. Rows of PianoKeyMap are the index shared
 * by every other function here and by the page state's per-key arrays.
 */
#include "app/piano/piano_key_map.h"

namespace zuvio {

const std::array<PianoKey, kPianoKeyCount>& PianoKeyMap() {
    // Built once on the first call as a function-local static. Several keys share a default note
    // (the "1" and "I" keys both give 72), so a search by note takes the earliest row.
    static const std::array<PianoKey, kPianoKeyCount> map = {{
        // Number row, right hand.
        {0x31, "1", 72, 0, 0, 1},
        {0x32, "2", 74, 0, 1, 1},
        {0x33, "3", 76, 0, 2, 1},
        {0x34, "4", 77, 0, 3, 1},
        {0x35, "5", 79, 0, 4, 1},
        {0x36, "6", 81, 0, 5, 1},
        {0x37, "7", 83, 0, 6, 1},
        {0x38, "8", 84, 0, 7, 1},
        {0x39, "9", 86, 0, 8, 1},
        {0x30, "0", 88, 0, 9, 1},
        {0xBD, "-", 89, 0, 10, 1},
        {0xBB, "=", 91, 0, 11, 1},
        // Q row, right hand.
        {'Q', "Q", 60, 1, 0, 1},
        {'W', "W", 62, 1, 1, 1},
        {'E', "E", 64, 1, 2, 1},
        {'R', "R", 65, 1, 3, 1},
        {'T', "T", 67, 1, 4, 1},
        {'Y', "Y", 69, 1, 5, 1},
        {'U', "U", 71, 1, 6, 1},
        {'I', "I", 72, 1, 7, 1},
        {'O', "O", 74, 1, 8, 1},
        {'P', "P", 76, 1, 9, 1},
        {0xDB, "[", 77, 1, 10, 1},
        {0xDD, "]", 79, 1, 11, 1},
        // A row, left hand.
        {'A', "A", 48, 2, 0, 0},
        {'S', "S", 50, 2, 1, 0},
        {'D', "D", 52, 2, 2, 0},
        {'F', "F", 53, 2, 3, 0},
        {'G', "G", 55, 2, 4, 0},
        {'H', "H", 57, 2, 5, 0},
        {'J', "J", 59, 2, 6, 0},
        {'K', "K", 60, 2, 7, 0},
        {'L', "L", 62, 2, 8, 0},
        {0xBA, ";", 64, 2, 9, 0},
        {0xDE, "'", 65, 2, 10, 0},
        {0xDC, "\\", 66, 2, 11, 0},
        // Z row, left hand.
        {'Z', "Z", 36, 3, 0, 0},
        {'X', "X", 38, 3, 1, 0},
        {'C', "C", 40, 3, 2, 0},
        {'V', "V", 41, 3, 3, 0},
        {'B', "B", 43, 3, 4, 0},
        {'N', "N", 45, 3, 5, 0},
        {'M', "M", 47, 3, 6, 0},
        {0xBC, ",", 48, 3, 7, 0},
        {0xBE, ".", 50, 3, 8, 0},
        {0xBF, "/", 52, 3, 9, 0},
        {0xA0, "LShift", 53, 3, 10, 0},
        {0xA1, "RShift", 55, 3, 11, 0},
        // Navigation block.
        {0x2D, "Ins", 89, 0, 0, 0},
        {0x24, "Home", 91, 0, 1, 0},
        {0x21, "PgUp", 93, 0, 2, 0},
        {0x2E, "Del", 84, 1, 0, 0},
        {0x23, "End", 86, 1, 1, 0},
        {0x22, "PgDn", 88, 1, 2, 0},
        {0x26, "Up", 53, 3, 1, 0},
        {0x25, "Left", 48, 4, 0, 0},
        {0x28, "Down", 50, 4, 1, 0},
        {0x27, "Right", 52, 4, 2, 0},
        // Numeric pad.
        {0x6F, "/", 79, 0, 1, 0},
        {0x6A, "*", 81, 0, 2, 0},
        {0x6D, "-", 83, 0, 3, 0},
        {0x67, "7", 71, 1, 0, 0},
        {0x68, "8", 72, 1, 1, 0},
        {0x69, "9", 74, 1, 2, 0},
        {0x6B, "+", 76, 1, 3, 0},
        {0x64, "4", 65, 2, 0, 0},
        {0x65, "5", 67, 2, 1, 0},
        {0x66, "6", 69, 2, 2, 0},
        {0x61, "1", 60, 3, 0, 0},
        {0x62, "2", 62, 3, 1, 0},
        {0x63, "3", 64, 3, 2, 0},
        {0x60, "0", 55, 4, 0, 0},
        {0x6E, ".", 57, 4, 2, 0},
        {kPianoNumpadEnterVk, "Enter", 59, 3, 3, 0},
        {0x90, "Num", 77, 0, 0, 0},
    }};
    // The row order follows the header's constants: numeric-pad Enter is row 73 and Num Lock is
    // row 74.
    return map;
}

int FindPianoKey(int vk) {
    const auto& map = PianoKeyMap();
    // A linear scan that returns the first match; vk is a byte, so codes above 255 never match.
    for (int j = 0; j < kPianoKeyCount; ++j)
        if (map[j].vk == vk) return j;
    return -1;
}

std::string PianoKeyName(int row) {
    // Rows outside the map give an empty name instead of reading past the array.
    if (row < 0 || row >= kPianoKeyCount) return {};
    const PianoKey& key = PianoKeyMap()[row];
    // The range 0x60..0x6F plus the numeric-pad Enter code gets the prefix: vk 0x67 becomes "Num
    // 7". Num Lock (0x90) keeps its plain label "Num".
    const bool numpad = (key.vk >= 0x60 && key.vk <= 0x6F) || key.vk == kPianoNumpadEnterVk;
    return numpad ? std::string("Num ") + key.label : std::string(key.label);
}

std::string PianoNoteName(int note) {
    static const char* const names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    // Negative notes give an empty name; octave -1 starts at note 0.
    if (note < 0) return {};
    // Note 60 gives names[0] and octave 60/12-1, so "C4"; note 21 gives names[9] and octave 0, so
    // "A0".
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

int scanCodeToVirtualKey(int code) {
    // These codes are checked before the table and yield the map's numeric-pad keys, for example
    // 71 returns 0x67, the row labelled 7 at note 71.
    switch (code) {
    case 55:
        return 0x6A;
    case 69:
        return 0x90;
    case 74:
        return 0x6D;
    case 78:
        return 0x6B;
    case 156:
        // Code 156 has bit 7 set and would otherwise reach the extended branch as 0x1C and give
        // 0x0D; here it gives the numeric-pad Enter code of the map.
        return kPianoNumpadEnterVk;
    case 181:
        return 0x6F;
    case 71:
        return 0x67;
    case 72:
        return 0x68;
    case 73:
        return 0x69;
    case 75:
        return 0x64;
    case 76:
        return 0x65;
    case 77:
        return 0x66;
    case 79:
        return 0x61;
    case 80:
        return 0x62;
    case 81:
        return 0x63;
    case 82:
        return 0x60;
    case 83:
        return 0x6E;
    default:
        break;
    }
    // Scan code set 1 to virtual keys, as the system's keyboard map gives them for a US layout.
    static const std::uint8_t base[0x59] = {
        0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08,
        0x09, 'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0xA2,
        'A',  'S',  'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0xA0, 0xDC, 'Z',
        'X',  'C',  'V',  'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0xA1, 0x6A, 0xA4, 0x20, 0x14, 0x70,
        0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D,
        0x25, 0x0C, 0x27, 0x6B, 0x23, 0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B};
    // Only one byte is meaningful: bit 7 is the extended flag and bits 0..6 give the key.
    if (code < 0 || code > 255) return 0;
    // Plain codes from 0x59 up have no table entry and give 0, meaning no key.
    if ((code & 0x80) == 0) return code < 0x59 ? base[code] : 0;
    // Extended codes are matched on their low seven bits; any other extended code gives 0.
    switch (code & 0x7F) { // extended keys
    case 0x1C:
        return 0x0D;
    case 0x1D:
        return 0xA3;
    case 0x35:
        return 0x6F;
    case 0x38:
        return 0xA5;
    case 0x47:
        return 0x24;
    case 0x48:
        return 0x26;
    case 0x49:
        return 0x21;
    case 0x4B:
        return 0x25;
    case 0x4D:
        return 0x27;
    case 0x4F:
        return 0x23;
    case 0x50:
        return 0x28;
    case 0x51:
        return 0x22;
    case 0x52:
        return 0x2D;
    case 0x53:
        return 0x2E;
    case 0x5B:
        return 0x5B;
    case 0x5C:
        return 0x5C;
    case 0x5D:
        return 0x5D;
    default:
        return 0;
    }
}

} // namespace zuvio
