#include "protocol/HostLog.h"

#include <atomic>
#include <cstring>

#include "protocol/Registry.h"

namespace protocol {
namespace {

// A plain pointer, never destroyed: a host may log through us at any time.
std::atomic<ffgl::LogCallback> g_callback{nullptr};

}  // namespace

void SetHostLogCallback(ffgl::LogCallback callback) { g_callback.store(callback); }

void LogToHost(const std::string& line) {
    const ffgl::LogCallback callback = g_callback.load();
    if (callback == nullptr) return;
    std::string text = std::string(PluginInfoRecord().PluginName, strnlen(PluginInfoRecord().PluginName, 16)) + ": ";
    // One line: the driver's logs come in several.
    for (char c : line) text += c == '\n' || c == '\r' ? ' ' : c;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    callback(text.data());
}

bool FailureLog::FirstTime(FailureCause cause) {
    const size_t bit = static_cast<size_t>(cause);
    if (reported_.test(bit)) return false;
    reported_.set(bit);
    return true;
}

}  // namespace protocol
