// KDE Plasma: the input settings ("kcminputrc") and global settings ("kdeglobals") files, and
// the session-bus signals with which KConfig and KGlobalSettings announce a change.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "kavrel/os/diag.h"
#include "kavrel/pointer/pointer.h"
#include "kdeconfig.h"

namespace kavrel::pointer {


namespace {

constexpr int kSettingsChanged = 3; // KGlobalSettings::SettingsChanged
constexpr int kSettingsMouse = 0;   // KGlobalSettings::SETTINGS_MOUSE

// The session bus, when the session has one; never starts a bus of its own.
GDBusConnection* sessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address GIO falls back to the "bus" socket in the runtime directory, so its
    // existence is checked first; the error_code form returns false rather than throwing.
    if (!address || !*address) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        if (!runtime || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)) return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        os::debugf("pointer settings: no session bus (%s)", error ? error->message : "?");
        g_clear_error(&error);
    }
    return bus;
}

class KdeBackend final : public Backend {
public:
    // bus_ is null when notify is off or no bus exists; writes still happen, only the
    // announcements are skipped.
    KdeBackend(std::filesystem::path dir, bool notify) : dir_(std::move(dir)), bus_(notify ? sessionBus() : nullptr) {}
    ~KdeBackend() override {
        if (bus_) {
            // Queued signals leave before the connection reference is dropped.
            g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    std::string_view name() const override { return "kde"; }

    std::optional<int> readSpeed() override {
        const auto v = kde::readValue(dir_ / "kcminputrc", "Mouse", "XLbInptPointerAcceleration");
        // A missing file or key reads as the neutral speed.
        if (!v) return kSpeedNeutral; // Plasma's default acceleration is 0
        char* end = nullptr;
        const double a = std::strtod(v->c_str(), &end);
        // strtod takes the leading number, so "0.5x" gives 0.5 and speed 15; text without a number
        // falls back to neutral.
        return end == v->c_str() ? kSpeedNeutral : speedFromAccel(a);
    }

    bool applySpeed(int speed) override {
        char value[32];
        // Speed 15 is written as "0.500", speed 1 as "-0.900".
        std::snprintf(value, sizeof value, "%.3f", accelFromSpeed(speed));
        // A failed write returns false and announces nothing.
        if (!kde::writeValue(dir_ / "kcminputrc", "Mouse", "XLbInptPointerAcceleration", value)) return false;
        // The object path names the changed file within the config directory.
        announce("/kcminputrc", "Mouse", "XLbInptPointerAcceleration");
        return true;
    }

    bool applyWheelLines(int lines) override {
        // The count is written as given, without a range check.
        if (!kde::writeValue(dir_ / "kdeglobals", "KDE", "WheelScrollLines", std::to_string(lines))) return false;
        announce("/kdeglobals", "KDE", "WheelScrollLines");
        return true;
    }

private:
    void announce(const char* path, const char* group, const char* key) {
        // Emission errors are ignored; the files are already written.
        if (!bus_) return;
        // KConfigWatcher: ConfigChanged(a{saay}) on the file's path.
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("aay"));
        // The key travels as a byte string, the ay of the signature.
        g_variant_builder_add_value(&keys, g_variant_new_bytestring(key));
        GVariantBuilder groups;
        g_variant_builder_init(&groups, G_VARIANT_TYPE("a{saay}"));
        // One group holding one key; adding the builder by address closes it into the dictionary
        // entry.
        g_variant_builder_add(&groups, "{saay}", group, &keys);
        g_dbus_connection_emit_signal(bus_, nullptr, path, "org.kde.kconfig.notify", "ConfigChanged",
                                      g_variant_new("(a{saay})", &groups), nullptr);
        // KGlobalSettings: the mouse settings changed.
        g_dbus_connection_emit_signal(bus_, nullptr, "/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
                                      g_variant_new("(ii)", kSettingsChanged, kSettingsMouse), nullptr);
        // Both signals leave before the apply thread moves on.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

    std::filesystem::path dir_;
    GDBusConnection* bus_;
};

} // namespace

std::unique_ptr<Backend> makeKdeBackend(const std::filesystem::path& configDir, bool notify) {
    // Never null, even without a bus or existing files.
    return std::make_unique<KdeBackend>(configDir, notify);
}

} // namespace kavrel::pointer
