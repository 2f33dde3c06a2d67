// The driver's installation information read back as Windows reads an INF
// (sections, "key = value" lines, %strings%): the endpoint names the program
// looks for, the hardware id, the service and its parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_settings.h"
#include "setup/hardware_id.h"

namespace zuvio {
namespace {

// Holds the parse of one INF file. Section names are stored lower-case and Lines lower-cases its
// argument, so section lookups ignore case. The strings map is filled only from [Strings] lines
// that contain '=', and its values are kept as written, without expansion.
struct Inf {
    // Section name (lower case) -> lines in order, comments and blanks dropped.
    std::map<std::string, std::vector<std::string>> sections;
    std::map<std::string, std::string> strings; // lower-case key -> value without quotes

    // %name% from [Strings]; %13% and other directory ids stay as written.
    std::string Expand(std::string text) const {
        // Walks %...% pairs from left to right. For example, with strings["foo"] = "Bar",
        // "%Foo%\\x" becomes "Bar\\x", while "%13%\\a.sys" keeps both percent signs. A lone '%'
        // with no closing one ends the scan and is left as it is.
        for (size_t start = 0; (start = text.find('%', start)) != std::string::npos;) {
            const size_t end = text.find('%', start + 1);
            if (end == std::string::npos) break;
            std::string key = Lower(text.substr(start + 1, end - start - 1));
            // Only a non-empty, all-digit key counts as a directory id. An empty key from "%%" is
            // looked up like a name.
            if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit)) {
                start = end + 1;
                continue;
            }
            const auto found = strings.find(key);
            // An unknown key becomes "<key>" rather than vanishing, so a missing string shows up
            // as text in a failed expectation.
            const std::string value = found != strings.end() ? found->second : "<" + key + ">";
            text.replace(start, end - start + 1, value);
            // Scanning resumes after the inserted value, so a '%' inside a replacement is never
            // expanded again.
            start += value.size();
        }
        return text;
    }
    std::vector<std::string> Lines(const std::string& section) const {
        const auto found = sections.find(Lower(section));
        return found != sections.end() ? found->second : std::vector<std::string>{};
    }
    static std::string Lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return s;
    }
};

// Also strips '\r', which std::getline leaves at the end of CRLF lines. A line made only of blanks
// gives "".
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Trims first, then removes one surrounding pair of quotes. A lone '"' and any inner quotes are
// kept.
std::string Unquote(std::string s) {
    s = Trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// A file that cannot be opened yields an Inf with no sections, which the fixture's SetUp asserts
// against. Lines that come before the first header go under the section "".
Inf ReadInf(const std::string& path) {
    Inf inf;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        // A ';' outside quotes starts a comment.
        bool quoted = false;
        // Each '"' toggles the quoted state, so a ';' inside a quoted value stays part of the
        // line.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == ';' && !quoted) {
                line.resize(i);
                break;
            }
        }
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Inf::Lower(line.substr(1, line.size() - 2));
            // Touching the map entry records a header even when its section turns out to have no
            // lines.
            inf.sections[section];
            continue;
        }
        inf.sections[section].push_back(line);
        const size_t eq = line.find('=');
        // Keys are trimmed and lower-cased. A later duplicate key overwrites the earlier one.
        if (section == "strings" && eq != std::string::npos) {
            inf.strings[Inf::Lower(Trim(line.substr(0, eq)))] = Unquote(line.substr(eq + 1));
        }
    }
    return inf;
}

// Splits on every comma, quoted or not, and trims and unquotes each field. "a,,b" gives three
// fields, but "a,b," gives two, because getline yields no empty field after a trailing comma.
// Empty text gives none.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, ','))
        fields.push_back(Unquote(field));
    return fields;
}

// "key = value" lines of a section, value expanded.
std::string ValueOf(const Inf& inf, const std::string& section, const std::string& key) {
    for (const std::string& line : inf.Lines(section)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos &&
            Inf::Lower(inf.Expand(Trim(line.substr(0, eq)))) == Inf::Lower(key)) {
            return inf.Expand(Trim(line.substr(eq + 1)));
        }
    }
    return {};
}

class InstallationInformation : public testing::Test {
  protected:
    void SetUp() override {
        inf_ = ReadInf(ZUVIO_SOURCE_DIR "/driver/ZuvioVirtualCable.inf");
        ASSERT_FALSE(inf_.sections.empty()) << "driver/ZuvioVirtualCable.inf not readable";
    }
    Inf inf_;
};

TEST_F(InstallationInformation, EndpointNamesAreTheOnesTheProgramLooksFor) {
    struct Case {
        const char* interfaceSection;
        const char* friendlyName;
    };
    const Case cases[] = {
        {"ZuvioCable.WaveSpeaker.AddReg", "Zuvio Virtual Cable Input"},
        {"ZuvioCable.TopologySpeaker.AddReg", "Zuvio Virtual Cable Input"},
        {"ZuvioCable.WaveMicIn.AddReg", "Zuvio Virtual Microphone"},
        {"ZuvioCable.TopologyMicIn.AddReg", "Zuvio Virtual Microphone"},
    };
    for (const Case& c : cases) {
        std::string name;
        // AddReg lines read "root, subkey, value name, flags, data". If several FriendlyName lines
        // appear, the last one wins.
        for (const std::string& line : inf_.Lines(c.interfaceSection)) {
            const auto f = Fields(inf_.Expand(line));
            if (f.size() >= 5 && f[0] == "HKR" && f[2] == "FriendlyName") name = f[4];
        }
        EXPECT_EQ(name, c.friendlyName) << c.interfaceSection;
    }
    // Every filter of the device has its interface, under the name the driver registers.
    std::vector<std::string> referenceStrings;
    for (const std::string& line : inf_.Lines("ZuvioCable.Install.NTamd64.Interfaces")) {
        // Uses the text after '='. On a line without '=', npos + 1 wraps to 0 and the whole line
        // is taken. Field 1 is the reference string compared against the filter names.
        const auto f = Fields(inf_.Expand(line.substr(line.find('=') + 1)));
        ASSERT_GE(f.size(), 2u);
        referenceStrings.push_back(Trim(f[1]));
    }
    for (const char* filter : {"WaveSpeaker", "TopologySpeaker", "WaveMicIn", "TopologyMicIn"}) {
        EXPECT_NE(std::find(referenceStrings.begin(), referenceStrings.end(), filter),
                  referenceStrings.end())
            << filter;
    }
}

TEST_F(InstallationInformation, HardwareIdIsTheCablesAndNotVbCables) {
    // The models section is the one the Manufacturer line names with its
    // decoration: 64-bit, Windows 10 from the build that runs drivers from the
    // driver store (the service binary is in %13%).
    const auto manufacturer = Fields(ValueOf(inf_, "Manufacturer", "Zuvio"));
    ASSERT_EQ(manufacturer.size(), 2u);
    EXPECT_EQ(Trim(manufacturer[1]), "NTamd64.10.0...16299");
    // The models section name is the section plus "." plus the decoration. For example, {"X",
    // "NTamd64.10.0...16299"} gives "X.NTamd64.10.0...16299".
    const std::string models = Trim(manufacturer[0]) + "." + Trim(manufacturer[1]);
    ASSERT_FALSE(inf_.Lines(models).empty()) << "no models section [" << models << "]";
    const auto model = Fields(ValueOf(inf_, models, "Zuvio Virtual Cable"));
    ASSERT_EQ(model.size(), 2u);
    const std::string id = Trim(model[1]);
    // As SetupAPI would hand it to the setup tool: a multi-string of one id.
    std::u16string list(id.begin(), id.end());
    // Two NULs end both the only id and the list itself. The size passed counts them, in char16_t
    // units.
    list.append(2, u'\0');
    EXPECT_TRUE(HardwareIdListContains(list.data(), list.size(), kZuvioCableHardwareId)) << id;
    EXPECT_FALSE(HardwareIdListContains(list.data(), list.size(), kVbCableHardwareId))
        << "the setup tool must not take our cable for VB-CABLE";
}

TEST_F(InstallationInformation, ServiceAndParametersWithTheirDefaults) {
    const auto service = Fields(ValueOf(inf_, "ZuvioCable.Install.NTamd64.Services", "AddService"));
    // The AddService value has three fields: the service name, flags and the install section.
    ASSERT_EQ(service.size(), 3u);
    EXPECT_EQ(Trim(service[0]), "ZuvioVirtualCable");
    EXPECT_EQ(ValueOf(inf_, "ZuvioCable.Service", "ServiceBinary"), "%13%\\ZuvioVirtualCable.sys");
    EXPECT_EQ(ValueOf(inf_, "ZuvioCable.Service", "ServiceType"), "1"); // kernel driver
    EXPECT_EQ(ValueOf(inf_, "ZuvioCable.Service", "AddReg"), "ZuvioCable.Parameters");

    const DriverSettings defaults;
    std::map<std::string, std::pair<std::string, std::string>> values; // name -> type, data
    for (const std::string& line : inf_.Lines("ZuvioCable.Parameters")) {
        const auto f = Fields(inf_.Expand(line));
        ASSERT_EQ(f.size(), 5u) << line;
        EXPECT_EQ(f[0], "HKR");
        EXPECT_EQ(f[1], "Parameters");
        // A repeated value name overwrites the earlier one, so the size check below counts
        // distinct names.
        values[f[2]] = {f[3], f[4]};
    }
    ASSERT_EQ(values.size(), 2u);
    // If a name is missing, operator[] inserts an empty pair and std::stoul throws, which gtest
    // reports as a failure of this test.
    EXPECT_EQ(values["DoNotCreateDataFiles"].first, "0x00010001"); // REG_DWORD
    EXPECT_EQ(std::stoul(values["DoNotCreateDataFiles"].second), defaults.doNotCreateDataFiles);
    EXPECT_EQ(values["DisableToneGenerator"].first, "0x00010001");
    EXPECT_EQ(std::stoul(values["DisableToneGenerator"].second), defaults.disableToneGenerator);
}

} // namespace
} // namespace zuvio
