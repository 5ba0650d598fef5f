#pragma once

#include <functional>
#include <string_view>
#include <type_traits>

#include "model/server_state.h"

namespace ircd {

// The ":" server " 421 " nick " :" command " Unknown command" reply.
void SendUnknownCommand(ServerState& state, Slot slot, std::string_view command);

namespace detail {
template <typename T>
void PickSlot(Slot& out, const T& value) {
    if constexpr (std::is_same_v<T, Slot>) out = value;
}
}  // namespace detail

// A stand-in for a handler that this build does not have: the command answers as a word the
// server does not know.
template <typename... Args>
std::function<void(ServerState&, Args...)> Unbuilt(const char* word) {
    return [word](ServerState& state, Args... args) {
        Slot slot = 0;
        (detail::PickSlot(slot, args), ...);
        SendUnknownCommand(state, slot, word);
    };
}

// The handlers that the command processor reaches above its own layer, filled in by the shell.
// Arguments follow the handlers' own order; the first is always the server state.
struct CommandTable {
    using Text = std::string_view;
    template <typename... Args>
    using Handler = std::function<void(ServerState&, Args...)>;

    Handler<Slot> SendMotd = Unbuilt<Slot>("MOTD");
    Handler<Slot> HandleLicense = Unbuilt<Slot>("LICENSE");
    Handler<Slot> SendLusers = Unbuilt<Slot>("LUSERS");
    Handler<Slot, Text> HandleIson = Unbuilt<Slot, Text>("ISON");          // rest
    Handler<Slot, Text> HandleUserhost = Unbuilt<Slot, Text>("USERHOST");  // rest
    Handler<Text, Slot> HandleRehash = Unbuilt<Text, Slot>("REHASH");      // first word
    Handler<Slot, Text> HandleStats = Unbuilt<Slot, Text>("STATS");        // line
    Handler<Slot> HandleInfo = Unbuilt<Slot>("INFO");
    Handler<Slot> HandleMisc = Unbuilt<Slot>("MISC");
    Handler<Slot> HandleLogo = Unbuilt<Slot>("LOGO");
    Handler<Slot, Text> HandlePrivmsg = Unbuilt<Slot, Text>("PRIVMSG");  // line
    Handler<Slot, Text> HandleNotice = Unbuilt<Slot, Text>("NOTICE");    // line
    Handler<Text, Slot> HandleKill = Unbuilt<Text, Slot>("KILL");        // rest
    Handler<Text, Slot> HandleDie = Unbuilt<Text, Slot>("DIE");          // rest
    Handler<Text, Slot> HandleKline = Unbuilt<Text, Slot>("KLINE");      // rest
    Handler<Text, Slot> HandleWhois = Unbuilt<Text, Slot>("WHOIS");      // rest
    Handler<Text, Slot> HandleWho = Unbuilt<Text, Slot>("WHO");          // rest
    Handler<Text, Slot> HandleWhowas = Unbuilt<Text, Slot>("WHOWAS");    // rest
    Handler<Text, Text, Slot> HandleInvite = Unbuilt<Text, Text, Slot>("INVITE");
    Handler<Text, Slot> HandleAway = Unbuilt<Text, Slot>("AWAY");        // rest
    Handler<Text, Slot> HandleAkill = Unbuilt<Text, Slot>("AKILL");      // rest
    Handler<Text, Slot> HandleRakill = Unbuilt<Text, Slot>("RAKILL");    // rest
    Handler<Text, Slot> HandleUnkline = Unbuilt<Text, Slot>("UNKLINE");  // rest
    Handler<Slot, Text> HandleLinks = Unbuilt<Slot, Text>("LINKS");      // rest
    Handler<Slot, Text> HandleNames = Unbuilt<Slot, Text>("NAMES");      // rest
    Handler<Slot, Text> HandleList = Unbuilt<Slot, Text>("LIST");        // rest
    Handler<Text, Slot> HandleRestart = Unbuilt<Text, Slot>("RESTART");  // rest
    // channel, victim, reason
    Handler<Text, Text, Text, Slot> HandleKick = Unbuilt<Text, Text, Text, Slot>("KICK");
    Handler<Text, Slot, Text> HandleJoin = Unbuilt<Text, Slot, Text>("JOIN");  // nick, rest
    Handler<Text, Slot, Text> HandlePart = Unbuilt<Text, Slot, Text>("PART");  // nick, rest
    // target, modes word, parameters
    Handler<Slot, Text, Text, Text> HandleChannelMode = Unbuilt<Slot, Text, Text, Text>("MODE");
    Handler<Slot> HandleTime = Unbuilt<Slot>("TIME");
    // channel, topic, and whether it is a query (nothing but blanks followed the channel name)
    Handler<Slot, Text, Text, bool> HandleTopic = Unbuilt<Slot, Text, Text, bool>("TOPIC");
    Handler<Text, Slot> HandleSethost = Unbuilt<Text, Slot>("SETHOST");    // rest
    Handler<Text, Slot> HandleSetident = Unbuilt<Text, Slot>("SETIDENT");  // rest
    Handler<Text, Slot> HandleSetname = Unbuilt<Text, Slot>("SETNAME");    // rest
    // first word, the text after it
    Handler<Text, Text, Slot> HandleChghost = Unbuilt<Text, Text, Slot>("CHGHOST");
    Handler<Text, Text, Slot> HandleChgident = Unbuilt<Text, Text, Slot>("CHGIDENT");
    Handler<Text, Text, Slot> HandleChgname = Unbuilt<Text, Text, Slot>("CHGNAME");
    Handler<Slot> HandleStatus = Unbuilt<Slot>("STATUS");
    Handler<Text, Text, Slot> HandleOper = Unbuilt<Text, Text, Slot>("OPER");  // name, password
};

}  // namespace ircd
