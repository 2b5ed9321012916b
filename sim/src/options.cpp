/*
 * Turns the emulator's command line into Options, with one DeviceOptions per served device, and
 * supplies the usage text and the default device folder. Plain options go straight into Options.
 * Per-device options become closures tagged with an optional model and are applied after the loop.
 * At that point each served device starts from its model's factory defaults and receives, in
 * command-line order, every setting that names it or names no device. Any bad, duplicate or
 * misplaced option stops parsing with a message in error.
 */
#include "kavrel/sim/options.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace kavrel::sim {

// The first non-empty source wins: KAVREL_VHID_DIR as given, then a folder under XDG_RUNTIME_DIR.
// A variable that is set but empty counts as unset.
std::string defaultDeviceDir() {
    if (const char* d = std::getenv("KAVREL_VHID_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::string(x) + "/kavrel/virtual-hid";
    // The fallback folder carries the real user id, so different users get different folders, and
    // the result is never empty.
    return "/tmp/kavrel-" + std::to_string(getuid()) + "/virtual-hid";
}

// The text is returned exactly as written in the raw literal; its option list describes what
// parseOptions accepts.
std::string usageText() {
    return R"(Usage: kavrel-devsim [OPTION]...
Emulates the firmware of the Kavrel device family (mouse 0c45:7643, keyboard 0c45:6556,
mouse pad 0c45:5004) as virtual HID devices that Kavrel finds beside real ones, so that the
program can be tried and tested without hardware. Each device is served on a Unix socket in
the device folder; the devices are unplugged when the emulator ends.

Devices and folder:
  --dir DIR               device folder (default $KAVREL_VHID_DIR, else
                          $XDG_RUNTIME_DIR/kavrel/virtual-hid)
  --device NAME           serve a device: mouse, keyboard, pad, or foreign (the family's
                          vendor id with product id 7000); keyboard-mono is the keyboard
                          in its single-colour variant (USB release 1500); may be
                          repeated; default: mouse
  --key-slots [DEV:]N     key slots in the device information (byte 5); default mouse 8,
                          keyboard 106, pad 0
  --macro-units [DEV:]N   macro memory in 128-byte units (byte 6); default 32, pad 0
  --sensor [DEV:]HEX      sensor identifier (bytes 9-10), e.g. 3389 or 0x3325; default mouse
                          3389, others 0
  --record-byte [DEV:]ADDR=VALUE  a byte of the on-board records (commands 05/06) that
                          differs from the factory state at start, e.g. pad:3=0 (record 0's
                          speed byte); may be repeated; the restore command clears it

  --uhid                  present the devices to the running kernel through /dev/uhid
                          (root; modules uhid and hid-generic) instead of as sockets:
                          they get hidraw nodes, as real devices do

Faults (frames are the vendor reports a device receives, counted from 1 per device; each
option may be repeated and applies to every device unless given as DEV:K):
  --no-answer [DEV]       take every frame but never answer
  --no-answer-first [DEV:]N  leave frames 1 to N unanswered
  --status-ff [DEV:]K     answer frame K with status 0xFF (the frame is not carried out)
  --status-fe [DEV:]K     answer frame K with status 0xFE (the frame is not carried out)
  --fail-write [DEV:]K    report the write of frame K as failed (no answer; with --uhid
                          the kernel has taken the write, so only the answer is missing)
  --late-answer [DEV:]K   answer frame K only after 500 ms
  --disconnect-after [DEV:]K  unplug the device once frame K is answered

Timing and output:
  --usb-interval-ms N     USB timing model: every report, out and in, takes N ms, as on an
                          interrupt endpoint with that interval; default 0 (off)
  --dump FILE             write the state dump (JSON: memory areas in hex, frame log) to FILE
                          at exit and on the command "dump"
  --exit-on-eof           end when standard input ends (otherwise it is ignored from then on)
  --verbose               print every frame in and out on standard error
  --help                  show this text and exit
  --version               show the version and exit

Commands on standard input, one per line (each is answered with "ok" or "error: ..."):
  announce DEV USAGE      send consumer usage USAGE (hex, e.g. 0x401) and its release
  input DEV HEX           send one raw input report, report id first (e.g. 04ff00), of any
                          length: for clients that must cope with short or garbled reports
  dump [FILE]             write the state dump to FILE, else to the --dump file, else to
                          standard output as one line
  unplug DEV              remove the device
  plug DEV                bring an unplugged device back (its memory is kept)
  quit                    end the emulator

"ready" is printed on standard output once every device's socket (with --uhid: hidraw node) exists. The emulator ends on
"quit", SIGTERM, SIGINT, when its parent process ends, and at the end of standard input with
--exit-on-eof; it removes its devices' files on the way out.

Example:
  kavrel-devsim --device mouse --device keyboard
)";
}

namespace {

// Succeeds only when the whole string is a number in the base. A 0x or 0X prefix is stripped only
// for base 16, so "0x3325" parses but "0x10" in base 10 fails. Signs, trailing characters such as
// "12a", empty input and values too large for 64 bits all fail.
bool parseUnsigned(std::string_view s, std::uint64_t& v, int base = 10) {
    if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && p == s.data() + s.size();
}

// A value that may name its device: "mouse:3" or "3".
struct Scoped {
    // Empty when the value carried no device prefix, which means the setting is for every served
    // device.
    std::optional<Model> model;
    std::string value;
};

// Splits at the first colon only, so "mouse:3:4" gives the value "3:4", which the number parser
// later rejects. An empty value after the colon is passed on as it is, and the caller's parse
// fails on it.
bool splitScoped(const std::string& arg, Scoped& out, std::string& error) {
    const auto colon = arg.find(':');
    if (colon == std::string::npos) {
        out = {std::nullopt, arg};
        return true;
    }
    const auto m = modelFromName(arg.substr(0, colon));
    if (!m) {
        error = "unknown device '" + arg.substr(0, colon) + "'";
        return false;
    }
    out = {m, arg.substr(colon + 1)};
    return true;
}

} // namespace

// out is reset first. On failure it may be left partly filled, so only a true result makes it
// usable.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    out = Options{};
    // The order of the --device options is kept, and out.devices follows that order.
    std::vector<Model> models;
    // Settings are applied once every device is known, as an option may come before its --device.
    std::vector<std::pair<std::optional<Model>, std::function<void(DeviceOptions&)>>> settings;
    bool dirGiven = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and advances i, so the loop does not read
        // the value again as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // A [DEV:]number value, checked against max.
        auto scopedNumber = [&](std::optional<Model>& m, std::uint64_t& n, std::uint64_t min, std::uint64_t max,
                                int base = 10) {
            // The error quotes the whole argument, prefix included. m is only written on success.
            std::string v;
            Scoped s;
            if (!value(v) || !splitScoped(v, s, error)) return false;
            if (!parseUnsigned(s.value, n, base) || n < min || n > max) {
                error = "bad value '" + v + "' for " + a;
                return false;
            }
            m = s.model;
            return true;
        };
        // Fresh for each argument. An m that stays empty makes the setting apply to every device.
        std::optional<Model> m;
        std::uint64_t n = 0;
        // --help and --version only set flags; parsing goes on, so a later bad option still makes
        // the call fail.
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else if (a == "--dir") {
            if (!value(out.dir)) return false;
            dirGiven = true;
        } else if (a == "--device") {
            std::string v;
            if (!value(v)) return false;
            // keyboard-mono is the Keyboard model, so giving it together with keyboard is rejected
            // as a duplicate.
            const bool mono = v == "keyboard-mono";
            const auto model = mono ? std::optional<Model>(Model::Keyboard) : modelFromName(v);
            if (!model) {
                error = "unknown device '" + v + "' (mouse, keyboard, pad, foreign)";
                return false;
            }
            for (Model have : models)
                if (have == *model) {
                    error = "device '" + v + "' given twice";
                    return false;
                }
            models.push_back(*model);
            // The release is queued as a Keyboard-scoped setting, so it lands after the model
            // defaults are filled in.
            if (mono)
                settings.push_back({Model::Keyboard, [](DeviceOptions& d) {
                                        d.firmware.release = kSingleColourKeyboardRelease;
                                    }});
        } else if (a == "--no-answer") {
            // The device name is optional here: take the next argument only when it names one.
            if (i + 1 < args.size() && modelFromName(args[i + 1])) m = modelFromName(args[++i]);
            // Sets a flag only, so repeating it for the same device changes nothing.
            settings.push_back({m, [](DeviceOptions& d) { d.faults.noAnswer = true; }});
        } else if (a == "--no-answer-first") {
            // A minimum of 0 makes "--no-answer-first 0" valid.
            if (!scopedNumber(m, n, 0, UINT64_MAX)) return false;
            settings.push_back({m, [n](DeviceOptions& d) { d.faults.noAnswerFirst = n; }});
        } else if (a == "--status-ff" || a == "--status-fe" || a == "--fail-write" || a == "--late-answer" ||
                   a == "--disconnect-after") {
            // Frames are counted from 1, so a frame number of 0 is rejected here.
            if (!scopedNumber(m, n, 1, UINT64_MAX)) return false;
            // A pointer to member picks which frame set the closure fills. Because these are sets,
            // giving the same frame twice stores it once.
            std::set<std::uint64_t> Faults::*which = a == "--status-ff"    ? &Faults::statusFF
                                                     : a == "--status-fe"  ? &Faults::statusFE
                                                     : a == "--fail-write" ? &Faults::failWrite
                                                     : a == "--late-answer" ? &Faults::lateAnswer
                                                                            : &Faults::disconnectAfter;
            // n and which are captured by value because the closure runs after the loop, when both
            // locals are gone.
            settings.push_back({m, [n, which](DeviceOptions& d) { (d.faults.*which).insert(n); }});
        } else if (a == "--key-slots") {
            // The range matches the single byte the value occupies in the device information.
            if (!scopedNumber(m, n, 0, 255)) return false;
            settings.push_back({m, [n](DeviceOptions& d) { d.firmware.keySlots = static_cast<std::uint8_t>(n); }});
        } else if (a == "--macro-units") {
            if (!scopedNumber(m, n, 0, 255)) return false;
            settings.push_back(
                {m, [n](DeviceOptions& d) { d.firmware.macroUnits = static_cast<std::uint8_t>(n); }});
        } else if (a == "--sensor") {
            // Read in base 16 with or without the prefix, so "3389" means 0x3389. The upper limit
            // keeps the value within the two sensor bytes.
            if (!scopedNumber(m, n, 0, 0xFFFF, 16)) return false;
            settings.push_back({m, [n](DeviceOptions& d) { d.firmware.sensor = static_cast<std::uint16_t>(n); }});
        } else if (a == "--record-byte") {
            // Expects [DEV:]ADDR=VALUE with both numbers in decimal. For example "pad:3=0" gives
            // scope pad, address 3 and byte 0, and "3=0=1" fails because "0=1" is not a number.
            std::string v;
            Scoped s;
            if (!value(v) || !splitScoped(v, s, error)) return false;
            const auto eq = s.value.find('=');
            std::uint64_t addr = 0, byte = 0;
            if (eq == std::string::npos || !parseUnsigned(s.value.substr(0, eq), addr) ||
                !parseUnsigned(s.value.substr(eq + 1), byte) || addr >= kRecordCount * kRecordSize || byte > 255) {
                error = "bad value '" + v + "' for --record-byte (ADDR=VALUE, ADDR below 320, VALUE 0-255)";
                return false;
            }
            m = s.model;
            // Each occurrence appends an entry, so the same address given twice yields two entries
            // in order.
            settings.push_back({m, [addr, byte](DeviceOptions& d) {
                                    d.firmware.recordBytes.emplace_back(static_cast<std::uint16_t>(addr),
                                                                        static_cast<std::uint8_t>(byte));
                                }});
        } else if (a == "--usb-interval-ms") {
            std::string v;
            if (!value(v)) return false;
            // A single global setting, limited to 0 to 1000 ms.
            if (!parseUnsigned(v, n) || n > 1000) {
                error = "bad value '" + v + "' for --usb-interval-ms (0-1000)";
                return false;
            }
            out.usbIntervalMs = static_cast<unsigned>(n);
        } else if (a == "--dump") {
            if (!value(out.dumpFile)) return false;
        } else if (a == "--uhid") {
            out.uhid = true;
        } else if (a == "--exit-on-eof") {
            out.exitOnEof = true;
        } else if (a == "--verbose" || a == "-v") {
            out.verbose = true;
        } else {
            // Anything unrecognised, positional arguments included, ends parsing.
            error = "unknown option '" + a + "' (see --help)";
            return false;
        }
    }

    // The mouse is served only when no --device was given at all.
    if (models.empty()) models.push_back(Model::Mouse);
    // Scoped settings must name a served device. For example "--key-slots pad:4" without "--device
    // pad" fails here rather than being dropped silently.
    for (const auto& [scope, apply] : settings) {
        if (!scope) continue;
        bool served = false;
        for (Model have : models) served = served || have == *scope;
        if (!served) {
            error = "option for device '" + std::string(modelName(*scope)) + "', which is not served";
            return false;
        }
    }
    // Settings apply in command-line order, so a later one wins on scalar fields. With
    // "--key-slots 10 --key-slots mouse:20", the mouse gets 20 and other devices get 10.
    for (Model model : models) {
        DeviceOptions d{FirmwareConfig::defaults(model), {}};
        for (const auto& [scope, apply] : settings)
            if (!scope || *scope == model) apply(d);
        out.devices.push_back(d);
    }
    // The environment is read only when --dir was absent. Since defaultDeviceDir never returns an
    // empty string, the error below can come only from an explicit empty --dir.
    if (!dirGiven) out.dir = defaultDeviceDir();
    if (out.dir.empty()) {
        error = "empty device folder";
        return false;
    }
    return true;
}

} // namespace kavrel::sim
