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

    std::function<void(ServerState&, Slot)> SendMotd = Unbuilt<Slot>("MOTD");
    std::function<void(ServerState&, Slot)> HandleLicense = Unbuilt<Slot>("LICENSE");
    std::function<void(ServerState&, Slot)> SendLusers = Unbuilt<Slot>("LUSERS");
};

}  // namespace ircd
