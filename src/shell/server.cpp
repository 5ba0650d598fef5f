/*
 * Builds a server from its records, sockets, resolver and window, and moves it between stopped and
 * running. The caption C_SSC doubles as the state: "Start" means stopped, and Toggle picks Start
 * or Stop by it, for the button, the tray menu and a configuration load alike. Records reach the
 * sockets through SocketAdapter, which the constructor attaches last and the destructor detaches
 * first. A restart is a stop with restart_pending_ set: cSysRD announces it and arms the
 * countdown, and Stop then starts the server again.
 */
#include "shell/server.h"

#include <cstdlib>

#include "channels/channel_table.h"
#include "clients/end_connection.h"
#include "commands/server_bans.h"
#include "model/line_forms.h"
#include "model/log.h"
#include "model/send.h"
#include "model/time_helpers.h"
#include "shell/command_wiring.h"
#include "shell/license_text.h"

namespace ircd {

// The adapter exists before the socket layer and outlasts it, so each call allows for a null
// pointer. Without sockets, writes vanish, a slot reads as closed and Drained is true, leaving a
// caller nothing to wait for.
void SocketAdapter::Write(Slot slot, std::string_view text) {
    if (sockets_) sockets_->Write(slot, text);
}
void SocketAdapter::WriteToSlots(std::span<const Slot> to, std::string_view text) {
    if (sockets_) sockets_->WriteShared(to, text);
}
void SocketAdapter::Disconnect(Slot slot) {
    if (sockets_) sockets_->Disconnect(slot);
}
void SocketAdapter::Unload(Slot slot) {
    // The socket layer frees the element as the connection is detached.
    if (sockets_) sockets_->Disconnect(slot);
}
void SocketAdapter::PauseReading(Slot slot) {
    if (sockets_) sockets_->PauseReading(slot);
}
void SocketAdapter::ResumeReading(Slot slot) {
    if (sockets_) sockets_->ResumeReading(slot);
}
int SocketAdapter::State(Slot slot) const {
    return sockets_ ? sockets_->State(slot) : SocketControl::kStateClosed;
}
bool SocketAdapter::Backlogged(Slot slot) const {
    return sockets_ && sockets_->Backlogged(slot);
}
bool SocketAdapter::Drained(Slot slot) const {
    return !sockets_ || sockets_->Drained(slot);
}
void SocketAdapter::NotifyWhenDrained(Slot slot) {
    if (sockets_) sockets_->NotifyWhenDrained(slot);
}
std::uint64_t SocketAdapter::BytesDelivered(Slot slot) const {
    return sockets_ ? sockets_->BytesDelivered(slot) : 0;
}

namespace {

// IRCD_NO_HOST_LOOKUP=1 keeps every connection at its address (the tests of the host program
// use it, so that they ask no name server).
std::unique_ptr<Resolver> DefaultResolver(EventLoop& loop) {
    const char* no_lookup = std::getenv("IRCD_NO_HOST_LOOKUP");
    // Only the first character counts: "1" and "10" both turn lookups off, while "0", an empty
    // value or an unset variable selects c-ares.
    return no_lookup && *no_lookup == '1' ? MakeNoNameResolver(loop) : MakeAresResolver(loop);
}

}  // namespace

Server::Server(EventLoop& loop, Clock& clock, FileSystem& files, std::string folder,
               std::unique_ptr<Resolver> resolver)
    : loop_(loop), resolver_(resolver ? std::move(resolver) : DefaultResolver(loop)) {
    // The state takes a reference to the adapter, which is still unattached here; the sockets come
    // later because their event handlers use the state.
    state_ = std::make_unique<ServerState>(clock, files, adapter_);
    state_->texts.Folder = std::move(folder);
    SocketControl::Events events;
    events.onAccept = [this](int listener, int handle) { OnListenerAccept(listener, handle); };
    events.onRead = [this](int index, std::string_view data) {
        // The index is narrowed to Slot only after the range check, here and in the handlers
        // below.
        if (IsClientSlot(index)) OnClientRead(static_cast<Slot>(index), data);
    };
    events.onWriteReady = [this](int index) {
        if (IsClientSlot(index)) OnClientWriteReady(static_cast<Slot>(index));
    };
    events.onDisconnect = [this](int index) {
        if (IsClientSlot(index)) OnClientDisconnect(static_cast<Slot>(index));
    };
    events.onListenerError = [this](int listener, int code, const std::string& description) {
        OnListenerError(listener, code, description);
    };
    events.onSendQueueExceeded = [this](int index) {
        if (IsClientSlot(index)) OnSendQueueExceeded(static_cast<Slot>(index));
    };
    events.onDrained = [this](int index) {
        if (IsClientSlot(index)) OnClientDrained(static_cast<Slot>(index));
    };
    sockets_ = std::make_unique<SocketControl>(loop_, std::move(events));
    window_ = std::make_unique<ControlWindow>(*state_, loop_);
    adapter_.Attach(sockets_.get());
    WireCommands(commands_, *this);
    loop_.SetBeforeWait([this] { sockets_->FlushAll(); });
    loop_.SetFaultReport([this](std::string_view what, std::string_view why) {
        WriteLogFile(*state_, "ERROR! " + std::string(what) + " failed: " + std::string(why));
    });
}

// The loop is only borrowed and can outlive the server, while its timer and both hooks capture
// this, so they have to go first. Detaching the adapter keeps the state, which is destroyed after
// the sockets, from calling into a dead object.
Server::~Server() {
    if (timer_ != 0) loop_.CancelTimer(timer_);
    loop_.SetFaultReport(nullptr);
    loop_.SetBeforeWait(nullptr);
    adapter_.Attach(nullptr);
}

void Server::LoadControlWindow() {
    auto& s = *state_;
    s.texts.CrLf = "\r\n";
    s.texts.Cr = "\r";
    s.texts.Lf = "\n";
    s.texts.MotdPath = s.texts.Folder + "/ircd.motd";
    s.texts.ConfPath = s.texts.Folder + "/ircd.conf";
    // Data::MessageLoop runs headless only while this is set; UnloadControlWindow clears it, and
    // that ends the loop.
    s.window.loaded = true;
    LoadConfig();
    LoadMotd();
    s.settings = ServerSettings::BuiltIn();
    s.identity.Version = VersionText();
    s.identity.ReleaseTag = "Beta";
    s.window.txt_License = std::string(LicenseText());
    const LocalTime now = s.clock.Now();
    s.identity.CreatedDate = LongDateText(now) + " at " + LongTimeText(now);
    window_->Load();
}

void Server::UnloadControlWindow() {
    // A later load must start clean: stop a running server, and let no restart come back.
    shutdown_countdown_ = 0;
    restart_pending_ = false;
    if (running()) Stop();
    window_->Unload();
    state_->window.loaded = false;
    state_->window.visible = false;
}

void Server::LoadConfig() {
    ::ircd::LoadConfig(*state_, *this);
}
void Server::LoadMotd() {
    ::ircd::LoadMotd(*state_);
}

void Server::C_SSC_Click() {
    Toggle(true);
}

void Server::Toggle(bool by_hand) {
    if (state_->window.C_SSC == "Start") {
        Start();
        return;
    }
    if (by_hand) {
        // A stop made by hand ends a countdown and its restart.
        shutdown_countdown_ = 0;
        restart_pending_ = false;
    }
    Stop();
}

void Server::Start() {
    auto& s = *state_;
    // Data::MessageLoop exits the process when it sees this flag, so a server started again must
    // not carry it over.
    shut_down_ = false;
    s.identity.ServerName = s.config.ConfServerName;
    // The position in the port list is the listener's index: the third port gets listener 2. A
    // port that SetListenerPort turns down is skipped and the rest still open.
    for (std::size_t i = 0; i < s.window.List_Ports.size(); ++i) {
        const int listener = static_cast<int>(i);
        if (sockets_->SetListenerPort(listener, s.window.List_Ports[i])) sockets_->Listen(listener);
    }
    s.window.C_SSC = "Stop";
    s.window.T_UT = true;
    // No second timer is added while one runs, or the seconds would be counted twice.
    if (timer_ == 0 && !manual_timer_)
        timer_ = loop_.AddTimer(std::chrono::milliseconds(1000), [this] { SecondTick(); });
    s.window.Menu_Start.enabled = false;
    s.window.Menu_Stop.enabled = true;
    s.window.Menu_Restart.enabled = true;
    WriteLogDisplay(s, "Tarnhold up and running...");
}

void Server::Stop() {
    auto& s = *state_;
    // Every open listener closes, also one whose port has left the list since the start.
    for (int listener : sockets_->OpenListeners()) {
        sockets_->CloseListener(listener);
        // Listener 0 is closed but never unloaded.
        if (listener != 0) sockets_->UnloadListener(listener);
    }
    s.window.T_UT = false;
    if (timer_ != 0) {
        loop_.CancelTimer(timer_);
        timer_ = 0;
    }
    s.uptime.Reset();
    for (Slot slot = s.conns.FirstUsed(); slot != 0; slot = s.conns.NextUsed(slot)) {
        DropUser(s, slot, "", false);
    }
    // Must precede the restart below: Toggle reads this caption, and with "Stop" still in it would
    // call Stop again instead of Start.
    s.window.C_SSC = "Start";
    DeleteChannel(s, "ALL");
    s.status().lbl_CO = 0;
    s.window.Menu_Start.enabled = true;
    s.window.Menu_Stop.enabled = false;
    s.window.Menu_Restart.enabled = false;
    if (restart_pending_) {
        WriteLogDisplay(s, "Tarnhold restarting...");
        // Cleared before the new start, so that the next stop is final unless another restart is
        // asked for.
        restart_pending_ = false;
        Toggle(false);
    } else {
        WriteLogDisplay(s, "Tarnhold has been shutdown");
    }
}

// A reboot of -1 means restart, any other value shutdown. An empty text is replaced in the
// caller's own string, and index 0 or a non-client index signs the notices with the server's name.
// Nothing is stopped here: the connections stay open after the notices, and only the countdown is
// armed.
void Server::cSysRD(std::int16_t reboot, std::string& text, std::int16_t index) {
    auto& s = *state_;
    if (text.empty()) text = "No Reason Given";
    const std::string oper =
        (index != 0 && IsClientSlot(index)) ? s.conns[index].Nick() : s.identity.ServerName;
    const bool restart = reboot == -1;
    for (Slot slot = s.conns.FirstUsed(); slot != 0; slot = s.conns.NextUsed(slot)) {
        std::string lines =
            ServerNotice(s, slot,
                         "IRC Operator " + oper +
                             (restart ? " has used the /RESTART command to reboot the server."
                                      : " has used the /DIE command to shut down the server."));
        lines += ServerNotice(s, slot, "Reason why from " + oper + ": " + text);
        lines += ServerNotice(s, slot,
                              restart ? "OK ALL HERE WE GO!  WEEEEEEEEEEEEEEEEEEEEE..."
                                      : "OK ALL WE'RE GOING DOWN!  AHHHHHHHHHHHHHHHHHHH!!!");
        SendToSlot(s, slot, lines);
    }
    // A shutdown asked for during a restart's countdown must stop the server for good.
    restart_pending_ = restart;
    shutdown_countdown_ = 1;
}

void Server::MenuShow() {
    state_->window.visible = true;
    state_->window.minimised = false;
}

// On a stopped server this also starts it, since a load that reads the file ends in
// StartStopToggle or EnforceServerBans.
void Server::MenuRehash() {
    WriteLogDisplay(*state_, "Tarnhold Rehashing ircd.conf file...");
    LoadConfig();
}

void Server::MenuStart() {
    // Start and Stop share one toggle, so without the enabled check a Start request to a running
    // server would stop it.
    if (state_->window.Menu_Start.enabled) C_SSC_Click();
}

void Server::MenuStop() {
    if (state_->window.Menu_Stop.enabled) C_SSC_Click();
}

void Server::MenuRestart() {
    if (!state_->window.Menu_Restart.enabled) return;
    // Disabled at once, so a second request during the countdown returns early instead of
    // notifying everyone again; Start enables it once more.
    state_->window.Menu_Restart.enabled = false;
    std::string text = "Requested by Admin @ Console";
    cSysRD(-1, text, 0);
}

void Server::MenuExit() {
    UnloadControlWindow();
}

void Server::EnforceServerBans() {
    ::ircd::EnforceServerBans(*state_);
}

}  // namespace ircd
