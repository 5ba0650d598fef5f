// The plug-in library's exported entry points.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/data.h"
#include "shell/plugin_api.h"

namespace ircd {
namespace {

// A factory with no state or count of its own: AddRef and Release move the module-wide count that
// DllCanUnloadNow reads, so a host holding the factory keeps the library loaded. Release frees
// nothing, because the one instance is a static.
class DataFactory : public ircd_plugin::IClassFactory {
  public:
    void AddRef() override { AddModuleReference(); }
    void Release() override { ReleaseModuleReference(); }
    int CreateInstance(ircd_plugin::IData** object) override {
        if (object == nullptr) return ircd_plugin::kFail;
        *object = new Data(PluginFolder());
        return ircd_plugin::kOk;
    }
    // Locks share the count with references, so each LockServer(true) needs its own
    // LockServer(false) before the library may go.
    int LockServer(bool lock) override {
        if (lock)
            AddModuleReference();
        else
            ReleaseModuleReference();
        return ircd_plugin::kOk;
    }
};

DataFactory& Factory() {
    static DataFactory factory;
    return factory;
}

// A variable that is set but empty counts as unset. Without HOME the path is relative to the
// working directory: ./.config/ircd/plugins.
std::string RegistryPath() {
    if (const char* path = std::getenv(ircd_plugin::kRegistryVariable); path && *path) return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/ircd/plugins";
}

// dladdr maps the address of this very function to the library holding it. realpath then makes the
// name absolute, so the entry holds whatever the host's working directory is; if that fails, the
// loader's own name is used.
std::string PluginPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PluginPath), &info) == 0 || !info.dli_fname) return {};
    char resolved[4096];
    if (::realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

// The registry's lines without the plug-in's own entry.
std::vector<std::string> OtherEntries(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        // Compares only the start of the line, so the own entry goes whatever path follows the id.
        // Blank lines go too.
        if (!line.empty() && line.rfind(ircd_plugin::kDataClassId, 0) != 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Rebuilds the whole list without the own entry and adds it back last if wanted, so registering
// twice still leaves one line.
int WriteRegistry(bool with_own_entry) {
    PosixFileSystem files;
    const std::string path = RegistryPath();
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        // Creates each parent in turn: for /a/b it makes /a, then /a/b. Results are ignored
        // because mkdir also fails on a folder that exists.
        for (std::size_t i = 1; i <= folder.size(); ++i) {
            if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
        }
    }
    const auto content = files.ReadAll(path);
    std::string out;
    for (const auto& line : OtherEntries(content.value_or(""))) out += line + "\n";
    if (with_own_entry) {
        const std::string own = PluginPath();
        // Returns before Replace, so the registry stays as it was.
        if (own.empty()) return ircd_plugin::kFail;
        out += std::string(ircd_plugin::kDataClassId) + " " + own + "\n";
    }
    return files.Replace(path, out) ? ircd_plugin::kOk : ircd_plugin::kFail;
}

}  // namespace
}  // namespace ircd

extern "C" {

__attribute__((visibility("default"))) int DllGetClassObject(const char* class_id,
                                                             const char* interface_id,
                                                             void** object) {
    if (object == nullptr) return ircd_plugin::kFail;
    *object = nullptr;
    if (class_id == nullptr || std::strcmp(class_id, ircd_plugin::kDataClassId) != 0)
        return ircd_plugin::kClassNotAvailable;
    if (interface_id == nullptr || std::strcmp(interface_id, ircd_plugin::kFactoryInterfaceId) != 0)
        return ircd_plugin::kNoInterface;
    auto& factory = ircd::Factory();
    // This reference belongs to the caller, who must Release it.
    factory.AddRef();
    *object = static_cast<ircd_plugin::IClassFactory*>(&factory);
    return ircd_plugin::kOk;
}

__attribute__((visibility("default"))) int DllCanUnloadNow(void) {
    return ircd::ModuleReferences() == 0 ? ircd_plugin::kOk : ircd_plugin::kFalse;
}

__attribute__((visibility("default"))) int DllRegisterServer(void) {
    return ircd::WriteRegistry(true);
}

__attribute__((visibility("default"))) int DllUnregisterServer(void) {
    return ircd::WriteRegistry(false);
}
}
