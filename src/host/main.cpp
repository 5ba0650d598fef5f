// The host application: finds and loads the plug-in, creates its Data object, and runs the
// window thread until the control window is unloaded.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "shell/plugin_api.h"

namespace {

using GetClassObjectFn = int (*)(const char*, const char*, void**);
using CanUnloadNowFn = int (*)();

std::string ExecutableFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string folder(path);
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

std::string RegistryPath() {
    if (const char* p = std::getenv(ircd_plugin::kRegistryVariable); p && *p) return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/ircd/plugins";
}

// The registered plug-in of the Data class, else the one beside this executable.
std::string FindPlugin() {
    std::ifstream registry(RegistryPath());
    std::string line;
    const std::string id = ircd_plugin::kDataClassId;
    while (std::getline(registry, line)) {
        if (line.rfind(id + " ", 0) == 0) {
            const std::string path = line.substr(id.size() + 1);
            if (::access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return ExecutableFolder() + "/libircd_plugin.so";
}

}  // namespace

int main(int argc, char** argv) {
    // Before the plug-in loads, so that every thread it or Qt starts inherits the mask: the
    // plug-in's loop takes these three through a signal descriptor. A closed log pipe must not
    // end the server, nor a stray SIGUSR1.
    sigset_t taken;
    sigemptyset(&taken);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&taken, s);
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGUSR1, SIG_IGN);

    std::string plugin_path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) plugin_path = argv[++i];
    }
    if (plugin_path.empty()) plugin_path = FindPlugin();

    void* library = ::dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "ircd: cannot load %s: %s\n", plugin_path.c_str(), ::dlerror());
        return 1;
    }
    auto get_class_object =
        reinterpret_cast<GetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
    auto can_unload_now = reinterpret_cast<CanUnloadNowFn>(::dlsym(library, "DllCanUnloadNow"));
    if (get_class_object == nullptr || can_unload_now == nullptr) {
        std::fprintf(stderr, "ircd: %s is not a plug-in\n", plugin_path.c_str());
        return 1;
    }

    void* object = nullptr;
    if (get_class_object(ircd_plugin::kDataClassId, ircd_plugin::kFactoryInterfaceId, &object) !=
        ircd_plugin::kOk) {
        std::fprintf(stderr, "ircd: the plug-in offers no IRC server\n");
        return 1;
    }
    auto* factory = static_cast<ircd_plugin::IClassFactory*>(object);
    ircd_plugin::IData* data = nullptr;
    const int created = factory->CreateInstance(&data);
    factory->Release();
    if (created != ircd_plugin::kOk || data == nullptr) return 1;

    std::printf("%s\n", data->Name());
    std::fflush(stdout);

    data->Plugin();
    const int result = data->MessageLoop(argc, argv);
    data->Release();
    if (can_unload_now() == ircd_plugin::kOk) ::dlclose(library);
    return result;
}
