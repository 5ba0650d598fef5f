#pragma once

#include <cstdint>
#include <string>

namespace ircd {

// What commands may ask of the server's lifecycle and configuration. The shell implements it;
// commands never include the shell.
class ServerControl {
  public:
    virtual ~ServerControl() = default;
    // Announces a restart (reboot -1) or shutdown to every connection and starts the countdown.
    // An empty text becomes "No Reason Given" and is written back.
    virtual void cSysRD(std::int16_t reboot, std::string& text, std::int16_t index) = 0;
    virtual void LoadConfig() = 0;
    virtual void LoadMotd() = 0;
};

}  // namespace ircd
