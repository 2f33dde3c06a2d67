/*
 * Edits default.pa as plain text so that the marked cable block can be added and later removed
 * without changing the user's own bytes, and builds the pipewire-pulse drop-in. SplitLines keeps
 * each line's own end, so Join gives back the input exactly. AddPulseStartupBlock first runs
 * RemovePulseStartupBlock, so installing again replaces the block instead of stacking a second
 * one. Notes written inside the block record a created file and an added line end, and removal
 * reads them to undo both.
 */
#include "setup/startup_config.h"

namespace zuvio {

namespace {

// Notes inside the block about the file as it was before; uninstalling undoes them.
constexpr std::string_view kCreatedNote =
    "# zuvio-driver-setup created this file with the .include line above.";
constexpr std::string_view kLineEndNote =
    "# zuvio-driver-setup added the line end of the line above this block.";

struct Line {
    std::string_view text; // without its line end
    std::string_view end;  // "\n", "\r\n" or "" for a last line without one
};

// "a\r\nb" splits into {"a","\r\n"} and {"b",""}; empty text gives no lines, and a final "\n" adds
// no empty line after it.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back({text.substr(start), {}});
            break;
        }
        size_t stop = feed;
        // The stop > start test keeps an empty first line from indexing before the text.
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back({text.substr(start, stop - start), text.substr(stop, feed + 1 - stop)});
        start = feed + 1;
    }
    return lines;
}

std::string Join(const std::vector<Line>& lines, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        text += lines[i].text;
        text += lines[i].end;
    }
    return text;
}

} // namespace

ConfigEdit RemovePulseStartupBlock(const ConfigText& file) {
    if (!file) return {true, std::nullopt};
    const std::vector<Line> lines = SplitLines(*file);
    size_t begin = 0;
    // Markers match whole lines exactly, without their line end; only the first block found is
    // handled.
    while (begin < lines.size() && lines[begin].text != kStartupBlockBegin)
        ++begin;
    if (begin == lines.size()) return {true, file};
    size_t end = begin + 1;
    while (end < lines.size() && lines[end].text != kStartupBlockEnd)
        ++end;
    // A begin marker without its end is left as is, since there is no certain place to cut.
    if (end == lines.size()) return {false, file};

    bool created = false, addedLineEnd = false;
    for (size_t i = begin + 1; i < end; ++i) {
        created = created || lines[i].text == kCreatedNote;
        addedLineEnd = addedLineEnd || lines[i].text == kLineEndNote;
    }
    std::string before = Join(lines, 0, begin);
    const std::string after = Join(lines, end + 1, lines.size());
    // Only when the block sits right after that line: a user line in between keeps its end.
    if (addedLineEnd && after.empty() && begin > 0) {
        before.resize(before.size() - lines[begin - 1].end.size());
    }
    std::string text = before + after;
    // The file is deleted only when our include line is all that remains outside the block of a
    // file we created.
    if (created && begin == 1 && lines[0].text == kSystemDefaultPaInclude && after.empty()) {
        return {true, std::nullopt};
    }
    return {true, std::move(text)};
}

ConfigEdit AddPulseStartupBlock(const ConfigText& file, const std::vector<StartupModule>& modules) {
    ConfigEdit edit = RemovePulseStartupBlock(file);
    if (!edit.ok) return edit;

    std::string text;
    std::string eol = "\n"; // a copy: `text` grows below
    std::vector<std::string_view> notes;
    if (!edit.text) {
        text = std::string(kSystemDefaultPaInclude) + "\n";
        notes.push_back(kCreatedNote);
    } else {
        text = *edit.text;
        const std::vector<Line> lines = SplitLines(text);
        // Example: a first line ending in "\r\n" makes every block line end in "\r\n".
        if (!lines.empty() && !lines.front().end.empty()) eol = std::string(lines.front().end);
        // A file that existed but was empty gets neither an include line nor a note, so removal
        // leaves it empty again.
        if (!lines.empty() && lines.back().end.empty()) {
            text += eol;
            notes.push_back(kLineEndNote);
        }
    }
    auto line = [&](std::string_view content) {
        text += content;
        text += eol;
    };
    line(kStartupBlockBegin);
    for (std::string_view note : notes)
        line(note);
    // A line of ours that fails must never keep the sound server from starting.
    line(".nofail");
    for (const StartupModule& module : modules)
        line("load-module " + module.module + " " + module.argument);
    line(kStartupBlockEnd);
    return {true, std::move(text)};
}

std::string PipeWirePulseDropIn(const std::vector<StartupModule>& modules) {
    auto quote = [](std::string_view value) {
        std::string quoted = "\"";
        for (char ch : value) {
            // Example: module "m" with argument a="b" becomes "m a=\"b\"".
            if (ch == '"' || ch == '\\') quoted += '\\';
            quoted += ch;
        }
        return quoted + "\"";
    };
    std::string text = "# Zuvio virtual cable: written by zuvio-driver-setup --install, removed by "
                       "--uninstall.\n"
                       "# pipewire-pulse loads these modules whenever it starts.\n"
                       "pulse.cmd = [\n";
    for (const StartupModule& module : modules) {
        // Each module carries the nofail flag, like .nofail in default.pa.
        text +=
            "    { cmd = \"load-module\" args = " + quote(module.module + " " + module.argument) +
            " flags = [ \"nofail\" ] }\n";
    }
    text += "]\n";
    return text;
}

} // namespace zuvio
