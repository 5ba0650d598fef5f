#include "shell/data.h"

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/socket_control.h"
#include "shell/headless_view.h"
#include "shell/window_host.h"
#include "shell/window_mode.h"

namespace ircd {

namespace {
// The component model's count of live objects: the one piece of module state it needs.
std::atomic<long> module_references{0};
}  // namespace

void AddModuleReference() {
    ++module_references;
}
void ReleaseModuleReference() {
    --module_references;
}
long ModuleReferences() {
    return module_references.load();
}

std::string PluginFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    char resolved[4096];
    std::string path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

#ifdef IRCD_WITH_WINDOW
namespace {

// The window's module, beside the plug-in or where the build left it. Qt cannot be unloaded
// safely, so the module stays once loaded (it is linked with -z nodelete).
RunWindowEntry LoadWindowModule() {
    for (const std::string& path :
         {PluginFolder() + "/" + kWindowModuleFile, std::string(IRCD_WINDOW_MODULE_BUILT)}) {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) continue;
        if (auto run = reinterpret_cast<RunWindowEntry>(::dlsym(module, kRunWindowEntry)))
            return run;
    }
    std::fprintf(stderr,
                 "ircd: the control window's module cannot be loaded (%s), running headless\n",
                 kWindowModuleFile);
    return nullptr;
}

}  // namespace
#endif

Data::Data(std::string folder) {
    AddModuleReference();
    // Every connection holds a descriptor; the default soft limit would cap the users far
    // below the server's own limit.
    RaiseFileLimit();
    server_ = std::make_unique<Server>(loop_, clock_, files_, std::move(folder));
    // Once for the object's life: a window loaded again must not print every line twice.
    AttachHeadlessView(server_->state());
}

Data::~Data() {
    server_.reset();
    ReleaseModuleReference();
}

void Data::AddRef() {
    ++references_;
}

void Data::Release() {
    if (--references_ == 0) delete this;
}

void Data::Plugin() {
    auto& window = server_->state().window;
    if (!window.loaded) server_->LoadControlWindow();
    window.visible = true;
}

int Data::MessageLoop(int argc, char** argv) {
    // Here and not at construction: tests create Data and Server in their own process. In
    // window mode the signal descriptor is one more in the epoll set that Qt watches.
    SignalWatch signal_watch(loop_, {SIGINT, SIGTERM, SIGHUP}, [this](int signal) {
        RunTrayCommand(signal == SIGHUP ? ircd_plugin::kMenuRehash : ircd_plugin::kMenuExit);
    });
#ifdef IRCD_WITH_WINDOW
    if (server_->state().window.loaded) {
        DisplayEnvironment environment = DisplayEnvironment::FromProcess();
        environment.x11Setup = &X11SetupAccepted;
        const auto choice = ChooseWindowMode(argc, argv, environment);
        if (choice.window) {
            if (const RunWindowEntry run = LoadWindowModule())
                return run(server_.get(), argc, argv, choice.qtPlatform.c_str());
        } else if (choice.displayUnreachable) {
            std::fputs("ircd: no display available, running headless\n", stderr);
        }
    }
#else
    (void)argc;
    (void)argv;
#endif
    // Without a window nobody could start the server again after a DIE: the process ends, as
    // on SIGTERM.
    while (server_->state().window.loaded) {
        loop_.RunOnce(-1);
        if (server_->shutDown()) RunTrayCommand(ircd_plugin::kMenuExit);
    }
    return 0;
}

void Data::PostTrayCommand(int command) {
    loop_.Post([this, command] { RunTrayCommand(command); });
}

void Data::RunTrayCommand(int command) {
    using namespace ircd_plugin;
    switch (command) {
        case kMenuShow:
            server_->MenuShow();
            break;
        case kMenuRehash:
            server_->MenuRehash();
            break;
        case kMenuStart:
            server_->MenuStart();
            break;
        case kMenuRestart:
            server_->MenuRestart();
            break;
        case kMenuStop:
            server_->MenuStop();
            break;
        case kMenuExit:
            server_->MenuExit();
            break;
        default:
            break;
    }
}

}  // namespace ircd
