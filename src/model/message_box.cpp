/*
 * Passes a message box to the registered listeners or, when there are none, flattens its text and
 * writes it through WriteLogDisplay.
 */
#include "model/message_box.h"

#include <string>

#include "model/log.h"

namespace ircd {

void ShowMessageBox(ServerState& state, std::string_view title, std::string_view text,
                    BoxIcon icon) {
    if (!state.window.messageBoxListeners.empty()) {
        // Listeners get the icon as its position in BoxIcon, 0 for Critical, so reordering the
        // enumerators changes what they receive.
        state.window.messageBoxListeners.Notify(std::string(title), std::string(text),
                                                static_cast<int>(icon));
        return;
    }
    std::string flat;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair gives one blank, not two: "a\r\nb" becomes "a b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            flat += ' ';
        } else {
            flat += text[i];
        }
    }
    WriteLogDisplay(state, std::string(title) + ": " + flat, true);
}

}  // namespace ircd
