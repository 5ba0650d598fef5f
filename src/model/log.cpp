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

void WriteLogDisplay(ServerState& state, std::string_view text, bool alert) {
    const LocalTime now = state.clock.Now();
    std::string entry = "[" + DateText(now) + " " + ShortTimeText(now) + "] " + std::string(text);
    state.window.txt_Log += entry;
    state.window.txt_Log += "\r\n";
    if (alert) state.window.tabColours[1] = kTabAlertColour;
    state.window.logListeners.Notify(entry);
}

void ClearLogText(ServerState& state) {
    state.window.txt_Log.clear();
    state.window.clearListeners.Notify();
}

}  // namespace ircd
