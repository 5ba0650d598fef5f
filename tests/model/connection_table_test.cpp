/*
 * Checks the table of connection slots: which slot is free next, the walk over used slots, and the
 * look-ups by nick and by mode letter that must agree with the records. Slot 0 is no slot; it
 * stands for "none" in look-ups and ends a walk. The tests take slots with SetSlotFree, change
 * records through the table and then ask it again, so that an index left behind by a rename, a
 * clear or a reuse shows up as a wrong answer.
 */
#include "model/connection_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ircd {
namespace {

// Collects the walk as a list; the loop ends when NextUsed gives 0, so an empty table yields an
// empty list.
std::vector<Slot> UsedSlots(const ConnectionTable& t) {
    std::vector<Slot> out;
    for (Slot s = t.FirstUsed(); s != 0; s = t.NextUsed(s)) out.push_back(s);
    return out;
}

TEST(ConnectionTable, StartsWithEverySlotFree) {
    ConnectionTable t;
    EXPECT_EQ(t.LowestFree(), 1);
    EXPECT_EQ(t.UsedCount(), 0u);
    EXPECT_EQ(t.FirstUsed(), 0);
    // The first slot, one in the middle and the last stand for the whole range.
    for (Slot s : {Slot{1}, Slot{7950}, Slot{15900}}) EXPECT_TRUE(t[s].SlotFree());
}

TEST(ConnectionTable, TakesTheLowestFreeSlotAndWalksInSlotOrder) {
    ConnectionTable t;
    // Slots 1 to 5 are taken in turn; freeing 2 and 4 then leaves gaps on both sides of a used
    // slot.
    for (int i = 0; i < 5; ++i) t.SetSlotFree(t.LowestFree(), false);
    t.SetSlotFree(2, true);
    t.SetSlotFree(4, true);
    EXPECT_EQ(UsedSlots(t), (std::vector<Slot>{1, 3, 5}));
    EXPECT_EQ(t.LowestFree(), 2);
    t.SetSlotFree(t.LowestFree(), false);
    EXPECT_EQ(t.LowestFree(), 4);
    EXPECT_EQ(UsedSlots(t), (std::vector<Slot>{1, 2, 3, 5}));
}

TEST(ConnectionTable, FullTableHasNoFreeSlot) {
    ConnectionTable t;
    for (Slot s = kFirstSlot; s <= kLastSlot; ++s) t.SetSlotFree(s, false);
    EXPECT_EQ(t.LowestFree(), 0);
    EXPECT_EQ(t.UsedCount(), 15900u);
    // Freeing the very last slot shows that the search for a free one reaches the end of the
    // range.
    t.SetSlotFree(15900, true);
    EXPECT_EQ(t.LowestFree(), 15900);
}

TEST(ConnectionTable, WalkSurvivesFreeingTheCurrentSlot) {
    ConnectionTable t;
    for (int i = 0; i < 4; ++i) t.SetSlotFree(t.LowestFree(), false);
    std::vector<Slot> visited;
    for (Slot s = t.FirstUsed(); s != 0; s = t.NextUsed(s)) {
        visited.push_back(s);
        // The loop still calls NextUsed(2) after this, so the step onward must work from a slot
        // that is no longer used and reach 3.
        if (s == 2) t.SetSlotFree(2, true);
    }
    EXPECT_EQ(visited, (std::vector<Slot>{1, 2, 3, 4}));
}

TEST(ConnectionTable, NickLookUpIgnoresCaseAndFindsTheLowestSlot) {
    ConnectionTable t;
    for (int i = 0; i < 3; ++i) t.SetSlotFree(t.LowestFree(), false);
    t.SetNick(2, "Alice");
    t.SetNick(3, "bob");
    EXPECT_EQ(t.FindNick("alice"), 2);
    EXPECT_EQ(t.FindNick("ALICE"), 2);
    EXPECT_EQ(t.FindNick("BoB"), 3);
    EXPECT_EQ(t.FindNick("carol"), 0);
    // Slot 1 has no nick yet: it is the lowest used slot with an empty nick.
    EXPECT_EQ(t.FindNick(""), 1);
    // Once slot 1 has a nick, no used slot has an empty one, so the look-up gives 0 rather than a
    // free slot.
    t.SetNick(1, "zed");
    EXPECT_EQ(t.FindNick(""), 0);
    // Free slots hold an empty nick too; callers that do not skip them find slot 4.
    EXPECT_EQ(t.FindNick("", true), 4);
}

TEST(ConnectionTable, NickIndexFollowsRenamesAndFreedSlots) {
    ConnectionTable t;
    t.SetSlotFree(1, false);
    t.SetNick(1, "alice");
    // A rename must drop the old key as well as add the new one, or "alice" would still lead to
    // slot 1.
    t.SetNick(1, "Alicia");
    EXPECT_EQ(t.FindNick("alice"), 0);
    EXPECT_EQ(t.FindNick("alicia"), 1);
    t.Clear(1);
    t.SetSlotFree(1, true);
    EXPECT_EQ(t.FindNick("alicia"), 0);
    EXPECT_TRUE(t[1].Nick().empty());
    // The freed nick can be taken at once by another connection.
    t.SetSlotFree(2, false);
    t.SetNick(2, "alicia");
    EXPECT_EQ(t.FindNick("ALICIA"), 2);
}

TEST(ConnectionTable, ReusedSlotStartsClearWithANewGeneration) {
    ConnectionTable t;
    t.SetSlotFree(1, false);
    // The generation tells two users of the same slot apart: the slot number is 1 both times, yet
    // the value must differ after the reuse.
    const auto first = t.Generation(1);
    auto& r = t[1];
    r.UserModes = "iwx";
    r.JoinedChannels = {"@#a", "#b"};
    r.InQueue.Push("NICK a");
    r.InQueue.Push("PRIVMSG #a :" + std::string(200, 'x'));
    r.CmdCount = 12;
    r.MsgCount = 3;
    t.Clear(1);
    t.SetSlotFree(1, true);
    t.SetSlotFree(1, false);
    EXPECT_NE(t.Generation(1), first);
    EXPECT_TRUE(t[1].UserModes.empty());
    EXPECT_TRUE(t[1].JoinedChannels.empty());
    EXPECT_TRUE(t[1].InQueue.Empty());
    // Being empty is not enough, as a drained buffer can keep its capacity; matching the footprint
    // of a new HeldLines shows that the memory was given back.
    EXPECT_EQ(t[1].InQueue.Footprint(), HeldLines().Footprint()) << "its memory went";
    EXPECT_EQ(t[1].CmdCount, 0);
    EXPECT_EQ(t[1].MsgCount, 0);
}

TEST(ConnectionTable, RegisteredNeedsNickIdentAndRealHost) {
    ConnectionTable t;
    t.SetSlotFree(1, false);
    t.SetNick(1, "bob");
    t[1].Ident = "bob";
    // Nick and ident are set here, so the missing real host alone keeps the connection
    // unregistered.
    EXPECT_FALSE(t.IsRegistered(1));
    t[1].RealHost = "host";
    EXPECT_TRUE(t.IsRegistered(1));
}

// The holders of each mode letter, as the notices walk them, against the walk of every used
// slot they replace, after each step of a story of mode changes, ends and reuses.
TEST(ConnectionTable, ModeHoldersMatchTheWalkOfEveryUsedSlot) {
    ConnectionTable t;
    // All steps act on the same table, so their order matters: the reuse step gets slot 2 from
    // LowestFree only because an earlier step freed it, while slot 4, cleared but still used, is
    // not offered.
    const struct {
        const char* what;
        std::function<void(ConnectionTable&)> step;
    } steps[] = {
        {"five accepted",
         [](ConnectionTable& t) {
             for (int i = 0; i < 5; ++i) t.SetSlotFree(t.LowestFree(), false);
         }},
        {"modes written",
         [](ConnectionTable& t) {
             t[1].UserModes = "iwx";
             t[2].UserModes = "ck";
             t[3].UserModes = "cOs";
             t[5].UserModes = "sW";
         }},
        {"letters added",
         [](ConnectionTable& t) {
             // After this step slot 1 has "iwxc", 2 "ckc", 3 "cOs", 4 "kD" and 5 "sW", so c is
             // held by 1, 2, 3 and k by 2, 4.
             t[1].UserModes += 'c';
             t[4].UserModes += "kD";
             t[2].UserModes += 'c';  // held twice, listed once
         }},
        {"a letter taken away", [](ConnectionTable& t) { t[2].UserModes = "ck"; }},
        {"modes replaced", [](ConnectionTable& t) { t[3].UserModes = "e"; }},
        {"freed before its record is cleared", [](ConnectionTable& t) { t.SetSlotFree(2, true); }},
        {"then cleared", [](ConnectionTable& t) { t.Clear(2); }},
        {"cleared while used", [](ConnectionTable& t) { t.Clear(4); }},
        {"the freed slot taken again",
         [](ConnectionTable& t) {
             t.SetSlotFree(t.LowestFree(), false);
             t[2].UserModes = "k";
         }},
        {"a copy of a record changed",
         [](ConnectionTable& t) {
             // Changing a copied record or a copied mode text must leave the table's holders
             // alone: slot 1 must not appear under O, nor slot 5 under k.
             ConnectionRecord copy = t[1];
             copy.UserModes = "OkcsD";
             UserModeText text = t[5].UserModes;
             text += 'k';
         }},
        {"a high slot",
         [](ConnectionTable& t) {
             t.SetSlotFree(kLastSlot, false);
             t[kLastSlot].UserModes = "c";
         }},
        {"everything reset", [](ConnectionTable& t) { t.Reset(); }},
        {"used again after the reset",
         [](ConnectionTable& t) {
             t.SetSlotFree(t.LowestFree(), false);
             t[1].UserModes = "sc";
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step(t);
        // The letters include some that no slot holds at a given step, where both lists must be
        // empty.
        for (char letter : std::string("ckOseWDiwx")) {
            std::vector<Slot> walked;
            for (Slot slot = t.FirstUsed(); slot != 0; slot = t.NextUsed(slot))
                if (std::as_const(t)[slot].UserModes.str().find(letter) != std::string::npos)
                    walked.push_back(slot);
            std::vector<Slot> indexed;
            // A freed slot whose record is not yet cleared still has its mode letters, so holders
            // are filtered by IsUsed, as the walk beside it does by visiting used slots alone.
            for (Slot slot : t.ModeHolders(letter))
                if (t.IsUsed(slot)) indexed.push_back(slot);
            // Comparing the vectors whole also checks slot order and that no slot is listed twice.
            EXPECT_EQ(indexed, walked) << letter;
        }
    }
}

TEST(ConnectionTable, JoinedChannelsTextPutsABlankAfterEachEntry) {
    ConnectionRecord r;
    EXPECT_EQ(JoinedChannelsText(r), "");
    // The blank follows the last entry too, so two entries give two blanks, and no entries give an
    // empty text.
    r.JoinedChannels = {"@#a", "#b"};
    EXPECT_EQ(JoinedChannelsText(r), "@#a #b ");
}

}  // namespace
}  // namespace ircd
