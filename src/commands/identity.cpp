#include "commands/identity.h"

#include <string>

#include "channels/channel_replies.h"
#include "clients/user_modes.h"
#include "commands/operators.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

using Text = std::string_view;

enum class Field { Host, Ident, Name };

// What the members of the family differ in: the field, the command word and the event text of
// the CHG command's change notice.
struct IdentityCommand {
    Field field;
    std::string_view word;
    std::string_view changed;
};

constexpr IdentityCommand kSethost{Field::Host, "SETHOST", ""};
constexpr IdentityCommand kSetident{Field::Ident, "SETIDENT", ""};
constexpr IdentityCommand kSetname{Field::Name, "SETNAME", ""};
constexpr IdentityCommand kChghost{Field::Host, "CHGHOST", " changed the dynamic hostname of "};
constexpr IdentityCommand kChgident{Field::Ident, "CHGIDENT", " changed the Ident of "};
constexpr IdentityCommand kChgname{Field::Name, "CHGNAME", " changed the GECOS of "};

bool IsValidHostName(Text text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The value a command stores: hosts and idents without blanks at either end, a name without the
// appended blank only.
Text ValueOf(const IdentityCommand& command, Text text) {
    return command.field == Field::Name ? DropLast(text) : TrimBlanks(text);
}

// The tests every member makes before it looks for a target; false when the line was answered.
bool ValueAccepted(ServerState& state, const IdentityCommand& command, Text value, Slot slot,
                   bool nick_missing) {
    if (value.empty() || nick_missing) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, command.word));
        return false;
    }
    if (command.field == Field::Host && !IsValidHostName(value)) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "Illegal characters for host, please use A-Z a-z 0-9 . and - "
                                "Only"));
        return false;
    }
    // The ident stands in every prefix others receive, where a blank would split the line.
    if (command.field == Field::Ident && Contains(value, ' ')) {
        SendToSlot(
            state, slot,
            ServerNotice(state, slot, "Illegal characters for ident, blanks are not allowed"));
        return false;
    }
    return true;
}

// Stores the value in the target's record; a host first gives the target x, as his own MODE
// would.
void Apply(ServerState& state, const IdentityCommand& command, Text value, Slot target) {
    auto& r = state.conns[target];
    switch (command.field) {
        case Field::Host:
            SetUserModes(state, target, r.Nick(), "+x", false);
            r.VisibleHost = std::string(value);
            break;
        case Field::Ident:
            r.Ident = std::string(value);
            break;
        case Field::Name:
            r.RealName = std::string(value);
            break;
    }
}

void SetOwn(ServerState& state, const IdentityCommand& command, Text rest, Slot slot) {
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        return;
    }
    const Text value = ValueOf(command, rest);
    if (!ValueAccepted(state, command, value, slot, false)) return;
    Apply(state, command, value, slot);
    const auto& r = state.conns[slot];
    const std::string now_is =
        "Your Nick!Ident@Host is now " + r.Nick() + "!" + r.Ident + "@" + r.VisibleHost;
    std::string text;
    switch (command.field) {
        case Field::Host:
            text = now_is + " - To disable it type /mode " + r.Nick() + " -x";
            break;
        case Field::Ident:
            text = now_is + " - To change ident back, do it manually by /SetIdent <OldIdent>";
            break;
        case Field::Name:
            text = "Your 'real name' is now set to: `" + r.RealName +
                   "' - You have to set it manually to undo it";
            break;
    }
    SendToSlot(state, slot, ServerNotice(state, slot, text));
}

void ChangeOther(ServerState& state, const IdentityCommand& command, Text nick, Text rest,
                 Slot slot) {
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        return;
    }
    const Text value = ValueOf(command, rest);
    if (!ValueAccepted(state, command, value, slot, nick.empty())) return;
    const Slot target = state.conns.FindNick(nick);
    // A connection still registering would take the change for part of its registration, and
    // its USER would overwrite it.
    if (target == 0 || !state.conns.IsRegistered(target)) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, nick));
        return;
    }
    Apply(state, command, value, target);
    const auto& t = state.conns[target];
    const std::string text = state.conns[slot].Nick() + std::string(command.changed) + t.Nick() +
                             " (" + t.Ident + "@" + t.VisibleHost + ") to: '" + std::string(value) +
                             "'";
    SendModeHolderNotice(state, 'e', text, true);
}

}  // namespace

void HandleSethost(ServerState& state, Text rest, Slot slot) {
    SetOwn(state, kSethost, rest, slot);
}
void HandleSetident(ServerState& state, Text rest, Slot slot) {
    SetOwn(state, kSetident, rest, slot);
}
void HandleSetname(ServerState& state, Text rest, Slot slot) {
    SetOwn(state, kSetname, rest, slot);
}
void HandleChghost(ServerState& state, Text nick, Text value, Slot slot) {
    ChangeOther(state, kChghost, nick, value, slot);
}
void HandleChgident(ServerState& state, Text nick, Text value, Slot slot) {
    ChangeOther(state, kChgident, nick, value, slot);
}
void HandleChgname(ServerState& state, Text nick, Text value, Slot slot) {
    ChangeOther(state, kChgname, nick, value, slot);
}

}  // namespace ircd
