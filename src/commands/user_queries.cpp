/*
 * Answers questions about users with numerics sent to the asking slot. WHOIS resolves the nick to
 * a slot, sends one line for each fact that applies to that record and closes with 318; an unknown
 * nick gets the no-such-nick reply alone. A bare WHO walks the used slots, builds each 352 from
 * one connection record and closes with 315. Middle fields that may still be empty go through
 * FieldOrStar, so that the later parameters keep their positions.
 */
#include "commands/user_queries.h"

#include <string>

#include "channels/channel_replies.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// The IRC formatting byte for bold. It toggles, so the same byte stands before and after the bold
// word.
constexpr char kBold = '\x02';

// WHOIS's own titles; at levels 5 and 6 they differ from the names OPER announces.
const char* WhoisTitle(std::int16_t level) {
    switch (level) {
        case 7:
            return " :is a Network Administrator on ";
        case 6:
            return " :is a Tech Administrator on ";
        case 5:
            return " :is a Co-Administrator on ";
        case 4:
            return " :is a Services Administrator on ";
        case 3:
            return " :is a Server Administrator on ";
        case 2:
            return " :is a Global IRC Operator on ";
        case 1:
            return " :is a Local IRC Operator on ";
        // Level 0 and values outside 1 to 7 have no title; the null makes HandleWhois leave the
        // 313 line out.
        default:
            return nullptr;
    }
}

// A middle parameter cannot be empty (clients collapse the blanks around it), so "*" stands for
// a field a connection still registering does not hold yet.
std::string_view FieldOrStar(std::string_view field) {
    return field.empty() ? std::string_view("*") : field;
}

// The channel field and the flags of a 352 line: the first joined channel, its status marks
// moved to the flags.
std::string WhoEntry(const ServerState& state, Slot u) {
    const auto& r = state.conns[u];
    // H is here, G is gone. An away operator with mode r whose first entry is "~@#chat" gets the
    // channel "#chat" and the flags "G*r@".
    std::string flags = r.AwayMessage.empty() ? "H" : "G";
    if (r.OperLevel != 0) flags += '*';
    if (Contains(r.UserModes, 'r')) flags += 'r';
    std::string_view channel = "*";
    if (!r.JoinedChannels.empty()) {
        channel = Before(r.JoinedChannels.front(), ' ');
        // The '~' gives no flag, but it has to go first: left in front, it would hide the marks
        // behind it from the loop below.
        if (!channel.empty() && channel.front() == '~') channel.remove_prefix(1);
        // Each mark is tried once, in this order. "@+#chat" loses both and adds "@+"; in "+@#chat"
        // only the '+' goes, because '@' was tried before it came to the front.
        for (const char mark : {'@', '%', '+'}) {
            if (channel.empty() || channel.front() != mark) continue;
            channel.remove_prefix(1);
            flags += mark;
        }
    }
    std::string rest = " ";
    rest += FieldOrStar(channel);
    rest += ' ';
    rest += FieldOrStar(r.Ident);
    rest += ' ';
    rest += FieldOrStar(r.VisibleHost);
    rest += ' ';
    rest += state.identity.ServerName;
    rest += ' ';
    rest += FieldOrStar(r.Nick());
    rest += ' ';
    rest += flags;
    // The hop count 0 opens the trailing parameter, so the real name after it may hold blanks or
    // be empty.
    rest += " :0 ";
    rest += r.RealName;
    return rest;
}

}  // namespace

void HandleWhois(ServerState& state, std::string_view params, Slot slot) {
    const std::string_view asked = Before(params, ' ');
    // The empty name would find a free slot or a connection that has not sent NICK.
    const Slot t = asked.empty() ? 0 : state.conns.FindNick(asked);
    // Slot 0 belongs to no client and so means not found. No 318 follows on this path.
    if (t == 0) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, asked));
        return;
    }
    const auto& me = state.conns[slot];
    const auto& r = state.conns[t];
    // The notice goes to the target's slot and shows the asker's RealHost. A W holder who asks
    // about himself gets it too, as both slots are then the same.
    if (Contains(r.UserModes, 'W')) {
        SendToSlot(state, t,
                   ServerNotice(state, t,
                                "*** " + me.Nick() + " (" + me.Ident + "@" + me.RealHost +
                                    ") did a /whois on you."));
    }
    const std::string& network = state.settings.NetworkName;
    // These lines carry the target's stored nick, while 318 below repeats the asked spelling: for
    // "ALICE" they say "alice" and 318 says "ALICE". `rest` must bring its own leading blank.
    const auto line = [&](std::string_view numeric, const std::string& rest) {
        return Numeric(state, slot, numeric, " " + r.Nick() + rest);
    };
    const auto send = [&](std::string_view numeric, const std::string& rest) {
        SendToSlot(state, slot, line(numeric, rest));
    };

    send("311", " " + std::string(FieldOrStar(r.Ident)) + " " +
                    std::string(FieldOrStar(r.VisibleHost)) + " * :" + r.RealName);
    // The asker's level decides here, not the target's, since these two lines show the target's
    // modes and real host.
    if (me.OperLevel != 0) {
        send("378", " is using modes +" + r.UserModes);
        send("379", " :is connecting from *@" + r.RealHost);
    }
    if (Contains(r.UserModes, 'r')) {
        send("307", " :" + ExpandMacros(state, "is a registered nick", slot));
    }
    if (!r.JoinedChannels.empty()) send("319", " :" + JoinedChannelsText(r));
    send("312", " " + state.identity.ServerName + " :" + state.config.ServerDescription);
    if (!r.AwayMessage.empty()) send("301", " :" + r.AwayMessage);
    if (const char* title = WhoisTitle(r.OperLevel)) send("313", title + network);
    if (Contains(r.UserModes, 'h')) send("310", " :is available for help.");
    // Independent of the level title above, so an operator who also holds this mode gets two 313
    // lines.
    if (Contains(r.UserModes, '1')) send("313", " :is a Coder on " + network);
    if (Contains(r.UserModes, 'B')) {
        send("335", std::string(" :is a ") + kBold + "Bot" + kBold + " on " + network);
    }
    // 317 and 318 are joined and go out in one send.
    SendToSlot(state, slot,
               line("317", " " + Decimal(r.IdleSeconds) + " " + Decimal(r.SignonTime) +
                               " :seconds idle, signon time") +
                   Numeric(state, slot, "318",
                           " " + std::string(asked) + " :" +
                               ExpandMacros(state, "End of /WHOIS list.", slot)));
}

void HandleWho(ServerState& state, std::string_view params, Slot slot) {
    if (params.empty()) {
        const bool sees_invisible = state.conns[slot].OperLevel != 0;
        for (Slot u = state.conns.FirstUsed(); u != 0; u = state.conns.NextUsed(u)) {
            // The asker's own slot gets no exception: a user with mode i who is no operator does
            // not see himself in the list.
            if (!sees_invisible && Contains(state.conns[u].UserModes, 'i')) continue;
            SendToSlot(state, slot, Numeric(state, slot, "352", WhoEntry(state, u)));
        }
    }
    // A parameter of blanks alone would leave the mask field empty.
    const bool blank = params.find_first_not_of(' ') == std::string_view::npos;
    // With "#chat" the end line names "#chat" and no 352 precedes it; an empty request counts as
    // blank and gives "*".
    SendToSlot(state, slot,
               Numeric(state, slot, "315",
                       " " + std::string(blank ? "*" : params) + " :End of /WHO list"));
}

void HandleWhowas(ServerState& /*state*/, std::string_view /*params*/, Slot /*slot*/) {}

}  // namespace ircd
