// Channel mode strings on #c, whose members hold every status: owner (q and o), admin (a), op (o),
// half (h), voice (v) and plain (none); out is in no channel. Each line of the input is one MODE
// command: its first byte less '0' chooses the requester (modulo 7, in that order), its second
// the requester's operator level (modulo 8), the rest is the mode word and its parameters.
// Besides the invariants of every input: a MODE that announces nothing leaves the channel as it
// was (a listing or a query changes nothing), and the announcement, which every member gets
// once, pairs each letter that takes a parameter with one as a client parses the line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "chanmodes/mode_walk.h"
#include "check.h"
#include "clients/intake.h"
#include "invariants.h"
#include "model/line_forms.h"
#include "saved_world.h"

namespace {

using ircd::ChannelRecord;
using ircd::Slot;
using ircd::fuzz::Require;
using ircd::fuzz::SavedWorld;

constexpr std::string_view kChannel = "#c";
const std::vector<std::pair<std::string, std::string>> kPeople = {
    {"owner", "qo"}, {"admin", "a"}, {"op", "o"}, {"half", "h"},
    {"voice", "v"},  {"plain", ""},  {"out", ""}};

SavedWorld& Build() {
    auto* world = new SavedWorld;
    auto& w = world->w;
    w->identity.CreatedDate = "Sunday, December 27, 2026 at 3:04:05 PM";
    for (std::size_t i = 0; i < kPeople.size(); ++i) {
        const Slot slot = w.Join(kPeople[i].first, "id" + kPeople[i].first);
        if (i + 1 < kPeople.size()) w.Line(slot, "JOIN " + std::string(kChannel));
    }
    ChannelRecord& channel = *w->channels.Find(kChannel);
    for (std::size_t i = 0; i + 1 < kPeople.size(); ++i)
        channel.ChanMembers.Find(kPeople[i].first)->letters = kPeople[i].second;
    channel.ChanBans.push_back({"*!*@banned.example", "owner", 1798383845});
    channel.ChanExcepts.push_back({"*!*@friend.example", "op", 1798383845});
    world->Save();
    return *world;
}

// What a MODE may change of a channel, to compare before and after.
std::string State(const ChannelRecord& c) {
    std::string out = c.ChanModes + "|" + c.ChanKey + "|" + c.ChanLimit + "|" + c.ChanLink + "|";
    for (const auto& m : c.ChanMembers) out += m.nick + ":" + m.letters + ",";
    for (const auto* list : {&c.ChanBans, &c.ChanExcepts}) {
        out += "|";
        for (const auto& e : *list)
            out += e.mask + " " + e.setBy + " " + std::to_string(e.setAt) + ",";
    }
    return out;
}

// The mode text of an announcement parsed as clients do: blanks part the words, and a word that
// begins with ":" takes the rest of the line. An announcement cut at the line limit may lack the
// parameters past the cut, never have one too many.
void CheckPairing(std::string_view text, bool cut) {
    const std::string_view line = text;
    std::vector<std::string_view> words;
    while (!text.empty()) {
        if (text[0] == ' ') {
            text.remove_prefix(1);
            continue;
        }
        if (text[0] == ':') {
            words.push_back(text.substr(1));
            break;
        }
        words.push_back(ircd::Before(text, ' '));
        text = ircd::After(text, ' ');
    }
    Require(!words.empty(), "an announcement with letters");
    std::size_t wanted = 0;
    for (const char letter : words[0])
        if (ircd::Contains(ircd::kParamChannelModes, letter)) ++wanted;
    const std::size_t given = words.size() - 1;
    const bool paired = cut ? given <= wanted : given == wanted;
    if (!paired) std::fprintf(stderr, "MODE %.*s\n", static_cast<int>(line.size()), line.data());
    Require(paired, "each announced letter with its parameter");
}

void CheckMode(SavedWorld& world, Slot from, std::size_t first_write, const std::string& before) {
    auto& s = *world.w.state;
    const ChannelRecord* channel = s.channels.Find(kChannel);
    Require(channel != nullptr, "MODE keeps the channel");
    const std::string announce =
        ":" + ircd::VisiblePrefix(s, from) + " MODE " + channel->ChanName() + " ";
    const auto& writes = world.w.sockets.writes;
    std::string text;
    std::size_t count = 0;
    for (std::size_t i = first_write; i < writes.size(); ++i) {
        if (!ircd::Contains(writes[i].text, " MODE ")) continue;
        Require(writes[i].text.rfind(announce, 0) == 0 && (text.empty() || writes[i].text == text),
                "one announcement");
        text = writes[i].text;
        ++count;
    }
    if (count == 0) {
        Require(State(*channel) == before, "a MODE that announces nothing changes nothing");
        return;
    }
    Require(count == channel->ChanMembers.Count(), "every member gets the announcement once");
    CheckPairing(std::string_view(text).substr(announce.size(), text.size() - announce.size() - 2),
                 text.size() == 512);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SavedWorld& world = Build();
    static const std::vector<Slot> slots = world.Slots();
    world.Restore();
    auto& s = *world.w.state;

    std::vector<std::string> lines;
    world.framers[0].Feed(std::string_view(reinterpret_cast<const char*>(data), size), lines);
    for (const std::string& line : lines) {
        if (line.size() < 2) continue;
        const Slot from = slots[static_cast<unsigned char>(line[0] - '0') % slots.size()];
        if (s.conns[from].SlotFree()) continue;
        s.conns[from].OperLevel =
            static_cast<std::int16_t>(static_cast<unsigned char>(line[1] - '0') % 8);
        std::int32_t operators = 0;
        for (const Slot slot : slots) operators += s.conns[slot].OperLevel != 0;
        s.status().lbl_CO = operators;

        const std::string before = State(*s.channels.Find(kChannel));
        const std::size_t first_write = world.w.sockets.writes.size();
        const auto generation = s.conns.Generation(from);
        ircd::ProcessClientLine(s, world.w.table,
                                "MODE " + std::string(kChannel) + " " + line.substr(2), from);
        // A requester ended by the flood control leaves his channel before any mode is read.
        if (s.conns[from].SlotFree() || s.conns.Generation(from) != generation) continue;
        CheckMode(world, from, first_write, before);
    }

    ircd::fuzz::CheckWrites(world.w.sockets);
    ircd::fuzz::CheckRecords(world);
    return 0;
}
