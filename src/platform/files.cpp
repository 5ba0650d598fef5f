/*
 * Implements the whole-file operations directly on POSIX calls. Every method opens what it needs
 * and holds nothing between calls, so the class has no state and no required order of use.
 * Failures come back as false or nullopt, and reads and writes interrupted by a signal are tried
 * again. Append and Replace share WriteFully, which copes with partial writes.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace ircd {

namespace {

// write may accept fewer bytes than asked, so the rest is offered again. On false, part of the
// data may already be in the file.
bool WriteFully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Compares with the names in the listing instead of asking for the path, so a file system that
// ignores case cannot pass off another spelling. stat follows links, so a link to a regular file
// counts.
bool PosixFileSystem::FolderHasFile(const std::string& folder, std::string_view name) const {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        if (name != entry->d_name) continue;
        struct stat st {};
        const std::string path = folder + "/" + entry->d_name;
        found = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        break;
    }
    ::closedir(dir);
    return found;
}

bool PosixFileSystem::Exists(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> PosixFileSystem::ReadAll(const std::string& path) const {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // What was read so far is dropped; a caller never gets a partial file as if it were
            // whole.
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::optional<std::uint64_t> PosixFileSystem::Size(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> PosixFileSystem::ReadTail(const std::string& path,
                                                     std::size_t count) const {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    // The size is asked of the open descriptor, so it belongs to the same file that is read below,
    // even if the path is renamed meanwhile.
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // For 10 bytes and a count of 4, want is 4 and reading starts at offset 6; for a count of 20,
    // want is 10 and it starts at 0.
    const std::size_t want = size < count ? static_cast<std::size_t>(size) : count;
    std::string tail(want, '\0');
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n =
            ::pread(fd.get(), tail.data() + got, want - got, static_cast<off_t>(size - want + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes before want is reached means that the file shrank after its size was taken.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return tail;
}

bool PosixFileSystem::Append(const std::string& path, std::string_view data) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return false;
    return WriteFully(fd.get(), data);
}

bool PosixFileSystem::Replace(const std::string& path, std::string_view data) {
    // Placed beside the target because rename works only within one file system.
    const std::string temporary = path + ".tmp";
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return false;
        if (!WriteFully(fd.get(), data)) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // The descriptor's scope has ended by now, and the rename swaps the finished file in under the
    // old name in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ircd
