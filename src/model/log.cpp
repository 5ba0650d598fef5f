#include "model/log.h"

#include <string>

#include "model/time_helpers.h"

namespace ircd {

bool WriteLogFile(ServerState& state, std::string_view text) {
    const LocalTime now = state.clock.Now();
    const std::string date = DateText(now);
    const std::string path = state.texts.Folder + "/" + std::string(kLogFileName);
    const std::string line = "[" + state.identity.Version + ": " + date + " - " + TimeText(now) +
                             "] " + std::string(text) + "\r\n";

    if (!state.files.Exists(path)) {
        if (!state.files.Append(path, "LOG STARTED " + date + "\r\n")) return false;
    }
    // A file that ends its last line properly only needs the new line appended; anything else
    // (an empty file, a file edited by hand) is rewritten as the whole-file form has it: its last
    // two characters replaced by a line end and the new line.
    const auto tail = state.files.ReadTail(path, 2);
    if (!tail) return false;
    if (*tail == "\r\n") return state.files.Append(path, line);

    auto content = state.files.ReadAll(path);
    if (!content) return false;
    std::string rewritten =
        content->size() < 2 ? std::string() : content->substr(0, content->size() - 2);
    rewritten += "\r\n";
    rewritten += line;
    return state.files.Replace(path, rewritten);
}

namespace {

// Where the next line starts after the one that starts at `from`: past its line break, which is
// CR LF, a lone CR or a lone LF, as the view splits lines. text.size() for a last line.
std::size_t NextLineStart(std::string_view text, std::size_t from) {
    const std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) return text.size();
    return end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
}

// Drops the oldest lines (as the view splits them: an entry may hold line breaks of its own)
// down to kLogDisplayTrimTo, the newest kept up to the bound; returns how many went.
std::size_t TrimLogDisplay(std::string& log) {
    if (log.size() <= kLogDisplayLimit) return 0;
    std::size_t cut = 0, lines = 0;
    while (log.size() - cut > kLogDisplayTrimTo) {
        const std::size_t next = NextLineStart(log, cut);
        if (next == log.size() && log.size() - cut <= kLogDisplayLimit) break;
        cut = next;
        ++lines;
    }
    log.erase(0, cut);
    // An entry far past the bound leaves its room behind; give it back.
    if (log.capacity() > 2 * kLogDisplayLimit) log.shrink_to_fit();
    return lines;
}

}  // namespace

void WriteLogDisplay(ServerState& state, std::string_view text, bool alert) {
    const LocalTime now = state.clock.Now();
    std::string entry = "[" + DateText(now) + " " + ShortTimeText(now) + "] " + std::string(text);
    state.window.txt_Log += entry;
    state.window.txt_Log += "\r\n";
    if (alert) state.window.tabColours[1] = kTabAlertColour;
    state.window.logListeners.Notify(entry);
    if (const std::size_t dropped = TrimLogDisplay(state.window.txt_Log); dropped > 0)
        state.window.logTrimListeners.Notify(dropped);
}

void ClearLogText(ServerState& state) {
    state.window.txt_Log.clear();
    state.window.clearListeners.Notify();
}

}  // namespace ircd
