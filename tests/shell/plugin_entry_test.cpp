/*
 * Opens the built plugin library at run time and calls its exported functions from outside, as a
 * host program would. The tests cover which symbols can be found, how live objects hold back
 * unloading, and what registration writes to the file named by an environment variable. Objects
 * have to be released before their Plugin goes out of scope, because their code lies in the
 * library it closes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/plugin_api.h"

namespace {

using GetClassObjectFn = int (*)(const char*, const char*, void**);
using NoArgFn = int (*)();

// Holds the library open for one test; the function pointers are valid only that long. If opening
// fails they all stay null, so the tests assert library before calling through them.
struct Plugin {
    void* library = nullptr;
    GetClassObjectFn get_class_object = nullptr;
    NoArgFn can_unload_now = nullptr, register_server = nullptr, unregister_server = nullptr;

    Plugin() {
        // RTLD_NOW resolves all functions at once, so a missing one fails here and not at its
        // first call.
        library = ::dlopen(IRCD_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        get_class_object =
            reinterpret_cast<GetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
        can_unload_now = reinterpret_cast<NoArgFn>(::dlsym(library, "DllCanUnloadNow"));
        register_server = reinterpret_cast<NoArgFn>(::dlsym(library, "DllRegisterServer"));
        unregister_server = reinterpret_cast<NoArgFn>(::dlsym(library, "DllUnregisterServer"));
    }
    ~Plugin() {
        if (library) ::dlclose(library);
    }
};

// A file that does not exist reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PluginEntryPoints, ExportsOnlyTheFourEntryPoints) {
    Plugin p;
    ASSERT_NE(p.library, nullptr) << ::dlerror();
    EXPECT_NE(p.get_class_object, nullptr);
    EXPECT_NE(p.can_unload_now, nullptr);
    EXPECT_NE(p.register_server, nullptr);
    EXPECT_NE(p.unregister_server, nullptr);
    // This is the mangled name of the C++ function ircd::SendToSlot. A null result shows that the
    // library does not export it.
    EXPECT_EQ(
        ::dlsym(
            p.library,
            "_ZN4ircd10SendToSlotERNS_11ServerStateEsSt17basic_string_viewIcSt11char_traitsIcEE"),
        nullptr);
}

TEST(PluginEntryPoints, FactoryCreatesDataAndCountsLiveObjects) {
    Plugin p;
    ASSERT_NE(p.library, nullptr);
    EXPECT_EQ(p.can_unload_now(), ircd_plugin::kOk);
    void* object = nullptr;
    EXPECT_EQ(p.get_class_object("{00000000-0000-0000-0000-000000000000}",
                                 ircd_plugin::kFactoryInterfaceId, &object),
              ircd_plugin::kClassNotAvailable);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(
        p.get_class_object(ircd_plugin::kDataClassId, ircd_plugin::kFactoryInterfaceId, &object),
        ircd_plugin::kOk);
    auto* factory = static_cast<ircd_plugin::IClassFactory*>(object);
    // The factory alone already counts as a live object.
    EXPECT_EQ(p.can_unload_now(), ircd_plugin::kFalse);
    ircd_plugin::IData* data = nullptr;
    ASSERT_EQ(factory->CreateInstance(&data), ircd_plugin::kOk);
    // Goes before the data object, so the next check proves that the data object holds the library
    // by itself.
    factory->Release();
    EXPECT_EQ(p.can_unload_now(), ircd_plugin::kFalse);
    EXPECT_STREQ(data->Name(), "IRC server");
    data->Release();
    EXPECT_EQ(p.can_unload_now(), ircd_plugin::kOk);
}

TEST(PluginEntryPoints, RegistrationAddsAndRemovesItsOwnLine) {
    Plugin p;
    ASSERT_NE(p.library, nullptr);
    char folder[] = "/tmp/ircd-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // The folder sub does not exist yet, so registering has to create it.
    const std::string registry = std::string(folder) + "/sub/plugins";
    ::setenv(ircd_plugin::kRegistryVariable, registry.c_str(), 1);
    { std::ofstream(std::string(folder) + "/dummy"); }
    ASSERT_EQ(p.register_server(), ircd_plugin::kOk);
    // Registering again must not add a second line; the comparison below allows exactly one.
    ASSERT_EQ(p.register_server(), ircd_plugin::kOk);
    const std::string once = ReadFile(registry);
    char resolved[4096];
    // The registered path is the resolved one, so the build's path is resolved before comparing.
    ASSERT_NE(::realpath(IRCD_PLUGIN_FILE, resolved), nullptr);
    EXPECT_EQ(once, std::string(ircd_plugin::kDataClassId) + " " + resolved + "\n");
    {
        std::ofstream out(registry, std::ios::app);
        // An entry of another plugin, which unregistering has to leave in place.
        out << "{OTHER} /somewhere/else.so\n";
    }
    ASSERT_EQ(p.unregister_server(), ircd_plugin::kOk);
    EXPECT_EQ(ReadFile(registry), "{OTHER} /somewhere/else.so\n");
    ::unsetenv(ircd_plugin::kRegistryVariable);
}

}  // namespace
