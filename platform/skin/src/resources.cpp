/*
 * Keeps the skin's process-wide registry in one State value: resource folder, layout names, fonts,
 * named styles, per-class attribute defaults, control factories, stylesheet and language texts. It
 * also provides the functions that fill and query that registry. loadResourceIndex reads the XML
 * index into the state; path resolution, font, style and default lookups, control creation and
 * text lookup read it afterwards. createControl tries built-in classes before registered factories
 * and then applies class defaults. Theme rules are extracted per part once, cached unscaled, and
 * have their px values rescaled on each request.
 */
#include "kavrel/skin/resources.h"

#include "internal.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/render.h"
#include "kavrel/skin/window.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace kavrel::skin {

namespace {

// Name-keyed tables store lower-case keys, so lookups are case-insensitive. An unset folder means
// the default under the program folder; defaultFont -1 means no default font. query, when set, is
// consulted before texts. themeParts caches rulesNaming output and must be emptied whenever the
// stylesheet changes.
struct State {
    std::optional<std::filesystem::path> folder;
    QHash<QString, QString> layouts;             // lower-case name -> file
    QHash<int, QFont> fonts;
    int defaultFont = -1;
    QHash<QString, AttributeList> styles;        // lower-case name
    QHash<QString, AttributeList> defaults;      // lower-case class
    QHash<QString, ControlFactory> factories;    // lower-case class
    QString language;
    QHash<QString, QString> texts;
    TextQuery query;
    QString stylesheet;
    QHash<int, QString> themeParts;              // ThemePart -> its rules, at scale 1
};

State& state() {
    static State s;
    return s;
}

// "file:line" prefix for diagnostics.
QString where(const QString& file, const QXmlStreamReader& xml) {
    return QStringLiteral("%1:%2").arg(file).arg(xml.lineNumber());
}

// Attributes in document order with their original name case, minus the one named skip, matched
// case-insensitively.
AttributeList attributesOf(const QXmlStreamReader& xml, const QString& skip) {
    AttributeList out;
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        const QString n = a.name().toString();
        if (n.compare(skip, Qt::CaseInsensitive) == 0) continue;
        out.emplace_back(n, a.value().toString());
    }
    return out;
}

// Used when neither the requested font id nor a default font is registered; 13 px matches the size
// the index gives to a Font without a size.
QFont defaultFallbackFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace

// ---------------------------------------------------------------- start-up

void prepareApplication() {
    // PassThrough keeps fractional scale factors such as 1.25 instead of rounding them; Qt
    // requires this policy to be set before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

bool initialize(const std::filesystem::path& folder) {
    // An empty folder leaves the current setting untouched instead of resetting it to the default.
    if (!folder.empty()) setResourceFolder(folder);
    return loadResourceIndex();
}

namespace {
QString scaledCss(const QString& css, double scale) {
    // Every "Npx" number is multiplied and rounded to a whole pixel. Example at 1.5: "3px 5px"
    // becomes "5px 8px", and "-1px" becomes "-2px", since lround rounds halves away from zero.
    if (scale == 1.0 || css.isEmpty()) return css;
    static const QRegularExpression px(QStringLiteral("(-?\\d+(?:\\.\\d+)?)px"));
    QString out;
    out.reserve(css.size());
    qsizetype last = 0;
    for (auto it = px.globalMatch(css); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(css).mid(last, m.capturedStart() - last);
        out += QString::number(std::lround(m.captured(1).toDouble() * scale)) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    out += QStringView(css).mid(last);
    return out;
}

// The rules of css whose selectors name one of the classes, in their order.
QString rulesNaming(const QString& css, const QStringList& classes) {
    // Comments are stripped first so braces inside them cannot split rules. Each rule runs from
    // pos to the next '{' (its selectors) and on to the following '}' (its body). It is kept when
    // any class appears in its selectors as a whole word: "QMenu::item { … }" matches QMenu,
    // "QMenuBar { … }" does not.
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString plain = css;
    plain.remove(comment);
    QString out;
    qsizetype pos = 0;
    while (pos < plain.size()) {
        const qsizetype open = plain.indexOf(QLatin1Char('{'), pos);
        if (open < 0) break;
        const qsizetype close = plain.indexOf(QLatin1Char('}'), open);
        if (close < 0) break;
        const QString selectors = plain.mid(pos, open - pos);
        for (const QString& c : classes) {
            const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(c));
            if (word.match(selectors).hasMatch()) {
                out += selectors.trimmed();
                out += QLatin1Char(' ');
                out += QStringView(plain).mid(open, close - open + 1);
                out += QLatin1Char('\n');
                break;
            }
        }
        pos = close + 1;
    }
    return out;
}
} // namespace

QString stylesheet(double scale) { return scaledCss(state().stylesheet, scale); }

QString themeSheet(ThemePart part, double scale) {
    State& s = state();
    // Whole is the entire sheet; other parts are extracted from the sheet as it is at their first
    // request.
    if (part == ThemePart::Whole) return stylesheet(scale);
    auto it = s.themeParts.find(static_cast<int>(part));
    if (it == s.themeParts.end()) {
        QStringList classes;
        switch (part) {
        // The class lists are fixed per part: LineEdit also takes QMenu rules, and ComboBox also
        // takes QScrollBar rules.
        case ThemePart::LineEdit: classes = {QStringLiteral("QLineEdit"), QStringLiteral("QMenu")}; break;
        case ThemePart::ComboBox: classes = {QStringLiteral("QComboBox"), QStringLiteral("QScrollBar")}; break;
        case ThemePart::Slider: classes = {QStringLiteral("QSlider")}; break;
        case ThemePart::ScrollBar: classes = {QStringLiteral("QScrollBar")}; break;
        case ThemePart::Menu: classes = {QStringLiteral("QMenu")}; break;
        case ThemePart::ToolTip: classes = {QStringLiteral("QToolTip")}; break;
        case ThemePart::Whole: break;
        }
        it = s.themeParts.insert(static_cast<int>(part), rulesNaming(s.stylesheet, classes));
    }
    return scaledCss(*it, scale);
}

// ---------------------------------------------------------------- folder and index

std::filesystem::path resourceFolder() {
    // Defaults to the "skin" folder inside the program folder.
    if (state().folder) return *state().folder;
    return os::programFolder() / "skin";
}

void setResourceFolder(const std::filesystem::path& folder) {
    // An empty path restores the default folder; the image cache is emptied on every call,
    // including one that sets the same folder again.
    if (folder.empty()) state().folder.reset();
    else state().folder = folder;
    clearImageCache();
}

bool loadResourceIndex(const QString& file) {
    // Only layouts, styles, defaults, stylesheet and theme parts are reset. Fonts, factories and
    // texts survive, and a font id read again is replaced. A failed load leaves whatever was
    // stored before the error.
    State& s = state();
    s.layouts.clear();
    s.styles.clear();
    s.defaults.clear();
    s.stylesheet.clear();
    s.themeParts.clear();
    const std::filesystem::path path = resolveFile(file);
    const QString shown = QString::fromStdString(path.string());
    QFile f(shown);
    if (!f.open(QIODevice::ReadOnly)) {
        os::debugf("%s:0: cannot open the resource index", qPrintable(shown));
        return false;
    }
    QXmlStreamReader xml(&f);
    bool inRoot = false;
    // Every start element after the root is handled, at any depth; the first start element must be
    // Resources, case-insensitively.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const QString el = xml.name().toString().toLower();
        // Attribute names are matched exactly, unlike element names, which are lower-cased.
        const auto attr = [&](const char* n) { return xml.attributes().value(QLatin1String(n)).toString(); };
        if (!inRoot) {
            if (el != QLatin1String("resources")) {
                os::debugf("%s: root element must be <Resources>", qPrintable(where(shown, xml)));
                return false;
            }
            inRoot = true;
            continue;
        }
        if (el == QLatin1String("layout")) {
            const QString name = attr("name"), file = attr("file");
            if (name.isEmpty() || file.isEmpty()) {
                os::debugf("%s: <Layout> needs name and file", qPrintable(where(shown, xml)));
                return false;
            }
            s.layouts.insert(name.toLower(), file);
        } else if (el == QLatin1String("font")) {
            // A missing size means 13 px; a size that is zero, negative or not a number fails the
            // load.
            bool ok = false;
            const int id = attr("id").toInt(&ok);
            int size = 13;
            if (!attr("size").isEmpty()) size = attr("size").toInt(&ok);
            if (!ok || size <= 0) {
                os::debugf("%s: <Font> needs a numeric id and size", qPrintable(where(shown, xml)));
                return false;
            }
            // Family defaults to DejaVu Sans. bold, italic, underline and default are true only
            // for "true" in any case; any other value means false.
            QFont font(attr("family").isEmpty() ? QStringLiteral("DejaVu Sans") : attr("family"));
            font.setPixelSize(size);
            font.setBold(attr("bold").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            font.setItalic(attr("italic").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            font.setUnderline(attr("underline").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            font.setStyleStrategy(QFont::PreferAntialias);
            addFont(id, font, attr("default").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        } else if (el == QLatin1String("style")) {
            const QString name = attr("name");
            if (name.isEmpty()) {
                os::debugf("%s: <Style> needs a name", qPrintable(where(shown, xml)));
                return false;
            }
            // A repeated style name replaces the earlier attribute list.
            addStyle(name, attributesOf(xml, QStringLiteral("name")));
        } else if (el == QLatin1String("default")) {
            const QString cls = attr("class");
            if (cls.isEmpty()) {
                os::debugf("%s: <Default> needs a class", qPrintable(where(shown, xml)));
                return false;
            }
            addClassDefault(cls, attributesOf(xml, QStringLiteral("class")));
        } else if (el == QLatin1String("stylesheet")) {
            // The file is resolved against the resource folder, and the last Stylesheet element
            // wins.
            QFile qss(QString::fromStdString(resolveFile(attr("file")).string()));
            if (!qss.open(QIODevice::ReadOnly)) {
                os::debugf("%s: cannot open stylesheet \"%s\"", qPrintable(where(shown, xml)),
                           qPrintable(attr("file")));
                return false;
            }
            // Relative url() paths in the stylesheet are relative to the skin folder.
            QString css = QString::fromUtf8(qss.readAll());
            // Only the double-quoted url(" form is rewritten; with folder F, url("img/a.png")
            // becomes url("F/img/a.png"). Single-quoted and unquoted forms are left as written.
            css.replace(QStringLiteral("url(\""), QStringLiteral("url(\"%1/").arg(QString::fromStdString(resourceFolder().string())));
            s.stylesheet = css;
        } else {
            // Unknown elements are only logged and do not fail the load.
            os::debugf("%s: unknown element <%s> ignored", qPrintable(where(shown, xml)),
                       qPrintable(xml.name().toString()));
        }
    }
    // XML errors fail the load after earlier elements have already been stored.
    if (xml.hasError()) {
        os::debugf("%s: %s", qPrintable(where(shown, xml)), qPrintable(xml.errorString()));
        return false;
    }
    // False when no root element was ever seen.
    return inRoot;
}

void releaseResources() {
    // Fonts, factories, language texts and the folder are kept.
    State& s = state();
    s.layouts.clear();
    s.styles.clear();
    s.defaults.clear();
    s.stylesheet.clear();
    s.themeParts.clear();
    clearImageCache();
}

std::filesystem::path resolveFile(const QString& file) {
    // Absolute paths pass through unchanged; anything else, including an empty name, is joined to
    // the resource folder.
    std::filesystem::path p(file.toStdString());
    if (p.is_absolute()) return p;
    return resourceFolder() / p;
}

std::filesystem::path resolveLayout(const QString& nameOrFile) {
    // An unknown name is used as a file name. Example: layout "Main" registered as "main.xml"
    // makes resolveLayout("MAIN") give folder/main.xml.
    const QString file = state().layouts.value(nameOrFile.toLower(), nameOrFile);
    return resolveFile(file);
}

// ---------------------------------------------------------------- fonts

void addFont(int id, const QFont& font, bool isDefault) {
    // A repeated id replaces the font. A later default replaces the earlier one, and a non-default
    // font leaves the default as it is.
    state().fonts.insert(id, font);
    if (isDefault) state().defaultFont = id;
}

QFont fontFor(int id, double scale) {
    const State& s = state();
    QFont f;
    // Falls back from the id to the default font, then to the built-in fallback.
    if (auto it = s.fonts.find(id); it != s.fonts.end()) f = *it;
    else if (auto d = s.fonts.find(s.defaultFont); d != s.fonts.end()) f = *d;
    else f = defaultFallbackFont();
    // Only pixel-sized fonts are scaled, with a minimum of 1 px. Example: 13 px at 1.25 gives
    // 16.25, which rounds to 16.
    if (scale != 1.0 && f.pixelSize() > 0)
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() * scale))));
    return f;
}

// ---------------------------------------------------------------- styles

void addStyle(const QString& name, AttributeList attributes) {
    state().styles.insert(name.toLower(), std::move(attributes));
}

const AttributeList* findStyle(const QString& name) {
    const auto& styles = state().styles;
    auto it = styles.find(name.toLower());
    // The pointer refers into the registry and becomes invalid when styles are added or cleared.
    return it == styles.end() ? nullptr : &*it;
}

void addClassDefault(const QString& className, AttributeList attributes) {
    state().defaults.insert(className.toLower(), std::move(attributes));
}

const AttributeList* findClassDefault(const QString& className) {
    const auto& d = state().defaults;
    auto it = d.find(className.toLower());
    return it == d.end() ? nullptr : &*it;
}

namespace {
// The standard class a control belongs to, for class defaults of custom classes.
QString standardClassOf(const Control& c) {
    // The first matching type in this order decides the class.
    if (as<CheckBox>(const_cast<Control*>(&c))) return QStringLiteral("CheckBox");
    if (as<Option>(const_cast<Control*>(&c))) return QStringLiteral("Option");
    if (as<Button>(const_cast<Control*>(&c))) return QStringLiteral("Button");
    if (as<Progress>(const_cast<Control*>(&c))) return QStringLiteral("Progress");
    if (as<Text>(const_cast<Control*>(&c))) return QStringLiteral("Text");
    if (as<Label>(const_cast<Control*>(&c))) return QStringLiteral("Label");
    return {};
}
} // namespace

void applyClassDefaults(Control& c) {
    // The exact class is tried first; the standard class's defaults are used only when it has
    // none, and the two lists are never merged.
    const AttributeList* d = findClassDefault(c.className());
    if (!d) {
        const QString std = standardClassOf(c);
        if (!std.isEmpty()) d = findClassDefault(std);
    }
    if (!d) return;
    // Attributes are applied in stored order, so a later attribute can override an earlier one's
    // effect.
    for (const auto& [n, v] : *d) c.setAttribute(n, v);
}

// ---------------------------------------------------------------- classes

void registerControl(const QString& className, ControlFactory factory) {
    // Replaces any factory already registered under the same name in any case.
    state().factories.insert(className.toLower(), std::move(factory));
}

void unregisterControl(const QString& className) { state().factories.remove(className.toLower()); }

namespace {
Control* createStandard(const QString& lower) {
    // Built once; keys are the lower-case built-in class names.
    static const QHash<QString, Control* (*)()> table = {
        {QStringLiteral("control"), [] { return static_cast<Control*>(new Control); }},
        {QStringLiteral("container"), [] { return static_cast<Control*>(new Container); }},
        {QStringLiteral("verticallayout"), [] { return static_cast<Control*>(new VerticalLayout); }},
        {QStringLiteral("horizontallayout"), [] { return static_cast<Control*>(new HorizontalLayout); }},
        {QStringLiteral("tablayout"), [] { return static_cast<Control*>(new TabLayout); }},
        {QStringLiteral("label"), [] { return static_cast<Control*>(new Label); }},
        {QStringLiteral("text"), [] { return static_cast<Control*>(new Text); }},
        {QStringLiteral("button"), [] { return static_cast<Control*>(new Button); }},
        {QStringLiteral("option"), [] { return static_cast<Control*>(new Option); }},
        {QStringLiteral("checkbox"), [] { return static_cast<Control*>(new CheckBox); }},
        {QStringLiteral("edit"), [] { return static_cast<Control*>(new Edit); }},
        {QStringLiteral("combo"), [] { return static_cast<Control*>(new Combo); }},
        {QStringLiteral("list"), [] { return static_cast<Control*>(new List); }},
        {QStringLiteral("listlabelelement"), [] { return static_cast<Control*>(new ListLabelElement); }},
        {QStringLiteral("listcontainerelement"), [] { return static_cast<Control*>(new ListContainerElement); }},
        {QStringLiteral("progress"), [] { return static_cast<Control*>(new Progress); }},
        {QStringLiteral("slider"), [] { return static_cast<Control*>(new Slider); }},
        {QStringLiteral("colorpalette"), [] { return static_cast<Control*>(new ColorPalette); }},
    };
    auto it = table.find(lower);
    return it == table.end() ? nullptr : (*it)();
}
} // namespace

namespace detail {
Control* createStandardControl(const QString& className) { return createStandard(className.toLower()); }
bool hasFactory(const QString& className) { return state().factories.contains(className.toLower()); }
Control* createRegistered(const QString& className) {
    auto it = state().factories.find(className.toLower());
    // An empty factory counts as no factory.
    if (it == state().factories.end() || !*it) return nullptr;
    return (*it)();
}
} // namespace detail

Control* createControl(const QString& className) {
    // Built-in classes are tried before factories, so a factory registered under a built-in name
    // is never used here; an unknown class returns null.
    Control* c = createStandard(className.toLower());
    if (!c) c = detail::createRegistered(className);
    if (c) applyClassDefaults(*c);
    return c;
}

// ---------------------------------------------------------------- languages

void setLanguage(const QString& language) { state().language = language; }
QString language() { return state().language; }

// Texts are read into a temporary map and swapped in only on success, so a failed load keeps the
// previous texts. Text elements are taken at any depth, later duplicate keys win, and other
// elements are ignored.
bool loadLanguage(const QString& file) {
    const std::filesystem::path path = resolveFile(file);
    const QString shown = QString::fromStdString(path.string());
    QFile f(shown);
    if (!f.open(QIODevice::ReadOnly)) {
        os::debugf("%s:0: cannot open the language file", qPrintable(shown));
        return false;
    }
    QXmlStreamReader xml(&f);
    QHash<QString, QString> texts;
    bool root = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const QString el = xml.name().toString();
        if (!root) {
            if (el.compare(QLatin1String("Language"), Qt::CaseInsensitive) != 0) {
                os::debugf("%s: root element must be <Language>", qPrintable(where(shown, xml)));
                return false;
            }
            root = true;
            continue;
        }
        if (el.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0) {
            const QString key = xml.attributes().value(QLatin1String("key")).toString();
            // Collects the text of nested child elements as well.
            const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (key.isEmpty()) {
                os::debugf("%s: <Text> without key", qPrintable(where(shown, xml)));
                continue;
            }
            texts.insert(key, value);
        }
    }
    if (xml.hasError() || !root) {
        os::debugf("%s: %s", qPrintable(where(shown, xml)),
                   root ? qPrintable(xml.errorString()) : "no <Language> element");
        return false;
    }
    state().texts = std::move(texts);
    return true;
}

bool switchLanguage(const QString& language, const QString& file) {
    // Windows reload their text even when loading fails, in which case they get the previous texts
    // under the new language name.
    setLanguage(language);
    const bool ok = loadLanguage(file);
    reloadAllText();
    return ok;
}

void setTextQuery(TextQuery query) { state().query = std::move(query); }

QString text(const QString& key) {
    const State& s = state();
    // The query hook wins when it returns a value; then the loaded texts are tried, and finally
    // the key itself, so a missing translation shows the key.
    if (s.query)
        if (std::optional<QString> t = s.query(key)) return *t;
    if (auto it = s.texts.find(key); it != s.texts.end()) return *it;
    return key;
}

// Checks only loaded texts, not the query hook.
bool hasText(const QString& key) { return state().texts.contains(key); }

void reloadAllText() {
    detail::forEachWindow([](Window* w) { w->reloadText(); });
}

} // namespace kavrel::skin
