// kavrelctl: the running Kavrel's interface on the session bus, from a shell.
// Exit status: 0 done, 1 refused by Kavrel, 2 bad usage, 3 Kavrel is not running.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>
#include <functional>
#include <map>
#include <optional>

namespace {

// The exit statuses, in the same order as in mainHelp and the file header.
constexpr int kOk = 0, kRefused = 1, kUsage = 2, kNotRunning = 3;
// The well-known bus name, object path and interface; every method call and every signal match
// uses all three.
const QString kService = QStringLiteral("io.kavrel.Kavrel1");
const QString kPath = QStringLiteral("/io/kavrel/Kavrel1");
const QString kInterface = QStringLiteral("io.kavrel.Kavrel1");

// stdout is flushed after each line, so a program reading watch through a pipe sees each event as
// soon as it is printed.
void out(const QString& s) {
    std::fputs(s.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
void err(const QString& s) {
    std::fputs(("kavrelctl: " + s).toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// name is matched against the first argument, usage is the one-line synopsis and help is the text
// shown for COMMAND --help.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

// The order of the entries is the order in the main help. run dispatches by comparing names, and
// every name it does not test goes to watch, so a new entry needs its own branch there.
const Command kCommands[] = {
    {"devices", "devices", "Show which devices are connected, their product ids and the mouse's sensor and firmware."},
    {"profile", "profile list|select|add|copy|rename|delete|reset|import|export DEVICE KIND ...",
     "Profiles of a device (keyboard, mouse, pad) and kind (device, lighting, key):\n"
     "  profile list DEVICE KIND                 names, the selected one (*) and linked programs\n"
     "  profile select DEVICE KIND NAME          select a profile as the list does\n"
     "  profile add DEVICE KIND                  add a profile from the factory settings\n"
     "  profile copy DEVICE KIND [NAME]          copy a profile (default: the selected one)\n"
     "  profile rename DEVICE KIND NAME NEWNAME  rename a profile\n"
     "  profile delete DEVICE KIND NAME          delete a profile\n"
     "  profile reset DEVICE KIND [NAME]         reset a profile to the factory settings\n"
     "  profile import DEVICE KIND FILE [NAME]   import a file into a profile (device settings: a new one)\n"
     "  profile export DEVICE KIND FILE [NAME]   export a profile to a file\n"
     "A profile other than the selected one is selected first."},
    {"dpi", "dpi [level N DPI | colour N #RRGGBB | rate HZ | lift low|middle|high | line on|off | onboard N | pointer N | wheel N]",
     "The mouse's performance. Without arguments: DPI levels, colours, the level in use, report rate,\n"
     "lift-off, line correction, on-board profile, pointer speed and wheel lines.\n"
     "  dpi level N DPI        DPI of level N (1-7), a multiple of 50 from 50 to 16000\n"
     "  dpi colour N #RRGGBB   colour of level N\n"
     "  dpi rate HZ            report rate: 125, 250, 500 or 1000\n"
     "  dpi lift HEIGHT        lift-off distance: low, middle or high\n"
     "  dpi line on|off        line correction\n"
     "  dpi onboard N          the mouse's on-board profile (0-4)\n"
     "  dpi pointer N          system pointer speed: even, 2-20\n"
     "  dpi wheel N            system wheel lines: 1-100"},
    {"lighting", "lighting DEVICE [mode N | colour #RRGGBB | multicolour on|off | brightness N | speed N | direction left|right | synchronise]",
     "The lighting of a device (keyboard, mouse, pad). Without a setting: mode, colour, multicolour,\n"
     "brightness, speed and direction.\n"
     "  lighting DEVICE mode N               the N-th mode of the device's mode list (from 0)\n"
     "  lighting DEVICE colour #RRGGBB       the colour\n"
     "  lighting DEVICE multicolour on|off   several colours at once\n"
     "  lighting DEVICE brightness N         0-4\n"
     "  lighting DEVICE speed N              0 (fastest) to 4\n"
     "  lighting DEVICE direction left|right the direction of moving effects\n"
     "  lighting DEVICE synchronise          the other devices take this device's lighting\n"
     "A setting the current mode does not use is refused."},
    {"write-keys", "write-keys keyboard|mouse", "Write the key settings to the device, as the page's write button does."},
    {"watch", "watch [--count N]",
     "Print device connections and active-profile changes as they happen (after N events, stop)."},
};

// Exact, case-sensitive match by a linear search; nullptr for an unknown name.
const Command* findCommand(const QString& name) {
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

QString mainHelp() {
    QString s = QStringLiteral(
        "Usage: kavrelctl [--json] COMMAND [ARGUMENTS]\n"
        "Speaks to the running Kavrel on the session bus.\n\nCommands:\n");
    for (const Command& c : kCommands) s += QStringLiteral("  %1\n").arg(QLatin1String(c.usage));
    s += QStringLiteral(
        "\nOptions:\n  --json      machine-readable output\n  --help      this text; COMMAND --help for a command\n"
        "\nExit status: 0 done, 1 refused by Kavrel, 2 bad usage, 3 Kavrel is not running.");
    return s;
}

// Thrown by Ctl::usage and caught only in run, which prints the text with the command's synopsis
// and returns kUsage.
class Usage {
public:
    QString text;
};

// Holds the output mode and the command being run; each command function calls the service through
// it and prints results and errors through it.
class Ctl {
public:
    Ctl(bool json, const Command& cmd) : json_(json), cmd_(cmd) {}

    // Calls a method; the reply's arguments, or the exit status of the failure (reported).
    std::optional<QList<QVariant>> call(const QString& method, const QList<QVariant>& args, int& status) {
        // A blocking call with a 30 s timeout. Only a ReplyMessage counts as success; anything
        // else is sorted into an exit status below.
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        m.setArguments(args);
        const QDBusMessage reply = bus().call(m, QDBus::Block, 30000);
        if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments();
        const QString name = reply.errorName();
        // Errors saying the name has no owner, or that the connection or reply was lost, all mean
        // Kavrel is not there. A call that hits the 30 s timeout also ends here as NoReply.
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
            status = kNotRunning;
            report(QStringLiteral("Kavrel is not running"), name);
        } else {
            // Kavrel's own InvalidArgument error is treated as bad usage (status 2); every other
            // error it sends counts as refused (status 1).
            status = name == QLatin1String("io.kavrel.Kavrel1.Error.InvalidArgument") ? kUsage : kRefused;
            report(reply.errorMessage(), name);
        }
        return std::nullopt;
    }

    // In JSON mode, errors go to stderr as a compact {"error", "message"} object, so stdout only
    // ever carries results.
    void report(const QString& message, const QString& name) {
        if (json_) {
            QJsonObject o{{QStringLiteral("error"), name}, {QStringLiteral("message"), message}};
            std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stderr);
            std::fputc('\n', stderr);
        } else {
            err(message + QStringLiteral(" (") + name + QLatin1Char(')'));
        }
    }

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    // Objects and arrays are printed as they are; any other value is wrapped, so true prints as
    // {"result":true}. In text mode an empty text prints nothing, which is why setters are silent
    // on success.
    void print(const QJsonValue& value, const QString& text) {
        if (json_)
            out(value.isObject() ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
                : value.isArray() ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
                                  : QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("result"), value}})
                                                          .toJson(QJsonDocument::Compact)));
        else if (!text.isEmpty())
            out(text);
    }

    // Marked noreturn, so callers may go straight on after a failed check as if the arguments were
    // valid.
    [[noreturn]] void usage(const QString& why) const { throw Usage{why}; }

    bool json_;
    const Command& cmd_;
};

// A value still in D-Bus marshalled form is read as a list of ints; a QList<int> already
// unmarshalled gives the same array; anything else uses Qt's own conversion.
QJsonValue jsonOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) {
        const auto a = qvariant_cast<QDBusArgument>(v);
        QList<int> list;
        a >> list;
        QJsonArray arr;
        for (int i : list) arr.append(i);
        return arr;
    }
    if (v.metaType() == QMetaType::fromType<QList<int>>()) {
        QJsonArray arr;
        for (int i : v.value<QList<int>>()) arr.append(i);
        return arr;
    }
    return QJsonValue::fromVariant(v);
}

// Converts every entry of a reply map, so nested int arrays such as the DPI levels become JSON
// arrays.
QJsonObject jsonOf(const QVariantMap& m) {
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), jsonOf(it.value()));
    return o;
}

// qdbus_cast accepts both a marshalled argument and a plain map, so the callers need not know
// which form the reply came in.
QVariantMap mapOf(const QVariant& v) { return qdbus_cast<QVariantMap>(v); }

// On text that is not a number it throws Usage naming the field, for example: level "x" is not a
// number.
int parseInt(Ctl& c, const QString& s, const char* what) {
    bool ok = false;
    const int n = s.toInt(&ok);
    if (!ok) c.usage(QStringLiteral("%1 \"%2\" is not a number").arg(QLatin1String(what), s));
    return n;
}

// Relative paths are made absolute against kavrelctl's working folder before they are sent, since
// the running program resolves paths on its own; an empty path stays empty.
QString absolute(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }

// Asks for keyboard, mouse and pad in turn and stops at the first failed call with its status.
// Product, sensor and firmware values are printed as four hex digits with leading zeros, so 0x1a
// prints as 001a.
int devices(Ctl& c, const QStringList& a) {
    if (!a.isEmpty()) c.usage(QStringLiteral("devices takes no arguments"));
    QJsonObject all;
    QStringList lines;
    int status = kOk;
    for (const char* d : {"keyboard", "mouse", "pad"}) {
        const auto r = c.call(QStringLiteral("GetDevice"), {QString::fromLatin1(d)}, status);
        if (!r) return status;
        const QJsonObject o = jsonOf(mapOf(r->value(0)));
        all.insert(QLatin1String(d), o);
        QString line = QStringLiteral("%1: %2").arg(QLatin1String(d), o.value(QLatin1String("connected")).toBool()
                                                                         ? QStringLiteral("connected") : QStringLiteral("not connected"));
        if (o.value(QLatin1String("connected")).toBool())
            line += QStringLiteral(", product %1").arg(o.value(QLatin1String("product_id")).toInt(), 4, 16, QLatin1Char('0'));
        if (o.contains(QLatin1String("sensor_id")))
            line += QStringLiteral(", sensor %1, firmware %2")
                        .arg(o.value(QLatin1String("sensor_id")).toInt(), 4, 16, QLatin1Char('0'))
                        .arg(o.value(QLatin1String("firmware")).toInt(), 4, 16, QLatin1Char('0'));
        lines << line;
    }
    c.print(all, lines.join(QLatin1Char('\n')));
    return kOk;
}

// Arguments are OP DEVICE KIND followed by the rest, and need checks how many remain. simple puts
// the device and the kind in front, so every method gets (device, kind, ...).
int profile(Ctl& c, const QStringList& a) {
    if (a.size() < 3) c.usage(QStringLiteral("profile needs an operation, a device and a kind"));
    const QString op = a[0], dev = a[1], kind = a[2];
    const QStringList rest = a.mid(3);
    auto need = [&](int min, int max) {
        if (rest.size() < min || rest.size() > max) c.usage(QStringLiteral("wrong number of arguments for profile %1").arg(op));
    };
    int status = kOk;
    auto simple = [&](const QString& method, QList<QVariant> args) -> std::optional<QList<QVariant>> {
        args.prepend(kind);
        args.prepend(dev);
        return c.call(method, args, status);
    };
    if (op == QLatin1String("list")) {
        need(0, 0);
        const auto r = simple(QStringLiteral("ListProfiles"), {});
        if (!r) return status;
        // The reply holds the names, the selected index and the linked programs in that order. For
        // names [a, b] with 1 selected, the lines are " a" and "* b", and a tab with the program
        // follows when one is linked.
        const QStringList names = r->value(0).toStringList();
        const int selected = r->value(1).toInt();
        const QStringList programs = r->value(2).toStringList();
        QJsonArray arr;
        QStringList lines;
        for (int i = 0; i < names.size(); ++i) {
            // value(i) gives an empty string when the programs list is shorter, so such a profile
            // shows as unlinked.
            const QString program = programs.value(i);
            arr.append(QJsonObject{{QStringLiteral("name"), names[i]},
                                   {QStringLiteral("selected"), i == selected},
                                   {QStringLiteral("program"), program}});
            lines << QStringLiteral("%1 %2%3").arg(i == selected ? QStringLiteral("*") : QStringLiteral(" "), names[i],
                                                   program.isEmpty() ? QString() : QStringLiteral("\t") + program);
        }
        c.print(arr, lines.join(QLatin1Char('\n')));
        return kOk;
    }
    std::optional<QList<QVariant>> r;
    if (op == QLatin1String("select")) {
        need(1, 1);
        r = simple(QStringLiteral("SelectProfile"), {rest[0]});
    } else if (op == QLatin1String("add")) {
        need(0, 0);
        r = simple(QStringLiteral("AddProfile"), {});
    } else if (op == QLatin1String("copy")) {
        need(0, 1);
        // With NAME left out, an empty string is sent, which the help describes as the selected
        // profile.
        r = simple(QStringLiteral("CopyProfile"), {rest.value(0)});
    } else if (op == QLatin1String("rename")) {
        need(2, 2);
        r = simple(QStringLiteral("RenameProfile"), {rest[0], rest[1]});
    } else if (op == QLatin1String("delete")) {
        need(1, 1);
        r = simple(QStringLiteral("DeleteProfile"), {rest[0]});
    } else if (op == QLatin1String("reset")) {
        need(0, 1);
        r = simple(QStringLiteral("ResetProfile"), {rest.value(0)});
    } else if (op == QLatin1String("import")) {
        need(1, 2);
        // The command line gives FILE first, but the method takes the name first and then the
        // absolute path; an absent NAME is sent as an empty string.
        r = simple(QStringLiteral("ImportProfile"), {rest.value(1), absolute(rest[0])});
    } else if (op == QLatin1String("export")) {
        need(1, 2);
        r = simple(QStringLiteral("ExportProfile"), {rest.value(1), absolute(rest[0])});
    } else {
        c.usage(QStringLiteral("unknown profile operation \"%1\"").arg(op));
    }
    if (!r) return status;
    const QString name = r->value(0).toString();
    // The first reply value is taken as a profile name: when it is empty, JSON prints true and
    // text prints nothing.
    c.print(name.isEmpty() ? QJsonValue(true) : QJsonValue(name), name);
    return kOk;
}

// With no arguments it prints the performance state: level lines are numbered from 1, and "(in
// use)" marks the line whose number equals dpi_level.
int dpi(Ctl& c, const QStringList& a) {
    int status = kOk;
    if (a.isEmpty()) {
        const auto r = c.call(QStringLiteral("GetMousePerformance"), {}, status);
        if (!r) return status;
        const QJsonObject o = jsonOf(mapOf(r->value(0)));
        QStringList lines;
        const QJsonArray levels = o.value(QLatin1String("dpi")).toArray();
        const QJsonArray colours = o.value(QLatin1String("dpi_colours")).toArray();
        const int inUse = o.value(QLatin1String("dpi_level")).toInt();
        for (int i = 0; i < levels.size(); ++i)
            lines << QStringLiteral("level %1: %2 %3%4").arg(i + 1).arg(levels[i].toInt()).arg(colours[i].toString(),
                                                                                                 i + 1 == inUse ? QStringLiteral(" (in use)") : QString());
        lines << QStringLiteral("report rate: %1 Hz").arg(o.value(QLatin1String("report_rate")).toInt());
        lines << QStringLiteral("lift-off: %1").arg(o.value(QLatin1String("lift_off")).toString());
        lines << QStringLiteral("line correction: %1").arg(o.value(QLatin1String("line_correction")).toBool() ? QStringLiteral("on") : QStringLiteral("off"));
        lines << QStringLiteral("on-board profile: %1").arg(o.value(QLatin1String("onboard_profile")).toInt());
        lines << QStringLiteral("pointer speed: %1").arg(o.value(QLatin1String("pointer_speed")).toInt());
        lines << QStringLiteral("wheel lines: %1").arg(o.value(QLatin1String("wheel_lines")).toInt());
        c.print(o, lines.join(QLatin1Char('\n')));
        return kOk;
    }
    const QString what = a[0];
    const QStringList rest = a.mid(1);
    // level and colour take two values and every other setting takes one, checked before any value
    // is parsed.
    const int want = (what == QLatin1String("level") || what == QLatin1String("colour")) ? 2 : 1;
    if (rest.size() != want) c.usage(QStringLiteral("wrong number of arguments for dpi %1").arg(what));
    std::optional<QList<QVariant>> r;
    if (what == QLatin1String("level"))
        r = c.call(QStringLiteral("SetDpi"), {parseInt(c, rest[0], "level"), parseInt(c, rest[1], "DPI")}, status);
    else if (what == QLatin1String("colour") || what == QLatin1String("color"))
        r = c.call(QStringLiteral("SetDpiColour"), {parseInt(c, rest[0], "level"), rest[1]}, status);
    else if (what == QLatin1String("rate"))
        r = c.call(QStringLiteral("SetReportRate"), {parseInt(c, rest[0], "rate")}, status);
    else if (what == QLatin1String("lift"))
        r = c.call(QStringLiteral("SetLiftOff"), {rest[0]}, status);
    else if (what == QLatin1String("line")) {
        // Checked here and sent as a bool, so only the exact words on and off get through.
        if (rest[0] != QLatin1String("on") && rest[0] != QLatin1String("off")) c.usage(QStringLiteral("dpi line takes on or off"));
        r = c.call(QStringLiteral("SetLineCorrection"), {rest[0] == QLatin1String("on")}, status);
    } else if (what == QLatin1String("onboard"))
        r = c.call(QStringLiteral("SetOnboardProfile"), {parseInt(c, rest[0], "profile")}, status);
    else if (what == QLatin1String("pointer"))
        r = c.call(QStringLiteral("SetPointerSpeed"), {parseInt(c, rest[0], "speed")}, status);
    else if (what == QLatin1String("wheel"))
        r = c.call(QStringLiteral("SetWheelLines"), {parseInt(c, rest[0], "lines")}, status);
    else
        c.usage(QStringLiteral("unknown dpi setting \"%1\"").arg(what));
    if (!r) return status;
    c.print(QJsonValue(true), QString());
    return kOk;
}

// With only a device it reads the lighting. Otherwise it sends (device, setting, value) to
// SetLighting, and leaves checking the setting and the value to Kavrel.
int lighting(Ctl& c, const QStringList& a) {
    if (a.isEmpty()) c.usage(QStringLiteral("lighting needs a device"));
    int status = kOk;
    if (a.size() == 1) {
        const auto r = c.call(QStringLiteral("GetLighting"), {a[0]}, status);
        if (!r) return status;
        const QJsonObject o = jsonOf(mapOf(r->value(0)));
        QStringList lines;
        lines << QStringLiteral("mode: %1 %2").arg(o.value(QLatin1String("mode")).toInt()).arg(o.value(QLatin1String("mode_name")).toString());
        lines << QStringLiteral("colour: %1").arg(o.value(QLatin1String("colour")).toString());
        lines << QStringLiteral("multicolour: %1").arg(o.value(QLatin1String("multicolour")).toBool() ? QStringLiteral("on") : QStringLiteral("off"));
        lines << QStringLiteral("brightness: %1").arg(o.value(QLatin1String("brightness")).toInt());
        lines << QStringLiteral("speed: %1").arg(o.value(QLatin1String("speed")).toInt());
        lines << QStringLiteral("direction: %1").arg(o.value(QLatin1String("direction")).toInt());
        c.print(o, lines.join(QLatin1Char('\n')));
        return kOk;
    }
    // Both spellings count. synchronise takes no value and a.value(2) then sends an empty string;
    // every other setting needs exactly one value.
    const bool sync = a[1] == QLatin1String("synchronise") || a[1] == QLatin1String("synchronize");
    if (a.size() != (sync ? 2 : 3)) c.usage(QStringLiteral("wrong number of arguments for lighting %1").arg(a[1]));
    if (!c.call(QStringLiteral("SetLighting"), {a[0], a[1], a.value(2)}, status)) return status;
    c.print(QJsonValue(true), QString());
    return kOk;
}

int writeKeys(Ctl& c, const QStringList& a) {
    if (a.size() != 1) c.usage(QStringLiteral("write-keys takes one device: keyboard or mouse"));
    int status = kOk;
    if (!c.call(QStringLiteral("WriteKeys"), {a[0]}, status)) return status;
    c.print(QJsonValue(true), QString());
    return kOk;
}

// Prints the interface's signals, one line each.
class Watcher : public QObject {
    Q_OBJECT
public:
    // left_ is the number of events still to print before stopping; 0 means no limit.
    Watcher(bool json, int count) : json_(json), left_(count) {}

public Q_SLOTS:
    // The signal's arguments are device, connected and product id in that order; the text line
    // leaves out the product id.
    void deviceChanged(const QDBusMessage& m) {
        const auto a = m.arguments();
        const bool connected = a.value(1).toBool();
        if (json_)
            line(QJsonObject{{QStringLiteral("event"), QStringLiteral("device")},
                             {QStringLiteral("device"), a.value(0).toString()},
                             {QStringLiteral("connected"), connected},
                             {QStringLiteral("product_id"), a.value(2).toInt()}});
        else
            text(QStringLiteral("device %1 %2").arg(a.value(0).toString(), connected ? QStringLiteral("connected") : QStringLiteral("disconnected")));
    }
    // The arguments are device, kind, name and position; only the JSON form carries the position.
    void profileChanged(const QDBusMessage& m) {
        const auto a = m.arguments();
        if (json_)
            line(QJsonObject{{QStringLiteral("event"), QStringLiteral("profile")},
                             {QStringLiteral("device"), a.value(0).toString()},
                             {QStringLiteral("kind"), a.value(1).toString()},
                             {QStringLiteral("name"), a.value(2).toString()},
                             {QStringLiteral("position"), a.value(3).toInt()}});
        else
            text(QStringLiteral("profile %1 %2 %3").arg(a.value(0).toString(), a.value(1).toString(), a.value(2).toString()));
    }
    // Fired when the service name loses its owner; the event loop ends with kNotRunning.
    void gone() {
        err(QStringLiteral("Kavrel has ended"));
        QCoreApplication::exit(kNotRunning);
    }

private:
    void line(const QJsonObject& o) { text(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); }
    // Each printed event counts toward --count; when left_ reaches zero the loop ends with kOk,
    // and a left_ of 0 never does.
    void text(const QString& s) {
        out(s);
        if (left_ > 0 && --left_ == 0) QCoreApplication::exit(kOk);
    }
    bool json_;
    int left_;
};

// Takes either no arguments or exactly --count N with N above 0. Whether the service is registered
// is checked before subscribing, so a Kavrel that is not running is reported at once instead of
// the command waiting for nothing.
int watch(Ctl& c, const QStringList& a, QCoreApplication& app) {
    int count = 0;
    if (a.size() == 2 && a[0] == QLatin1String("--count")) {
        count = parseInt(c, a[1], "count");
        if (count < 1) c.usage(QStringLiteral("--count needs a number above 0"));
    } else if (!a.isEmpty()) {
        c.usage(QStringLiteral("watch takes only --count N"));
    }
    QDBusConnection bus = Ctl::bus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
        c.report(QStringLiteral("Kavrel is not running"), QStringLiteral("io.kavrel.Kavrel1.Error.NotRunning"));
        return kNotRunning;
    }
    Watcher w(c.json_, count);
    // The slots take the raw QDBusMessage and read its arguments by position.
    bus.connect(kService, kPath, kInterface, QStringLiteral("DeviceChanged"), &w, SLOT(deviceChanged(QDBusMessage)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActiveProfileChanged"), &w, SLOT(profileChanged(QDBusMessage)));
    QDBusServiceWatcher owner(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&owner, &QDBusServiceWatcher::serviceUnregistered, &w, &Watcher::gone);
    // The match rules are in place once the bus has answered a round trip: a script that starts
    // watch in the background and waits for this line may then cause what it watches.
    bus.interface()->isServiceRegistered(kService);
    std::fputs(c.json_ ? "{\"event\":\"ready\"}\n" : "watching\n", stderr);
    return app.exec();
}

} // namespace

// --json is removed wherever it appears. No arguments at all is a usage error, "help" alone prints
// the main help, and "help dpi" prints that command's help.
int run(QCoreApplication& app) {
    QStringList args = app.arguments().mid(1);
    bool json = false;
    if (args.removeAll(QStringLiteral("--json")) > 0) json = true;
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") || args[0] == QLatin1String("help")) {
        if (args.isEmpty()) {
            err(QStringLiteral("a command is needed\n") + mainHelp());
            return kUsage;
        }
        if (args.size() > 1) {
            if (const Command* c = findCommand(args[1])) {
                out(QStringLiteral("Usage: kavrelctl [--json] %1\n%2").arg(QLatin1String(c->usage), QLatin1String(c->help)));
                return kOk;
            }
        }
        out(mainHelp());
        return kOk;
    }
    const Command* cmd = findCommand(args[0]);
    if (!cmd) {
        err(QStringLiteral("unknown command \"%1\"\n").arg(args[0]) + mainHelp());
        return kUsage;
    }
    const QStringList rest = args.mid(1);
    // --help or -h anywhere after the command shows that command's help, even next to other
    // arguments, and nothing is called.
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
        out(QStringLiteral("Usage: kavrelctl [--json] %1\n%2").arg(QLatin1String(cmd->usage), QLatin1String(cmd->help)));
        return kOk;
    }
    Ctl c(json, *cmd);
    try {
        const QString name = args[0];
        if (name == QLatin1String("devices")) return devices(c, rest);
        if (name == QLatin1String("profile")) return profile(c, rest);
        if (name == QLatin1String("dpi")) return dpi(c, rest);
        if (name == QLatin1String("lighting")) return lighting(c, rest);
        if (name == QLatin1String("write-keys")) return writeKeys(c, rest);
        // The five other names are handled above, so the only command left that findCommand
        // accepts is watch.
        return watch(c, rest, app);
    } catch (const Usage& u) {
        err(u.text + QStringLiteral("\nUsage: kavrelctl [--json] ") + QLatin1String(cmd->usage));
        return kUsage;
    }
}

#include "kavrelctl.moc"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Ending with _exit skips the static destructors, so both streams are flushed by hand first.
    const int status = run(app);
    // The bus connection's thread may still be at work while static objects go away (Qt then
    // prints warnings about invalid types): a command's output is complete, so it ends here.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
