#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ircd {

// Whole-file operations, behind an interface so that tests can make a file unreadable or
// missing without touching permissions.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Whether the folder's listing holds a regular file stored under exactly this name.
    virtual bool FolderHasFile(const std::string& folder, std::string_view name) const = 0;
    virtual bool Exists(const std::string& path) const = 0;
    // The whole content; nullopt when the file cannot be opened or read.
    virtual std::optional<std::string> ReadAll(const std::string& path) const = 0;
    // Size in bytes; nullopt when the file does not exist or cannot be queried.
    virtual std::optional<std::uint64_t> Size(const std::string& path) const = 0;
    // The last `count` bytes (fewer when the file is shorter).
    virtual std::optional<std::string> ReadTail(const std::string& path,
                                                std::size_t count) const = 0;
    virtual bool Append(const std::string& path, std::string_view data) = 0;
    // Replaces the content; written to a temporary file and renamed, so a crash leaves either
    // the old or the new content.
    virtual bool Replace(const std::string& path, std::string_view data) = 0;
};

class PosixFileSystem : public FileSystem {
  public:
    bool FolderHasFile(const std::string& folder, std::string_view name) const override;
    bool Exists(const std::string& path) const override;
    std::optional<std::string> ReadAll(const std::string& path) const override;
    std::optional<std::uint64_t> Size(const std::string& path) const override;
    std::optional<std::string> ReadTail(const std::string& path, std::size_t count) const override;
    bool Append(const std::string& path, std::string_view data) override;
    bool Replace(const std::string& path, std::string_view data) override;
};

}  // namespace ircd
