#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ircd {

// Built-in limits and switches, written once at load.
struct ServerSettings {
    std::string NetworkName;
    std::string AdminEmail;
    std::string MaskPrefix;
    std::int16_t CmdLimit = 0;
    std::int16_t MsgLimit = 0;
    std::string ServerPassword;
    std::int16_t PingFreq = 0;
    std::int16_t MaxChannels = 0;
    std::int16_t MaxUsers = 0;
    std::string DefaultChanModes;
    std::int16_t AutoMaskHost = 0;
    std::int16_t IgnoreUserHost = 0;
    std::int16_t ChanCreateAccess = 0;
    std::int16_t AccessMode = 0;
    std::int16_t ForbidNickWords = 0;
    std::int16_t ForbidChannelWords = 0;

    // The built-in values, in the order the load writes them.
    static ServerSettings BuiltIn();
};

inline constexpr int kVersionMajor = IRCD_VERSION_MAJOR;
inline constexpr int kVersionMinor = IRCD_VERSION_MINOR;
inline constexpr int kVersionRevision = IRCD_VERSION_REVISION;

struct ServerIdentity {
    std::string ServerName;
    std::string Version;
    std::string ReleaseTag;
    std::string CreatedDate;
};

// "v" major "." minor "." revision.
std::string VersionText();

// Texts written at load: the line terminators and the plug-in's folder with its two file paths.
struct SharedTexts {
    std::string CrLf = "\r\n";
    std::string Cr = "\r";
    std::string Lf = "\n";
    std::string Folder;
    std::string ConfPath;
    std::string MotdPath;
};

struct ServerCounters {
    std::int32_t ConnectCount = 0;
    std::int32_t ConnAccepted = 0;
    std::int32_t ConnRefused = 0;
    std::int32_t ConnKilled = 0;
    std::int32_t BytesSent = 0;
    std::int32_t LinesSent = 0;
    std::int32_t BytesReceived = 0;
    std::int32_t LinesReceived = 0;
};

// The uptime held as digits, as the timer advances it.
struct UptimeClock {
    std::array<std::int16_t, 2> UptimeSec{};  // units, tens
    std::array<std::int16_t, 2> UptimeMin{};  // units, tens
    std::int16_t UptimeHours = 0;
    std::int16_t UptimeDays = 0;

    void Reset() { *this = UptimeClock{}; }
};

// A server-wide ban list: masks of the form user@host with their reasons, position k of both.
struct ServerBanList {
    std::vector<std::string> Masks;
    std::vector<std::string> Reasons;

    std::size_t Count() const { return Masks.size(); }
    void Add(std::string mask, std::string reason) {
        Masks.push_back(std::move(mask));
        Reasons.push_back(std::move(reason));
    }
    void Clear() {
        Masks.clear();
        Reasons.clear();
    }
};

// What ircd.conf provides, besides the port and operator lists that the window's hidden lists
// hold.
struct ServerConfig {
    std::string ConfServerName;
    std::string ServerDescription;
    std::string AdminLoc1;
    std::string AdminLoc2;
    std::string AdminContact;
    std::string DiePassword;
    std::string RestartPassword;
    ServerBanList Akills;
    ServerBanList Klines;
    ServerBanList Excepts;
};

// Use and byte count of one command word.
struct CommandStat {
    std::int16_t UseCount = 0;
    std::int16_t ByteCount = 0;
};

inline constexpr int kCommandStatCount = 57;
using CommandStats = std::array<CommandStat, kCommandStatCount>;

}  // namespace ircd
