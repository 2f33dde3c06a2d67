// The setup tool's hardware-id rule over multi-strings as SetupAPI returns them.
#include <gtest/gtest.h>

#include <string>

#include "setup/hardware_id.h"

namespace zuvio {
namespace {

TEST(HardwareId, MultiStringScanTable) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::u16string list; // as stored, terminators included
        bool found;
    };
    const Case cases[] = {
        {"only id", u"VBAudioVACWDM\0\0"s, true},
        {"second of three", u"ROOT\\MEDIA\0VBAudioVACWDM\0PCI\\VEN_1\0\0"s, true},
        {"last string", u"ROOT\\MEDIA\0VBAudioVACWDM\0\0"s, true},
        {"lower case", u"vbaudiovacwdm\0\0"s, true},
        {"mixed case", u"VbAuDiOvAcWdM\0\0"s, true},
        {"prefix of the id", u"VBAudioVAC\0\0"s, false},
        {"id with a suffix", u"VBAudioVACWDM2\0\0"s, false},
        {"id inside a longer id", u"ROOT\\VBAudioVACWDM\0\0"s, false},
        {"id split over two strings", u"VBAudio\0VACWDM\0\0"s, false},
        {"empty list", u"\0\0"s, false},
        {"nothing at all", u""s, false},
        {"after the list's end", u"ROOT\\MEDIA\0\0VBAudioVACWDM\0\0"s, false},
        {"missing final terminators", u"ROOT\\MEDIA\0VBAudioVACWDM"s, true},
        {"non-ASCII letters are not folded", u"VBAudioVACWD\u041C\0\0"s, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HardwareIdListContains(c.list.data(), c.list.size(), kVbCableHardwareId), c.found)
            << c.name;
    }
}

TEST(HardwareId, TheLengthBoundsTheScanAndAnEmptyIdMatchesNothing) {
    const std::u16string list = std::u16string(u"ROOT\\MEDIA\0VBAudioVACWDM\0\0", 27);
    // Cut before the VB-CABLE id: only the first string is seen.
    EXPECT_FALSE(HardwareIdListContains(list.data(), 11, kVbCableHardwareId));
    // Cut inside it: a partial id is no match.
    EXPECT_FALSE(HardwareIdListContains(list.data(), 16, kVbCableHardwareId));
    EXPECT_FALSE(HardwareIdListContains(nullptr, 10, kVbCableHardwareId));
    EXPECT_FALSE(HardwareIdListContains(list.data(), list.size(), u""));
}

} // namespace
} // namespace zuvio
