#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clients/command_table.h"
#include "model/server_control.h"
#include "model/server_state.h"
#include "platform/event_loop.h"
#include "platform/resolver.h"
#include "platform/socket_control.h"
#include "shell/config.h"
#include "shell/framing.h"
#include "shell/window_host.h"
#include "shell/window_logic.h"

namespace ircd {

// The server's client sockets as the records see them.
class SocketAdapter : public ClientSockets {
  public:
    void Attach(SocketControl* sockets) { sockets_ = sockets; }
    void Write(Slot slot, std::string_view text) override;
    void WriteToSlots(std::span<const Slot> to, std::string_view text) override;
    void Disconnect(Slot slot) override;
    void Unload(Slot slot) override;
    void PauseReading(Slot slot) override;
    void ResumeReading(Slot slot) override;
    int State(Slot slot) const override;
    bool Backlogged(Slot slot) const override;
    bool Drained(Slot slot) const override;
    void NotifyWhenDrained(Slot slot) override;
    std::uint64_t BytesDelivered(Slot slot) const override;

  private:
    SocketControl* sockets_ = nullptr;
};

// One running server: the records, the sockets, the one-second timer and the lifecycle of the
// control window (load, start, stop, restart, unload) with the tray menu's commands.
class Server : public ConfigActions, public ServerControl, public WindowHost {
  public:
    // Without a resolver of its own (tests give one that never leaves the process) the server
    // asks c-ares. It is fixed for the server's life: greetings in progress hold it.
    Server(EventLoop& loop, Clock& clock, FileSystem& files, std::string folder,
           std::unique_ptr<Resolver> resolver = nullptr);
    ~Server() override;

    ServerState& state() { return *state_; }
    EventLoop& loop() { return loop_; }
    SocketControl& sockets() { return *sockets_; }
    ControlWindow& controlWindow() { return *window_; }
    // Tests replace a handler through it.
    CommandTable& commands() { return commands_; }
    bool running() const { return state_->window.C_SSC != "Start"; }

    // The window's load and unload.
    void LoadControlWindow();
    void UnloadControlWindow();

    // The Start/Stop toggle, as the button and the tray menu use it.
    void C_SSC_Click() override;
    // ServerControl.
    void cSysRD(std::int16_t reboot, std::string& text, std::int16_t index) override;
    void LoadConfig() override;
    void LoadMotd() override;

    // Tray menu commands.
    void MenuShow() override;
    void MenuRehash() override;
    void MenuStart() override;
    void MenuRestart() override;
    void MenuStop() override;
    void MenuExit() override;

    // WindowHost.
    WindowModel& Model() override { return state_->window; }
    std::string TrayTip() override { return TrayTipText(state_->window.TrayIcon); }
    int LoopDescriptor() override { return loop_.fd(); }
    void RunLoopPass() override { loop_.RunOnce(0); }
    void PostToLoop(std::function<void()> task) override { loop_.Post(std::move(task)); }
    void SelectTab(int index) override { window_->SelectTab(index); }
    void TrayIconMouse(long message) override { window_->TrayIconMouse(message); }
    void HideToTray() override { window_->HideToTray(); }
    void ClearLogDisplay() override { window_->ClearLogDisplay(); }

    // The one-second timer's step.
    void SecondTick();

    // Tests drive the one-second timer themselves through SecondTick.
    void SetManualTimer(bool manual) { manual_timer_ = manual; }

    std::int16_t shutdownCountdown() const { return shutdown_countdown_; }
    bool restartPending() const { return restart_pending_; }
    // The countdown of a DIE has stopped the server, and nothing has started it since.
    bool shutDown() const { return shut_down_; }

    // ConfigActions.
    void StartStopToggle() override { Toggle(false); }
    void EnforceServerBans() override;

    // Socket events.
    void OnListenerAccept(int listener, int handle);
    void OnClientRead(Slot slot, std::string_view data);
    void OnClientWriteReady(Slot slot);
    void OnClientDisconnect(Slot slot);
    void OnSendQueueExceeded(Slot slot);
    // A connection's queue has drained: its reply in progress goes on, and once it has ended,
    // the lines held meanwhile.
    void OnClientDrained(Slot slot);
    void OnListenerError(int listener, int code, const std::string& description);

  private:
    void Toggle(bool by_hand);
    void Start();
    void Stop();
    // Ends a connection as a peer's disconnect does, with `why` in the notice and the QUIT.
    void EndAsDisconnect(Slot slot, const std::string& why);
    void ReadLines(Slot slot, std::string_view data);
    // Runs one connection's work; a fault in it ends that connection only.
    template <typename Fn>
    void ForConnection(Slot slot, Fn&& fn);
    void EndAfterFault(Slot slot, const std::string& peer, std::string_view why);

    EventLoop& loop_;
    SocketAdapter adapter_;
    std::unique_ptr<ServerState> state_;
    CommandTable commands_;
    const std::unique_ptr<Resolver> resolver_;
    std::unique_ptr<SocketControl> sockets_;
    std::unique_ptr<ControlWindow> window_;
    // By slot, up to the highest slot accepted so far: the lowest free slot is always taken,
    // so the table grows with the most connections there were at once.
    std::vector<LineFramer> framers_;
    EventLoop::TimerId timer_ = 0;
    std::int16_t shutdown_countdown_ = 0;
    bool restart_pending_ = false;
    bool shut_down_ = false;
    bool manual_timer_ = false;
};

}  // namespace ircd
