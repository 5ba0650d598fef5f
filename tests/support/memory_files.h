/*
 * Stands in for the disk with one map from full path to contents, which tests fill and inspect
 * directly. The two sets inject failures: reads of an unreadable path give nullopt, and writes to
 * an unwritable one return false and leave the map as it was. Folders exist just as prefixes of
 * the paths.
 */
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/files.h"

namespace ircd::test {

// Files held in memory. A path listed in `unreadable` exists but cannot be read.
class MemoryFileSystem : public FileSystem {
  public:
    std::map<std::string, std::string> files;
    std::set<std::string> unreadable;
    std::set<std::string> unwritable;

    bool FolderHasFile(const std::string& folder, std::string_view name) const override {
        return files.count(folder + "/" + std::string(name)) != 0;
    }
    bool Exists(const std::string& path) const override { return files.count(path) != 0; }
    std::optional<std::string> ReadAll(const std::string& path) const override {
        auto it = files.find(path);
        if (it == files.end() || unreadable.count(path)) return std::nullopt;
        return it->second;
    }
    // Answers for an unreadable path too, since its size is known even when its contents are
    // refused.
    std::optional<std::uint64_t> Size(const std::string& path) const override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second.size();
    }
    std::optional<std::string> ReadTail(const std::string& path, std::size_t count) const override {
        auto it = files.find(path);
        if (it == files.end() || unreadable.count(path)) return std::nullopt;
        const std::string& s = it->second;
        // With count 3, "abcde" gives "cde"; a shorter file comes back whole.
        return s.size() <= count ? s : s.substr(s.size() - count);
    }
    bool Append(const std::string& path, std::string_view data) override {
        if (unwritable.count(path)) return false;
        // Indexing creates a missing file as empty, so appending to a new path works.
        files[path] += data;
        return true;
    }
    bool Replace(const std::string& path, std::string_view data) override {
        if (unwritable.count(path)) return false;
        files[path] = std::string(data);
        return true;
    }
};

}  // namespace ircd::test
