/*
 * Supplies the built-in server settings and builds the version text from the version numbers fixed
 * at compile time.
 */
#include "model/records.h"

#include "model/text.h"

namespace ircd {

ServerSettings ServerSettings::BuiltIn() {
    ServerSettings s;
    s.NetworkName = "Tarnhold-Net";
    s.AdminEmail = "admin@localhost";
    s.MaskPrefix = "zov";
    s.CmdLimit = 160;
    s.MsgLimit = 120;
    s.ServerPassword = "";
    s.PingFreq = 300;
    s.MaxChannels = 20;
    s.MaxUsers = 2000;
    s.DefaultChanModes = "tn";
    s.AutoMaskHost = 1;
    s.IgnoreUserHost = 1;
    s.ChanCreateAccess = 0;
    s.AccessMode = 0;
    // ForbidNickWords and ForbidChannelWords are not assigned above, so they keep their default of
    // 0.
    return s;
}

std::string VersionText() {
    return "v" + Decimal(kVersionMajor) + "." + Decimal(kVersionMinor) + "." +
           Decimal(kVersionRevision);
}

}  // namespace ircd
