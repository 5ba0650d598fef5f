#pragma once

#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/system_clock.h"
#include "shell/plugin_api.h"
#include "shell/server.h"

namespace ircd {

// Live objects of the plug-in (Data objects, factories in use, server locks), for
// DllCanUnloadNow.
void AddModuleReference();
void ReleaseModuleReference();
long ModuleReferences();

// The plug-in object the host creates: it owns the window thread's loop and the server.
class Data : public ircd_plugin::IData {
  public:
    explicit Data(std::string folder);

    void AddRef() override;
    void Release() override;
    const char* Name() override { return "IRC server"; }
    void Plugin() override;
    int MessageLoop(int argc, char** argv) override;
    void PostTrayCommand(int command) override;

    Server& server() { return *server_; }
    EventLoop& loop() { return loop_; }

  private:
    ~Data() override;
    void RunTrayCommand(int command);

    long references_ = 1;
    EventLoop loop_;
    SystemClock clock_;
    PosixFileSystem files_;
    std::unique_ptr<Server> server_;
};

// The folder that holds the plug-in's own file.
std::string PluginFolder();

}  // namespace ircd
