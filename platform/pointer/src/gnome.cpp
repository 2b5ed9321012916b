// GNOME and the desktops that read its settings: GSettings through GIO.
#include <gio/gio.h>

#include "kavrel/os/diag.h"
#include "kavrel/pointer/pointer.h"

namespace kavrel::pointer {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";
constexpr const char* kSpeedKey = "speed";

class GnomeBackend final : public Backend {
public:
    // Takes over the GSettings reference that the destructor releases.
    explicit GnomeBackend(GSettings* s) : s_(s) {}
    ~GnomeBackend() override {
        // Flushes pending writes before the object is released.
        g_settings_sync();
        g_object_unref(s_);
    }
    std::string_view name() const override { return "gnome"; }
    // Always yields a speed, the key being checked to exist before this object is made.
    std::optional<int> readSpeed() override { return speedFromAccel(g_settings_get_double(s_, kSpeedKey)); }
    bool applySpeed(int speed) override {
        // False when GSettings refuses the write, for example when the key is not writable.
        const bool ok = g_settings_set_double(s_, kSpeedKey, accelFromSpeed(speed));
        g_settings_sync(); // the write reaches the backend before the thread waits again
        return ok;
    }
    bool applyWheelLines(int) override { return false; }

private:
    GSettings* s_;
};

} // namespace

std::unique_ptr<Backend> makeGnomeBackend() {
    // Null when the system has no schema source.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    // TRUE also searches the parent sources of the default one.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) {
        os::debugf("pointer settings: the schema %s is not installed", kSchema);
        return nullptr;
    }
    // Settings are made only for a schema with the speed key, with the default backend and the
    // schema's own path.
    GSettings* s = g_settings_schema_has_key(schema, kSpeedKey) ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    // The lookup's reference is dropped whether or not settings were made.
    g_settings_schema_unref(schema);
    if (!s) return nullptr;
    return std::make_unique<GnomeBackend>(s);
}

} // namespace kavrel::pointer
