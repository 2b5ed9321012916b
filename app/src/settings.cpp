/*
 * Keeps the language and background image settings in main.ini under the data folder, in the skin
 * section, and mirrors the language into a machine-wide store. Languages are stored as integers: 0
 * maps to "en", 1 to "cn_zh", and any other value to "cn_tw", each with its own language file.
 * switchLanguage loads the new language, saves it in both places and then reloads every skin text.
 * applyLanguagePreset copies the machine-store value into the ini.
 */
#include "kavrel/app/settings.h"

#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/os/ini.h"
#include "kavrel/os/machine_store.h"
#include "kavrel/skin/resources.h"

#include <string>

namespace kavrel::app {

std::filesystem::path mainIniPath() {
    return os::dataFolder() / "main.ini";
}

int storedLanguage() {
    return os::readProfileInt(mainIniPath(), kSkinSection, "LANGUAGE");
}

bool writeStoredLanguage(int value) {
    return os::writeProfileString(mainIniPath(), kSkinSection, "LANGUAGE", std::to_string(value));
}

LanguageChoice languageFor(int value) {
    switch (value) {
    case 0: return {QStringLiteral("en"), QStringLiteral("lan_en.xml")};
    case 1: return {QStringLiteral("cn_zh"), QStringLiteral("lan_cn.xml")};
    // Every value other than 0 and 1 falls here, so a negative or unknown stored number still
    // selects a language.
    default: return {QStringLiteral("cn_tw"), QStringLiteral("lan_sn.xml")};
    }
}

QString storedBackgroundImage() {
    const auto ini = mainIniPath();
    // The image name is returned only when FLAGS is exactly 1; otherwise the result is an empty
    // string.
    if (os::readProfileInt(ini, kSkinSection, "FLAGS") != 1)
        return {};
    return QString::fromStdString(os::readProfileString(ini, kSkinSection, "IMAGE"));
}

bool applyLanguagePreset() {
    std::string value;
    if (!os::machineStoreRead("LANGUAGE", value)) {
        os::debugLine("读注册表失败了");
        return false;
    }
    // Without its own value the traditional choice would turn into English at the next start.
    const int stored = os::profileInt(value);
    // Both sides go through os::profileInt before comparing. A store value equal to neither the
    // simplified nor the traditional constant is written as 0.
    return writeStoredLanguage(stored == os::profileInt(kStoreSimplified)     ? 1
                               : stored == os::profileInt(kStoreTraditional) ? 2
                                                                              : 0);
}

bool loadLanguageFor(int value) {
    const LanguageChoice c = languageFor(value);
    skin::setLanguage(c.language);
    return skin::loadLanguage(c.file);
}

void switchLanguage(int value) {
    // Clamps the value first, so 5 is handled and stored as 2. This keeps the ini, the store and
    // the loaded files in agreement.
    value = value == 0 || value == 1 ? value : 2;
    loadLanguageFor(value);
    writeStoredLanguage(value);
    const char* store = value == 0 ? kStoreEnglish : value == 1 ? kStoreSimplified : kStoreTraditional;
    if (os::machineStoreWrite("LANGUAGE", store))
        os::debugLine("写成功！");
    skin::reloadAllText();
}

// Returns texts only for the two ids checked below, case-insensitively. Any other id gives
// nullopt.
std::optional<QString> queryControlText(const QString& id) {
    const bool english = skin::language() == QLatin1String("en");
    if (id.compare(QLatin1String("titletext"), Qt::CaseInsensitive) == 0)
        return english ? QStringLiteral("Duilib Demo v1.1") : QStringLiteral("mouse");
    if (id.compare(QLatin1String("hometext"), Qt::CaseInsensitive) == 0)
        return english ? QStringLiteral("{a}Home Page{/a}") : QStringLiteral("{a}演示官网{/a}");
    return std::nullopt;
}

} // namespace kavrel::app
