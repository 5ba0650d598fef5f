/*
 * Takes a connection from its first line to the point where it counts as a user, and still answers
 * PASS, NICK, SERVER and USER after that. HandleRegistration tries these commands in a fixed order
 * with the access checks set between them, and what it does not handle goes on to the command
 * chain only once the connection is registered. NICK and USER may come in either order: each
 * stores its part in the slot's connection record, and the one that finds the other part present
 * calls CompleteRegistration. That runs the ban checks first, then the welcome, and the counters
 * after it. A handler that kills or drops the connection returns at once.
 */
#include "clients/registration.h"

#include <algorithm>
#include <string>

#include "channels/channel_replies.h"
#include "channels/nick.h"
#include "clients/command_stats.h"
#include "clients/end_connection.h"
#include "clients/inline_commands.h"
#include "clients/intake.h"
#include "clients/user_modes.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/log.h"
#include "model/macros.h"
#include "model/masks.h"
#include "model/nick_rules.h"
#include "model/send.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// The text of 464, which PASS also gives as its kill reason.
constexpr std::string_view kPasswordIncorrect = "Password incorrect";

// The word test is switched on by the value 1 alone; with any other setting every text passes
// here.
bool ForbiddenWord(const ServerState& state, std::string_view text) {
    return state.settings.ForbidNickWords == 1 && ContainsForbiddenWords(text);
}

void HandlePass(ServerState& state, std::string_view line, Slot slot) {
    CountCommand(state, kStatPass, line);
    // Character 6, counted from 1, is the first one after "PASS ", and DropLast takes off the
    // appended blank: "PASS abc " gives "abc".
    const std::string_view password = DropLast(FromChar(line, 6));
    auto& r = state.conns[slot];
    if (state.settings.AccessMode == 1) {
        if (ToLower(password) == ToLower(state.settings.ServerPassword)) {
            r.PassAccepted = true;
            WriteLogFile(state, "Pass-Accepted");
        } else {
            SendToSlot(state, slot, AuthPasswordIncorrectReply(state));
            LocalKill(state, slot, state.identity.ServerName, kPasswordIncorrect, 0, false, false);
            return;
        }
    }
    // Mode 2 cannot judge the password yet, because the operator line is chosen by ident and host.
    // It is kept for OperatorLoginPasses, so PASS has to arrive before USER.
    if (state.settings.AccessMode == 2) r.GivenPassword = std::string(password);
}

void HandleNick(ServerState& state, const CommandTable& table, std::string_view line, Slot slot) {
    CountCommand(state, kStatNick, line);
    // Only the first word counts, with or without a colon: "NICK :bob x " is cut to ":bob x", then
    // ":bob", then "bob".
    const std::string_view wanted = DropColon(Before(FromChar(DropLast(line), 6), ' '));
    if (wanted.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, "NICK"));
        return;
    }
    auto& conns = state.conns;
    auto& r = conns[slot];
    const Slot holder = conns.FindNick(wanted);
    // Slot 0 means that nobody holds the nick. Finding the requester's own slot is no collision,
    // so he can go on to change how his nick is spelled.
    if (holder != 0 && holder != slot) {
        SendToSlot(state, slot, Numeric(state, slot, "433", " :Nickname already in use"));
        return;
    }
    // An exact repeat of the current nick is dropped without an answer, so channels see no empty
    // change.
    if (holder == slot && r.Nick() == wanted) return;
    if (!IsValidNick(wanted)) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "432", " " + std::string(wanted) + " :Erroneus nickname"));
        return;
    }
    if (ForbiddenWord(state, wanted)) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "432",
                           " " + std::string(wanted) +
                               " :Erroneus nickname -That type of nick is not allowed to be used"));
        return;
    }
    // USER came first and left its ident, so this nick is the missing half. The test must stand
    // before SetNick, since afterwards the nick is no longer empty and the case could not be told
    // from an ordinary change.
    if (r.Nick().empty() && !r.Ident.empty()) {
        conns.SetNick(slot, wanted);
        if (r.VisibleHost.empty()) return;
        CompleteRegistration(state, table, slot);
        return;
    }
    // A client learns its nick from 001: before it, a NICK line would carry an empty prefix.
    if (!conns.IsRegistered(slot)) {
        conns.SetNick(slot, wanted);
        return;
    }
    if (!CanChangeNick(state, r.Nick(), slot)) return;
    const std::string old_nick = r.Nick();
    // Both prefixes are built from the connection record, so they must be taken before SetNick.
    // Taken later, they would name the new nick as the one being changed, and receivers could not
    // tell whose nick it was.
    const std::string old_real = RealPrefix(state, slot);
    const std::string old_visible = VisiblePrefix(state, slot);
    const std::string new_nick(wanted);
    conns.SetNick(slot, new_nick);
    // The user's own copy carries his real host, while the channels get the line with the visible
    // one.
    SendToSlot(state, slot, UserLine(old_real, "NICK :" + new_nick));
    RenameInChannels(state, old_visible, conns[slot].JoinedChannels, new_nick);
}

void HandleServer(ServerState& state, std::string_view line, Slot slot) {
    CountCommand(state, kStatServer, line);
    const auto& r = state.conns[slot];
    // With neither nick nor ident the peer is taken for a server that wants to link and is
    // dropped. With either one it is a client, which gets a notice and stays.
    if (r.Nick().empty() && r.Ident.empty()) {
        SendToSlot(state, slot, ErrorLine("Wrenhollow doesn't support linking IRCDs yet..."));
        // The blank appended to the line is left on here, and it parts the server's text from the
        // bracket that follows.
        DropUser(state, slot,
                 "ERROR: Server " + std::string(FromChar(line, 8)) + "(" + r.PeerAddress +
                     ") tried to link to this non-linkable ircd.",
                 false);
        return;
    }
    SendToSlot(
        state, slot,
        ServerNotice(state, slot,
                     "Sorry, but your IRC software doesn't appear to support changing servers."));
}

// The operator login of access mode 2: the first operator line whose mask and name fit decides.
bool OperatorLoginPasses(ServerState& state, Slot slot) {
    // If USER comes before NICK, the nick part is still empty and the text starts with "!", so a
    // mask that demands a certain nick can fit only after NICK.
    const auto& w = state.window;
    const auto& r = state.conns[slot];
    const std::string who = r.Nick() + "!" + r.Ident + "@" + r.RealHost;
    // The three lists are read in parallel by index; the shortest sets the limit, so lists of
    // unequal length are never read past their end. An empty list means that no login passes.
    const std::size_t count = std::min({w.List_SOA.size(), w.List_SOP.size(), w.List_SO.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const MaskMatch m = MatchMask(w.List_SOA[i], who);
        const bool decides =
            m == MaskMatch::IllFormed || (m == MaskMatch::Match && w.List_SO[i] == r.Ident);
        // The first deciding line settles the result, even if a later line would fit with the
        // right password. An ill-formed mask decides too, whatever name stands beside it.
        if (decides) return w.List_SOP[i] == r.GivenPassword;
    }
    return false;
}

void HandleUser(ServerState& state, const CommandTable& table, std::string_view line, Slot slot) {
    CountCommand(state, kStatUser, line);
    const std::string_view params = FromChar(DropLast(line), 6);
    auto& r = state.conns[slot];
    // An ident is already stored, either because the user is registered or because his USER still
    // waits for NICK. The command then asks for user information and must not overwrite the ident.
    if (!r.Ident.empty()) {
        SendUserInformation(state, params, slot);
        return;
    }
    // Without a blank there is only one word. The ident then stays empty, which ends below in the
    // reply for missing parameters.
    const bool has_blank = Contains(params, ' ');
    r.Ident = has_blank ? std::string(Before(params, ' ')) : std::string();
    std::string_view rest = has_blank ? After(params, ' ') : params;
    if (state.settings.IgnoreUserHost == 0 && Contains(rest, ' ')) {
        std::string_view host = Before(rest, ' ');
        // Each quote is tested on its own with a check for empty text, because a host of a single
        // quote is already empty after the first cut.
        if (!host.empty() && host.front() == '"') host.remove_prefix(1);
        if (!host.empty() && host.back() == '"') host.remove_suffix(1);
        r.VisibleHost = std::string(host);
    }
    // Skips the two words between ident and real name, but never the last word: "0 * :Bob Lee"
    // becomes ":Bob Lee", and the shorter "0 :Bob" still gives "Bob".
    for (int skip = 0; skip < 2; ++skip) {
        if (Contains(rest, ' ')) rest = After(rest, ' ');
    }
    r.RealName = std::string(DropColon(rest));
    if (r.VisibleHost.empty()) r.VisibleHost = r.PeerAddress;
    r.IpAddress = r.PeerAddress;
    if (r.Ident.empty() || r.VisibleHost.empty() || r.RealName.empty()) {
        // An ident that no check has seen must not complete a registration later. Beside a nick
        // one would make the connection registered without its registration ever completing
        // (no ban check, no welcome, not counted): the next USER registers instead.
        if (!r.Nick().empty() || !IsValidNick(r.Ident) || ForbiddenWord(state, r.Ident))
            r.Ident.clear();
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, "USER"));
        return;
    }
    // A real host without a dot is replaced by the peer address, so the ban checks and the login
    // mask see the address instead.
    if (!Contains(r.RealHost, '.')) r.RealHost = r.PeerAddress;
    // From here the host the client named in USER is gone; others see the real host until a mode
    // or command changes it.
    r.VisibleHost = r.RealHost;
    const std::string& server = state.identity.ServerName;
    // Idents follow the same rules as nicks. The 455 goes out before the kill, while the
    // connection can still receive it.
    if (!IsValidNick(r.Ident)) {
        SendToSlot(state, slot, Numeric(state, slot, "455", " " + r.Ident + " :Erroneus UserID"));
        LocalKill(state, slot, server, "Invalid User Name/ID", 0, true, true);
        return;
    }
    if (ForbiddenWord(state, r.Ident)) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, "455",
                    " " + r.Ident +
                        " :Erroneus nickname -That type of UserID is not allowed to be used"));
        LocalKill(state, slot, server, "Valid User Name/ID with forbidden chars", 0, true, true);
        return;
    }
    if (state.settings.AccessMode == 2) {
        if (!OperatorLoginPasses(state, slot)) {
            LocalKill(state, slot, server, "Faild to login with correct user information", 0, true,
                      true);
            return;
        }
        // Opens the mode 2 gate in HandleRegistration for the lines that follow.
        r.PassAccepted = true;
    }
    // NICK is still to come; HandleNick then finds the stored ident and completes the
    // registration.
    if (r.Nick().empty()) return;
    CompleteRegistration(state, table, slot);
}

// Whether a server-ban list refuses the user; an ill-formed mask refuses everybody.
bool BanListRefuses(const ServerBanList& bans, const std::string& who, std::string& reason) {
    for (std::size_t i = 0; i < bans.Masks.size(); ++i) {
        // Only the mask is lowered here, so the caller must pass `who` in lower case or masks with
        // letters could miss it.
        if (MatchMask(ToLower(bans.Masks[i]), who) != MaskMatch::NoMatch) {
            // The list of reasons may be shorter than the list of masks; a ban without one refuses
            // with an empty reason.
            reason = i < bans.Reasons.size() ? bans.Reasons[i] : std::string();
            return true;
        }
    }
    return false;
}

// The gate answers and the connection stays: clients send lines before they register (a JOIN
// of their channels, a PING) and go on to register after the refusal. One that never registers
// is ended by the identification time-out.
void RefuseUnregistered(ServerState& state, Slot slot) {
    SendToSlot(
        state, slot,
        Numeric(state, slot, "451", " :" + ExpandMacros(state, "You have not registered", slot)));
}

}  // namespace

bool HandleRegistration(ServerState& state, const CommandTable& table, std::string_view line,
                        Slot slot) {
    const std::string& server = state.identity.ServerName;
    // PASS stands before the mode 1 check, which would otherwise end the connection before the
    // client could give its password.
    if (MatchesCommand(line, "PASS")) {
        HandlePass(state, line, slot);
        return true;
    }
    const bool registered = state.conns.IsRegistered(slot);
    // Clients open with CAP before anything else; a server without capabilities answers 421
    // and the client goes on to register.
    if (!registered && MatchesCommand(line, "CAP")) {
        SendUnknownCommand(state, slot, "CAP");
        return true;
    }
    // In mode 1 this covers NICK and USER as well: a client that sends NICK before a correct PASS
    // is killed.
    if (state.settings.AccessMode == 1 && !state.conns[slot].PassAccepted) {
        LocalKill(state, slot, server, "Connection access password incorrect", 0, false, false);
        return true;
    }
    if (MatchesCommand(line, "NICK")) {
        HandleNick(state, table, line, slot);
        return true;
    }
    if (MatchesCommand(line, "SERVER")) {
        HandleServer(state, line, slot);
        return true;
    }
    if (MatchesCommand(line, "USER")) {
        HandleUser(state, table, line, slot);
        return true;
    }
    // Mode 2 is checked only after NICK and USER have had their turn, because USER is what
    // performs the login. Until it succeeds, other lines such as PING or QUIT end the connection.
    if (state.settings.AccessMode == 2 && !state.conns[slot].PassAccepted) {
        LocalKill(state, slot, server, "Connection access Denied for client", 0, true, false);
        return true;
    }
    // A client that gives up before registering (every nick it knows is taken) expects the close.
    if (!registered && MatchesCommand(line, "QUIT")) {
        CountCommand(state, kStatQuit, line);
        HandleQuit(state, line, slot);
        return true;
    }
    if (!registered) {
        RefuseUnregistered(state, slot);
        return true;
    }
    return false;
}

// Called by whichever of NICK and USER arrives last. Bans are tested before anything is announced
// or counted, so a refused user causes no connect notice and leaves the counters below untouched.
void CompleteRegistration(ServerState& state, const CommandTable& table, Slot slot) {
    auto& r = state.conns[slot];
    const std::string& server = state.identity.ServerName;
    const std::string who = ToLower(r.Ident + "@" + r.RealHost);
    std::string reason;
    if (BanListRefuses(state.config.Klines, who, reason)) {
        SendToSlot(state, slot, ErrorLine("You are banned from this server, Reason: " + reason));
        LocalKill(state, slot, server, "(" + reason + "(KLINED))", 0, true, true);
        return;
    }
    if (BanListRefuses(state.config.Akills, who, reason)) {
        SendToSlot(state, slot, ErrorLine("You are banned from this network, Reason: " + reason));
        LocalKill(state, slot, server, "(" + reason + "(AKILLED))", 0, true, true);
        return;
    }
    SendSubjectNotice(state, 'c', NoticeSubject::Of(state, slot),
                      " has connected to server on port " + Decimal(r.LocalPort));

    const std::string& nick = r.Nick();
    const auto& id = state.identity;
    // The numerics 001 to 005 are gathered in one string and sent in one call, ahead of LUSERS and
    // MOTD.
    std::string welcome = Numeric(state, slot, "001",
                                  " :Welcome to the " + state.settings.NetworkName +
                                      " IRC Network " + nick + "!" + r.Ident + "@" + r.RealHost);
    welcome += Numeric(state, slot, "002",
                       " :Your Host is " + server + ", Running Tarnhold(Wrenhollow Clone) " +
                           id.Version + " " + id.ReleaseTag);
    welcome += Numeric(state, slot, "003", " :This server was created " + id.CreatedDate);
    welcome += Numeric(state, slot, "004",
                       " :" + server + " Tarnhold-" + id.Version +
                           " oOiwghskSaHANTcCfrxebWqBFI1dvtGz lvhopsmntikrRcaqOALQbSeKVfHGCuzN");
    welcome +=
        Numeric(state, slot, "005",
                " :NOQUIT ISON USERS MODES=13 MAXCHANNELS=" + Decimal(state.settings.MaxChannels) +
                    " MAXBANS=60 NICKLEN=30 TOPICLEN=307 KICKLEN=307 CHANTYPES=# "
                    "PREFIX=(ohv)@%+ :are available on this server");
    SendToSlot(state, slot, welcome);
    table.SendLusers(state, slot);
    table.SendMotd(state, slot);

    r.SignonTime = static_cast<std::int32_t>(GetUnixTime(state.clock));
    auto& status = state.status();
    CheckedDecrement(status.lbl_UC);
    CheckedIncrement(status.lbl_CU);
    // Raises the peak only when the count stood exactly at it before: with both at 7, the count
    // becomes 8 and 8 - 1 equals 7, so the peak becomes 8. With a peak of 10 nothing happens. This
    // relies on the peak never being below the count. The next pair works alike.
    if (status.lbl_CU - 1 == status.lbl_HU) status.lbl_HU = status.lbl_CU;
    CheckedIncrement(status.lbl_CGU);
    if (status.lbl_CGU - 1 == status.lbl_HGU) CheckedIncrement(status.lbl_HGU);
    // Goes through the ordinary mode change without force, which grants x to everybody, so the
    // user sees the MODE echo after his welcome.
    if (state.settings.AutoMaskHost == 1) SetUserModes(state, slot, r.Nick(), "+x", false);
}

// This and the next function only build the line; the caller sends it.
std::string PasswordIncorrectReply(const ServerState& state, Slot to) {
    return Numeric(state, to, "464", " :" + std::string(kPasswordIncorrect));
}

std::string AuthPasswordIncorrectReply(const ServerState& state) {
    return AuthNumeric(state, "464", " :" + std::string(kPasswordIncorrect));
}

}  // namespace ircd
