#pragma once

// The plug-in's whole public face: four C entry points and the Data object's interface. The host
// includes nothing else of the server.

namespace ircd_plugin {

// Results, after the component model's convention: 0 success, 1 "no", negative failures.
inline constexpr int kOk = 0;
inline constexpr int kFalse = 1;
inline constexpr int kFail = -1;
inline constexpr int kClassNotAvailable = -2;
inline constexpr int kNoInterface = -3;

inline constexpr const char* kDataClassId = "{6A1F3C52-4E0B-4D7A-9C21-7F3B2E8D5A10}";
inline constexpr const char* kFactoryInterfaceId = "IClassFactory";

// The tray menu's commands, as the host may request them.
enum TrayCommand { kMenuShow = 1, kMenuRehash, kMenuStart, kMenuRestart, kMenuStop, kMenuExit };

class IData {
  public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // "IRC server".
    virtual const char* Name() = 0;
    // Loads the control window (which starts the server when ircd.conf names one) and shows it.
    virtual void Plugin() = 0;
    // Runs the window thread until the control window is unloaded; returns 0. SIGINT and SIGTERM
    // are Exit, SIGHUP is Rehash: the host blocks the three in every thread before it loads the
    // plug-in, and the loop takes them.
    virtual int MessageLoop(int argc, char** argv) = 0;
    // Requests a tray menu command; safe from any thread.
    virtual void PostTrayCommand(int command) = 0;

  protected:
    virtual ~IData() = default;
};

class IClassFactory {
  public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int CreateInstance(IData** object) = 0;
    virtual int LockServer(bool lock) = 0;

  protected:
    virtual ~IClassFactory() = default;
};

// Where DllRegisterServer records the plug-in: the file named by this environment variable, or
// ~/.config/ircd/plugins. Each line is a class id, a blank and the plug-in's path.
inline constexpr const char* kRegistryVariable = "IRCD_PLUGIN_REGISTRY";

}  // namespace ircd_plugin

extern "C" {
int DllGetClassObject(const char* class_id, const char* interface_id, void** object);
int DllCanUnloadNow(void);
int DllRegisterServer(void);
int DllUnregisterServer(void);
}
