#include "protocol/Registry.h"

#include <cstring>
#include <type_traits>

namespace protocol {
namespace {

PluginIdentity g_identity;
bool g_registered = false;
ffgl::PluginInfoStruct g_info{};
ffgl::PluginExtendedInfoStruct g_extended{};

// Hosts may ask for these records after the library's static destructors ran
// (from their own exit-time clean-up): none of them may have a destructor.
static_assert(std::is_trivially_destructible_v<PluginIdentity> &&
                  std::is_trivially_destructible_v<ffgl::PluginInfoStruct> &&
                  std::is_trivially_destructible_v<ffgl::PluginExtendedInfoStruct>,
              "the identity records outlive static destruction");

// Fixed-size record fields: at most `size` characters, no terminator when full,
// zero-filled otherwise.
void CopyFixed(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

void RegisterPlugin(const PluginIdentity& identity) {
    g_identity = identity;
    g_registered = true;
    g_info = ffgl::PluginInfoStruct{};
    g_info.APIMajorVersion = identity.apiMajor;
    g_info.APIMinorVersion = identity.apiMinor;
    // Fixed-size fields: copied without terminator when full, zero-filled otherwise.
    CopyFixed(g_info.PluginUniqueID, sizeof g_info.PluginUniqueID, identity.uniqueId);
    CopyFixed(g_info.PluginName, sizeof g_info.PluginName, identity.name);
    g_info.PluginType = identity.type;
    g_extended = ffgl::PluginExtendedInfoStruct{
        identity.versionMajor, identity.versionMinor, identity.description, identity.about, 0, nullptr};
}

const PluginIdentity* RegisteredPlugin() { return g_registered ? &g_identity : nullptr; }
const ffgl::PluginInfoStruct& PluginInfoRecord() { return g_info; }
const ffgl::PluginExtendedInfoStruct& PluginExtendedInfoRecord() { return g_extended; }

}  // namespace protocol
