#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ircd {

// Callbacks that views hang on the model. Each Add hands back a token that removes exactly that
// callback, whatever else was added or removed meanwhile; Notify calls them in the order they
// were added. A callback may add or remove callbacks, itself included, while it runs: one
// removed during a Notify is only marked, so that the running function object stays alive.
template <typename... Args>
class ListenerList {
  public:
    // Tokens start at 1, so 0 never names a listener and removing it is harmless.
    using Id = int;

    Id Add(std::function<void(Args...)> listener) {
        const Id id = next_id_++;
        entries_.emplace(id, Entry{std::move(listener), false});
        return id;
    }

    void Remove(Id id) {
        const auto it = entries_.find(id);
        if (it == entries_.end()) return;
        if (notifying_ > 0) {
            it->second.removed = true;
        } else {
            entries_.erase(it);
        }
    }

    bool empty() const {
        for (const auto& [id, entry] : entries_)
            if (!entry.removed) return false;
        return true;
    }

    void Notify(const Args&... args) {
        // Ones added during this call wait for the next; the map's nodes stay put meanwhile.
        const Id end = next_id_;
        ++notifying_;
        for (auto it = entries_.begin(); it != entries_.end() && it->first < end; ++it)
            if (!it->second.removed && it->second.call) it->second.call(args...);
        if (--notifying_ == 0)
            std::erase_if(entries_, [](const auto& e) { return e.second.removed; });
    }

  private:
    struct Entry {
        std::function<void(Args...)> call;
        bool removed;
    };
    std::map<Id, Entry> entries_;
    Id next_id_ = 1;
    int notifying_ = 0;
};

// Counts that the control window shows on its status panel; code reads them back as numbers.
struct StatusCounters {
    std::int32_t lbl_CU = 0;   // registered local users
    std::int32_t lbl_HU = 0;   // highest lbl_CU
    std::int32_t lbl_CGU = 0;  // global users
    std::int32_t lbl_HGU = 0;  // highest lbl_CGU
    std::int32_t lbl_CO = 0;   // operators online
    std::int32_t lbl_CC = 0;   // channels
    std::int32_t lbl_CS = 0;   // linked servers
    std::string lbl_UT = "0 Days, 0:00:00";
    std::int16_t lbl_UC = 0;  // accepted, not yet registered
    std::int16_t lbl_IU = 0;  // invisible users
};

struct MenuItem {
    std::string caption;
    bool enabled = true;
};

inline constexpr std::uint32_t kTabSelectedColour = 0xFF8080;  // blue, green, red from the top
inline constexpr std::uint32_t kTabNormalColour = 0xE0E0E0;
inline constexpr std::uint32_t kTabAlertColour = 0x0000FF;  // red 255, green 0, blue 0
inline constexpr int kCreditsLineHeight = 13;

// The three push buttons, in the order the load resets their style.
enum class WindowButton { C_SSC, C_Hide, C_Log };

// The tray icon's record: its tip and whether the icon is in the tray.
struct TrayIconRecord {
    std::string szTip;  // 64 characters: the tip, a NUL, then blanks
    bool added = false;
};

// The control window as plain data: captions, hidden lists and text boxes, menu items. Every
// subsystem reads and writes it; views draw it.
struct WindowModel {
    StatusCounters counters;

    // Run state: "Start" while stopped, "Stop" while running.
    std::string C_SSC = "Start";
    std::string C_Hide = "Tray It";
    std::string C_Log = "C";
    std::string txt_Date;
    bool Ch_UT = true;

    std::array<std::string, 4> tabCaptions{"Status", "Log Info", "About", "Credits"};
    std::array<std::string, 4> tabToolTips{"Server Status Information and Controls",
                                           "View Logged Server Information", "About Tarnhold",
                                           "Tarnhold Development Credits"};
    std::array<std::uint32_t, 4> tabColours{kTabSelectedColour, kTabNormalColour, kTabNormalColour,
                                            kTabNormalColour};
    int selectedTab = 0;
    bool P_1Visible = true, P_2Visible = false, P_3Visible = false;
    bool aboutVisible = false, scrollVisible = false;

    // The log display.
    std::string txt_Log;

    // Hidden controls that hold data.
    std::vector<std::string> List_Ports;
    std::vector<std::string> List_SOA;  // operator host masks
    std::vector<std::string> List_SOP;  // operator passwords
    std::vector<std::string> List_SO;   // operator names
    std::vector<std::string> List_SOM;  // operator flags
    std::string txt_CMOTD;
    std::string txt_License;
    std::string txt_Credits = "Tarnhold was written by the Tarnhold developers.\r\n";
    std::string txt_Buffer;

    MenuItem Menu_Show{"Show", true};
    MenuItem Menu_Controls{"Controls", true};
    MenuItem Menu_Rehash{"Rehash", true};
    MenuItem Menu_Start{"Start", true};
    MenuItem Menu_Restart{"Restart", false};
    MenuItem Menu_Stop{"Stop", false};
    MenuItem Menu_Exit{"Exit", true};

    // The one-second timer: on exactly while the server runs.
    bool T_UT = false;

    bool loaded = false;
    bool visible = false;

    std::string lbl_About;
    // Buttons whose style the load has reset to a plain push button.
    std::array<bool, 3> plainButtons{};
    TrayIconRecord TrayIcon;

    // Where the desktop has no tray, a hidden window could never come back: there the window
    // stays in the task bar and is minimised instead. The view says which desktop it has.
    bool trayAvailable = true;
    bool minimised = false;

    // One-shot requests to the view, counted so that none is lost between two draws.
    std::uint32_t focusRequests = 0;  // show the window with the focus
    std::uint32_t menuPopups = 0;     // pop the tray menu up at the mouse
    std::uint32_t logCaretToEnd = 0;  // bring the newest log lines into view

    // The credits scroller: the text being scrolled, the flag that ends it, and where its last
    // step drew the text (pixels from the top of picScroll, whose inner height the view gives).
    std::string CreditsText;
    bool StopScroll = false;
    int creditsTop = 0;
    int creditsHeight = 0;
    int scrollHeight = 0;
    // Height in pixels of a text in picScroll's font, broken only at its own line breaks; the
    // view measures with its font, and without one every line counts kCreditsLineHeight.
    std::function<int(const std::string& text)> measureCredits;

    // Called with each entry the log display receives (the entry without its CR LF), and when
    // the display is cleared.
    ListenerList<const std::string& /*entry*/> logListeners;
    ListenerList<> clearListeners;
    // Called after an entry's listeners when the log display has dropped its oldest lines to
    // stay within its bound, with how many: lines as a view splits them (at CR LF, a lone CR, a
    // lone LF), so that a view removes exactly that many from its top.
    ListenerList<std::size_t /*lines*/> logTrimListeners;
    // A view that can show message boxes (title, text, icon); none in headless mode.
    ListenerList<const std::string&, const std::string&, int> messageBoxListeners;
};

}  // namespace ircd
