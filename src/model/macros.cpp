/*
 * Expands "%...%" tokens by table look-up. ExpandMacros cuts the text at pairs of "%", lower-cases
 * the token and asks FindMacro for its row in kMacros; the row's function then reads the value
 * from the server state or from the receiver's record. Values are fetched at the moment of
 * expansion, so the same text can give another result on the next call. Nothing in the state is
 * changed.
 */
#include "model/macros.h"

#include <array>
#include <cstdio>

#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// A macro reads either the server's records or the connection's; connection macros give ""
// for a slot outside the table.
struct Macro {
    // Compared with the lowered token, so a capital letter here would keep the row from ever
    // matching.
    std::string_view token;  // lower case, with both "%"
    // A row of kMacros sets one of the two functions and leaves the other null, which is how
    // ExpandMacros tells the kinds apart. They are plain pointers, so the lambdas cannot capture
    // anything.
    std::string (*server)(const ServerState& s);
    std::string (*connection)(const ConnectionRecord& r);
};

// Pads to four digits, so 987 gives "0987"; the buffer has room for any 32-bit value with its sign
// and terminator.
std::string YearText(int year) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", year);
    return buffer;
}

using S = const ServerState&;
using R = const ConnectionRecord&;

// clang-format off
const std::array<Macro, 35> kMacros{{
    {"%server%",   [](S s) { return s.identity.ServerName; }, nullptr},
    {"%serverip%", nullptr, [](R r) { return r.LocalAddress; }},
    {"%clusers%",  [](S s) { return Decimal(s.status().lbl_CU); }, nullptr},
    {"%mlusers%",  [](S s) { return Decimal(s.status().lbl_HU); }, nullptr},
    {"%cgusers%",  [](S s) { return Decimal(s.status().lbl_CGU); }, nullptr},
    {"%mgusers%",  [](S s) { return Decimal(s.status().lbl_HGU); }, nullptr},
    {"%iusers%",   [](S s) { return Decimal(s.status().lbl_IU); }, nullptr},
    {"%nusers%",   [](S s) { return Decimal(std::int64_t{s.status().lbl_CU} - s.status().lbl_IU); },
                   nullptr},
    {"%fchans%",   [](S s) { return Decimal(s.status().lbl_CC); }, nullptr},
    {"%ircops%",   [](S s) { return Decimal(s.status().lbl_CO); }, nullptr},
    {"%lservers%", [](S) { return std::string("0"); }, nullptr},
    {"%servers%",  [](S s) { return Decimal(s.status().lbl_CS); }, nullptr},
    {"%nick%",     nullptr, [](R r) { return r.Nick(); }},
    {"%user%",     nullptr, [](R r) { return r.Ident; }},
    {"%host%",     nullptr, [](R r) { return r.RealHost; }},
    {"%name%",     nullptr, [](R r) { return r.RealName; }},
    // No port is known before the socket layer fills it at accept.
    {"%port%",     nullptr, [](R r) { return r.LocalPort != 0 ? Decimal(r.LocalPort) : ""; }},
    {"%modes%",    nullptr, [](R r) { return r.UserModes.str(); }},
    {"%flags%",    nullptr, [](R r) { return r.UserModes.str(); }},
    {"%idle%",     nullptr, [](R r) { return Decimal(r.IdleSeconds); }},
    {"%cidle%",    nullptr, [](R r) { return FormatDuration(r.IdleSeconds); }},
    {"%ip%",       nullptr, [](R r) { return r.PeerAddress; }},
    {"%version%",  [](S s) { return s.identity.Version; }, nullptr},
    {"%macrover%", [](S) { return std::string("v1.0"); }, nullptr},
    {"%uptime%",   [](S s) { return "[" + s.status().lbl_UT + "]"; }, nullptr},
    {"%time%",     [](S s) { return TimeText(s.clock.Now()); }, nullptr},
    {"%date%",     [](S s) { return DateText(s.clock.Now()); }, nullptr},
    {"%month%",    [](S s) { return MonthName(s.clock.Now().month); }, nullptr},
    {"%day%",      [](S s) { return DayName(s.clock.Now().weekday); }, nullptr},
    {"%year%",     [](S s) { return YearText(s.clock.Now().year); }, nullptr},
    {"%month#%",   [](S s) { return Decimal(s.clock.Now().month); }, nullptr},
    {"%day#%",     [](S s) { return Decimal(s.clock.Now().day); }, nullptr},
    {"%pubhost%",  nullptr, [](R r) { return r.VisibleHost; }},
    {"%highconc%", [](S s) { return Decimal(s.counters.ConnectCount); }, nullptr},
    {"%concount%", [](S) { return std::string("0"); }, nullptr},
}};
// clang-format on

const Macro* FindMacro(std::string_view lowered_token) {
    for (const Macro& macro : kMacros) {
        if (macro.token == lowered_token) return &macro;
    }
    return nullptr;
}

}  // namespace

std::string ExpandMacros(const ServerState& state, std::string_view text, Slot slot) {
    // Null for a slot outside the table, so that the table is indexed only with a slot
    // IsClientSlot has accepted.
    const ConnectionRecord* record = IsClientSlot(slot) ? &state.conns[slot] : nullptr;
    std::string result;
    // Only a first estimate: the result still grows when values are longer than their tokens.
    result.reserve(text.size());
    // The scan goes on in what is left of the original text: everything before it, values
    // included, is finished and never looked at again.
    std::string_view rest = text;
    for (;;) {
        const auto open = rest.find('%');
        if (open == std::string_view::npos) break;
        const auto close = rest.find('%', open + 1);
        // A "%" without a partner is ordinary text; it is still in `rest` and gets appended after
        // the loop.
        if (close == std::string_view::npos) break;
        // Includes both "%", as the table's tokens do. In "Hi %nick%!" open is 3 and close is 8,
        // so six characters are taken and "!" remains for the next turn.
        const std::string_view token = rest.substr(open, close - open + 1);
        result.append(rest.substr(0, open));
        if (const Macro* macro = FindMacro(ToLower(token))) {
            if (macro->server) {
                result.append(macro->server(state));
            } else if (record) {
                result.append(macro->connection(*record));
            }
        } else {
            // Copied from the original text, so its case survives. Its closing "%" is used up too
            // and cannot open the next token: in "5% of %nick%" the first token is "% of %", and
            // "nick%" then stays as text.
            result.append(token);
        }
        rest.remove_prefix(close + 1);
    }
    result.append(rest);
    return result;
}

}  // namespace ircd
