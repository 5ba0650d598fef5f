/*
 * Answers the server information commands with numeric lines: clock, traffic figures, version,
 * links, a list of hidden commands and a banner. The handlers join complete lines into strings and
 * hand them to SendToSlot, in a single write except for the hidden commands, which take two. Fixed
 * texts sit in arrays that InfoLines turns into 371 lines, while the time and status replies are
 * put together from the state at the moment of the request.
 */
#include "commands/server_info.h"

#include <array>
#include <string>

#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// Macros rather than constants, because neighbouring string literals join into one only at compile
// time. The same code switches the style on and off again, so it stands on both sides of a word.
#define BOLD "\x02"
#define UNDERLINE "\x1f"
// The code must stay a literal of its own: a hex escape takes in every hex digit that follows, so
// "\x037" would be one escape instead of the colour code and a 7. The same holds for BOLD before
// "CHGHOST", whose C is a hex digit.
#define COLOUR "\x03"

// One 371 line per text, each text after " :".
std::string InfoLines(const ServerState& state, Slot slot, const auto& texts) {
    std::string lines;
    for (const char* text : texts) lines += Numeric(state, slot, "371", " :" + std::string(text));
    return lines;
}

// The size counts texts, not source rows, since literals without a comma between them form one
// text. It must equal the number of texts: a larger size would leave null pointers at the end,
// from which InfoLines cannot build a string.
const std::array<const char*, 18> kMiscFirst{
    "Misc Information list on hidden commands:",
    "    /" BOLD "STATUS" BOLD,
    "    - Shows you info on data processing",
    "    /" BOLD "USERS" BOLD,
    "    - Lists all locally connected users",
    "    /" BOLD "USER" BOLD " [" UNDERLINE "Nick" UNDERLINE "]",
    "    - Will give you allot of information on your self and",
    "      if '[Nick]' field is used it will give you allot of",
    "      info on that user, but that part is limited to IRC Ops",
    "    /" BOLD "SETHOST" BOLD " <" UNDERLINE "NewHost" UNDERLINE ">",
    "    - Sets your host to the '<NewHost>' value, IRC Ops ONLY",
    "    /" BOLD "SETIDENT" BOLD " <" UNDERLINE "NewIdent" UNDERLINE ">",
    "    - Sets your ident to the '<NewIdent>' value, IRC Ops ONLY",
    "    /" BOLD "SETNAME" BOLD " <" UNDERLINE "NewName" UNDERLINE ">",
    "    - Sets your real name to the '<NewName>' value, IRC Ops ONLY",
    "    /" BOLD "CHGHOST" BOLD " <" UNDERLINE "Nick" UNDERLINE "> <" UNDERLINE "NewHost" UNDERLINE
    ">",
    "    - Changes '<Nick>'s host to '<NewHost>' value, IRC Ops ONLY",
    "    /" BOLD "CHGIDENT" BOLD " <" UNDERLINE "Nick" UNDERLINE "> <" UNDERLINE
    "NewIdent" UNDERLINE ">",
};

// Continues in the middle of an entry: its first text explains the CHGIDENT heading that closes
// kMiscFirst, so the two arrays have to be sent in this order.
const std::array<const char*, 9> kMiscSecond{
    "    - Changes '<Nick>'s ident to '<NewIdent>' value, IRC Ops ONLY",
    "    /" BOLD "CHGNAME" BOLD " <" UNDERLINE "Nick" UNDERLINE "> <" UNDERLINE "NewName" UNDERLINE
    ">",
    "    - Changes '<Nick>'s real name to '<NewName>' value, IRC Ops ONLY",
    "    /" BOLD "SAJOIN" BOLD " <" UNDERLINE "Nick" UNDERLINE "> <" UNDERLINE "Channel" UNDERLINE
    ">",
    "    - This command has been disabled to provent abuse",
    "    /" BOLD "SAPART" BOLD " <" UNDERLINE "Nick" UNDERLINE "> <" UNDERLINE "Channel" UNDERLINE
    ">",
    "    - This command has been disabled to provent abuse",
    "    /" BOLD "4 Char Command" BOLD " <-- Figure it out, Hint: A Product Icon.",
    "    - It's an " UNDERLINE "easter egg" UNDERLINE
    " that displays some ASCII Art about Wrenhollow",
};

// The banner in colour 7; rows 3 to 7 carry the figure in colour 12, rows 6 and 7 the mark in
// colour 9 before it.
const std::array<const char*, 7> kLogo{
    COLOUR "7#   # ####  ##### #   # #   #  ###  #     #      ###  #   #",
    COLOUR "7#   # #   # #     ##  # #   # #   # #     #     #   # #   #",
    COLOUR "7#   # #   # #     ##  # #   # #   # #     #     #   # #   #      " COLOUR "12  !",
    COLOUR "7# # # ####  ####  # # # ##### #   # #     #     #   # # # #      " COLOUR "12 !!!",
    COLOUR "7# # # # #   #     #  ## #   # #   # #     #     #   # # # #      " COLOUR "12!!!!!",
    COLOUR "7## ## #  #  #     #  ## #   # #   # #     #     #   # ## ##  " COLOUR "9##  " COLOUR
           "12 !!!",
    COLOUR "7#   # #   # ##### #   # #   #  ###  ##### #####  ###  #   #  " COLOUR "9##  " COLOUR
           "12 !*!",
};

#undef BOLD
#undef UNDERLINE
#undef COLOUR

}  // namespace

void HandleTime(ServerState& state, Slot slot) {
    // Time and date come from two readings of the clock, as do the Unix time and its raw figure.
    const std::string time = LongTimeText(state.clock.Now());
    const std::string date = LongDateText(state.clock.Now());
    const std::string unix_text =
        FormatUnixTime(static_cast<std::int32_t>(GetUnixTime(state.clock)));
    // Printed without the cast to 32 bits that the formatted text above goes through.
    const std::string raw = Decimal(GetUnixTime(state.clock));
    SendToSlot(state, slot,
               Numeric(state, slot, "391", " :Local Server Time and Date: " + time + "   " + date) +
                   Numeric(state, slot, "391", " :Unix Time:  " + unix_text + " - RAW: " + raw));
}

void HandleStatus(ServerState& state, Slot slot) {
    const auto& n = state.counters;
    // Wraps a text as a 371 line for this slot; the closing 374 is the one line of the report
    // built without it.
    const auto line = [&](const std::string& text) {
        return Numeric(state, slot, "371", " :" + text);
    };
    std::string lines = line("STATUS Report of " + state.identity.ServerName);
    lines += line(" ");
    // The figures follow the order in the label: 2048 bytes sent and 512 received print as
    // "2048,512".
    lines += line("Bytes Sent,Receive: " + Decimal(n.BytesSent) + "," + Decimal(n.BytesReceived));
    lines += line("Times Sent,Receive: " + Decimal(n.LinesSent) + "," + Decimal(n.LinesReceived));
    // The uptime is already held as text, and STATS U prints the same field.
    lines += line("Server Up:          " + state.status().lbl_UT);
    lines += line("Connect Count:      " + Decimal(n.ConnectCount));
    lines += line("Conn Acc,Ref,Kill:  " + Decimal(n.ConnAccepted) + "," + Decimal(n.ConnRefused) +
                  "," + Decimal(n.ConnKilled));
    lines += line(" ");
    lines += Numeric(state, slot, "374", " :End of /STATUS report");
    // All figures were read while the text was built, so the report does not include its own bytes
    // and lines.
    SendToSlot(state, slot, lines);
}

void HandleInfo(ServerState& state, Slot slot) {
    const auto& id = state.identity;
    // Version "1.0", tag "x" and server "irc.test" give " IRC 1.0(x) irc.test :Open Source".
    std::string lines = Numeric(
        state, slot, "351",
        " IRC " + id.Version + "(" + id.ReleaseTag + ") " + id.ServerName + " :Open Source");
    lines += Numeric(state, slot, "371", " :Extended with care by the Tarnhold contributors");
    // These 18 lines carry no text after the colon; they only put empty rows before the closing
    // 374.
    for (int i = 0; i < 18; ++i) lines += Numeric(state, slot, "371", " :");
    lines += Numeric(state, slot, "374", " :");
    SendToSlot(state, slot, lines);
}

void HandleLinks(ServerState& state, Slot slot, std::string_view /*unused*/) {
    // The reply is one 364 row in which the server stands as its own link, hence the name twice
    // and the hop count 0. The command's parameter is ignored, so a mask does not narrow the
    // answer.
    const std::string& server = state.identity.ServerName;
    SendToSlot(state, slot,
               Numeric(state, slot, "364",
                       " " + server + " " + server + " :0 " + state.config.ServerDescription) +
                   Numeric(state, slot, "365", " * :End of /LINKS list."));
}

void HandleMisc(ServerState& state, Slot slot) {
    // This first write has no end line; the 374 comes with the second, so that both writes read as
    // one list.
    SendToSlot(state, slot, InfoLines(state, slot, kMiscFirst));
    SendToSlot(
        state, slot,
        InfoLines(state, slot, kMiscSecond) + Numeric(state, slot, "374", " :End of /MISC info"));
}

void HandleLogo(ServerState& state, Slot slot) {
    // The 371 with a single blank sets the figure apart from the closing line.
    SendToSlot(
        state, slot,
        InfoLines(state, slot, kLogo) + Numeric(state, slot, "371", " : ") +
            Numeric(state, slot, "374", " :End of /LOGO ASCII Art of Wrenhollow [Easter Egg]"));
}

}  // namespace ircd
