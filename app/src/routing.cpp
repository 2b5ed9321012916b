/*
 * Routes a UI event to a Handler by matching the event type and the sender control's name against
 * an ordered table of entries. Each entry holds a type, a name pattern, a handler and an optional
 * number range. Patterns match without regard to case: '*' stands for any run of characters and
 * '#' for a decimal number checked against the entry's range. routeFor scans the table in order
 * and the first match wins, so narrow entries have to stay above the broad wildcard entries that
 * would also match their names. deviceTabPage and featureTab reuse the same matcher to turn tab
 * option names into page indices.
 */
#include "kavrel/app/routing.h"

#include <array>

namespace kavrel::app {

// Gives each Handler a fixed lower-case label; two-word handlers use a space, as in "tab switch".
std::string_view handlerName(Handler h) {
    switch (h) {
    case Handler::None: return "none";
    case Handler::WindowInit: return "windowinit";
    case Handler::CaptionButton: return "caption button";
    case Handler::SkinChooser: return "skin chooser";
    case Handler::MainMenu: return "main menu";
    case Handler::DpiButton: return "dpi button";
    case Handler::RenewDevice: return "renew device";
    case Handler::TabSwitch: return "tab switch";
    case Handler::ProfilePanelHide: return "profile panel hide";
    case Handler::KeyAssignment: return "key assignment";
    case Handler::LightingEditor: return "lighting editor";
    case Handler::MousePerformance: return "mouse performance";
    case Handler::Recoil: return "recoil patterns";
    case Handler::MacroEditor: return "macro editor";
    case Handler::ProfileOperations: return "profile operations";
    case Handler::ProgramLinks: return "program links";
    }
    // Reached only when h holds a value outside the listed enumerators, for example an integer
    // cast to Handler.
    return "?";
}

namespace {

// Lowers both sides one character at a time; the pattern byte is widened to a QChar as Latin-1, so
// only plain pattern characters are expected.
bool equalsNoCase(QChar a, char b) {
    return a.toLower() == QChar(b).toLower();
}

// Backtracking match of pattern[pi..] against name[ni..].
bool matchFrom(std::string_view p, std::size_t pi, const QString& name, qsizetype ni, int low, int high) {
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '*') {
            // Tries the longest remainder for '*' first and then shortens it. For
            // "*_profile_link_btn" against "ms_profile_link_btn", k falls from 19 to 2, where the
            // rest of the pattern matches. If no split works, the star fails the whole branch.
            for (qsizetype k = name.size(); k >= ni; --k)
                if (matchFrom(p, pi + 1, name, k, low, high))
                    return true;
            return false;
        }
        if (c == '#') {
            qsizetype end = ni;
            long long value = 0;
            // Only ASCII digits count. isDigit alone would also accept other Unicode digits, whose
            // code values would give a wrong '0' offset.
            while (end < name.size() && name[end].isDigit() && name[end].unicode() < 128) {
                value = value * 10 + (name[end].unicode() - '0');
                // The cap keeps a long digit run from overflowing. A 20-digit run is read as
                // 1000000000 and still fails any smaller high bound.
                if (value > 1000000000LL)
                    value = 1000000000LL;
                ++end;
            }
            // At least one digit is required, so "ms_DPIcolor_btn_" fails. A negative high leaves
            // the top open, while low is always checked. With the range 1..7, "ms_DPIcolor_btn_8"
            // fails because 8 > 7.
            if (end == ni || value < low || (high >= 0 && value > high))
                return false;
            // '#' takes every digit: "kb_key_12" never matches as "kb_key_1" + "2".
            ni = end;
            ++pi;
            continue;
        }
        if (ni >= name.size() || !equalsNoCase(name[ni], c))
            return false;
        ++pi;
        ++ni;
    }
    // The pattern must also use up the whole name, so "closebtn" does not match "closebtn2".
    return ni == name.size();
}

using namespace std::string_view_literals;
// Event type strings shared by many entries; routeFor compares them to the incoming type without
// regard to case.
constexpr auto kClick = "click"sv;
constexpr auto kSel = "selectchanged"sv;
constexpr auto kItem = "itemselect"sv;
constexpr auto kValue = "valuechanged"sv;
constexpr auto kMove = "movevaluechanged"sv;
constexpr auto kText = "textchanged"sv;

// Order is significant because the first match wins. The numeric pair after a handler is the
// low..high range for '#', as in ms_DPIcolor_btn_# with 1..7 for clicks and 1..6 for hover. The
// matching ignores case, so "*_Deng_*" also routes a selectchanged from "sync_deng_mode" to
// LightingEditor. The ms_key_# hover entries accept 0..7 only, so hovering over ms_key_8 routes
// nowhere.
constexpr Route kRoutes[] = {
    {"windowinit", "*", Handler::WindowInit},

    // caption buttons first; skinbtn goes on to the click router afterwards
    {kClick, "closebtn", Handler::CaptionButton},
    {kClick, "minbtn", Handler::CaptionButton},
    {kClick, "maxbtn", Handler::CaptionButton},
    {kClick, "restorebtn", Handler::CaptionButton},
    {kClick, "skinbtn", Handler::SkinChooser},

    // click router
    {kClick, "kb_key_#", Handler::KeyAssignment},
    {kClick, "ms_key_#", Handler::KeyAssignment},
    {kClick, "ms_key_butt_keysave", Handler::KeyAssignment},
    {kClick, "ms_key_butt_keydefalut", Handler::KeyAssignment},
    {kClick, "kb_key_butt_keydefalut", Handler::KeyAssignment},
    {kClick, "ms_key_butt_prosave", Handler::KeyAssignment},
    {kClick, "kb_key_butt_prosave", Handler::KeyAssignment},
    {kClick, "kb_dkey_#", Handler::LightingEditor},
    {kClick, "ms_DPIcolor_btn_#", Handler::MousePerformance, 1, 7},
    {kClick, "ms_profile_#", Handler::MousePerformance},
    {kClick, "heightHigh", Handler::MousePerformance},
    {kClick, "heightMiddle", Handler::MousePerformance},
    {kClick, "heightLow", Handler::MousePerformance},
    {kClick, "ms_gunlun_speed_up_btn", Handler::MousePerformance},
    {kClick, "ms_gunlun_speed_down_btn", Handler::MousePerformance},
    {kClick, "ms_one_profile_default", Handler::MousePerformance},
    {kClick, "mp_one_profile_default", Handler::MousePerformance},
    {kClick, "ms_Deng_color_btn_#", Handler::LightingEditor},
    {kClick, "mp_Deng_color_btn_#", Handler::LightingEditor},
    {kClick, "kb_Deng_color_btn_#", Handler::LightingEditor},
    {kClick, "ms_Deng_FXL_btn", Handler::LightingEditor},
    {kClick, "ms_Deng_FXR_btn", Handler::LightingEditor},
    {kClick, "kb_deng_same_mode", Handler::LightingEditor},
    {kClick, "mp_deng_same_mode", Handler::LightingEditor},
    {kClick, "ms_deng_same_mode", Handler::LightingEditor},
    {kClick, "sync_deng_*", Handler::LightingEditor},
    {kClick, "sync_Deng_color_btn_#", Handler::LightingEditor},
    {kClick, "ms_bullet_op_#", Handler::Recoil},
    {kClick, "ms_bulletdate_save_btn", Handler::Recoil},
    {kClick, "ms_bulletdate_reset_btn", Handler::Recoil},
    {kClick, "ms_bulletdate_import_btn", Handler::Recoil},
    {kClick, "ms_bulletdate_export_btn", Handler::Recoil},
    {kClick, "bullet_selected_prev", Handler::Recoil},
    {kClick, "bullet_selected_next", Handler::Recoil},
    {kClick, "ms_macro_btn_*", Handler::MacroEditor},
    {kClick, "kb_macro_btn_*", Handler::MacroEditor},
    {kClick, "ms_macro_inset_*", Handler::MacroEditor},
    {kClick, "kb_macro_inset_*", Handler::MacroEditor},
    {kClick, "kb_pro_*", Handler::ProfileOperations},
    {kClick, "ms_pro_*", Handler::ProfileOperations},
    {kClick, "mp_pro_*", Handler::ProfileOperations},
    {kClick, "kb_profile_fun_spread_btn", Handler::ProfileOperations},
    {kClick, "ms_profile_fun_spread_btn", Handler::ProfileOperations},
    {kClick, "mp_profile_fun_spread_btn", Handler::ProfileOperations},
    {kClick, "*_profile_edit_save_btn", Handler::ProfileOperations},
    {kClick, "*_profile_link_btn", Handler::ProgramLinks},
    {kClick, "ms_device_cancle_link_btn", Handler::ProgramLinks},
    {kClick, "kb_deng_cancle_link_btn", Handler::ProgramLinks},
    {kClick, "kb_device_cancle_link_btn", Handler::ProgramLinks},
    {kClick, "menubtn", Handler::MainMenu},
    {kClick, "dpi_btn", Handler::DpiButton},
    {kClick, "renew_device", Handler::RenewDevice},

    // hover feedback
    {"msenter", "ms_key_#", Handler::KeyAssignment, 0, 7},
    {"msleave", "ms_key_#", Handler::KeyAssignment, 0, 7},
    {"msenter", "ms_DPIcolor_btn_#", Handler::MousePerformance, 1, 6},
    {"msleave", "ms_DPIcolor_btn_#", Handler::MousePerformance, 1, 6},

    // option and check boxes; the tab options first
    {kSel, "kb_tab", Handler::TabSwitch},
    {kSel, "ms_tab", Handler::TabSwitch},
    {kSel, "mp_tab", Handler::TabSwitch},
    {kSel, "ani_tab", Handler::TabSwitch},
    {kSel, "split_tab", Handler::TabSwitch},
    {kSel, "kb_deng_Op_tab", Handler::TabSwitch},
    {kSel, "kb_macro_Op_tab", Handler::TabSwitch},
    {kSel, "kb_key_Op_tab", Handler::TabSwitch},
    {kSel, "kb_cursor_Op_tab", Handler::TabSwitch},
    {kSel, "ms_deng_Op_tab", Handler::TabSwitch},
    {kSel, "ms_macro_Op_tab", Handler::TabSwitch},
    {kSel, "ms_cursor_Op_tab", Handler::TabSwitch},
    {kSel, "ms_key_Op_tab", Handler::TabSwitch},
    {kSel, "ms_rich_Op_tab", Handler::TabSwitch},
    {kSel, "*_profile_link_check", Handler::ProgramLinks},
    {kSel, "ms_line_adjust", Handler::MousePerformance},
    {kSel, "ms_bullet_*", Handler::Recoil},
    {kSel, "ms_gun_op_#", Handler::Recoil},
    {kSel, "ms_cursor_*", Handler::Recoil},
    {kSel, "kb_cursor_*", Handler::Recoil},
    {kSel, "ms_macro_*", Handler::MacroEditor},
    {kSel, "kb_macro_*", Handler::MacroEditor},
    {kSel, "ms_key_*", Handler::KeyAssignment},
    {kSel, "ms_deng_*", Handler::LightingEditor},
    {kSel, "kb_deng_*", Handler::LightingEditor},
    {kSel, "mp_deng_*", Handler::LightingEditor},
    {kSel, "*_Deng_*", Handler::LightingEditor},

    // sliders, on release and while dragging
    {kValue, "ms_deng_light_slider", Handler::LightingEditor},
    {kValue, "kb_deng_light_slider", Handler::LightingEditor},
    {kValue, "mp_deng_light_slider", Handler::LightingEditor},
    {kValue, "ms_deng_speed_slider", Handler::LightingEditor},
    {kValue, "kb_deng_speed_slider", Handler::LightingEditor},
    {kValue, "mp_deng_speed_slider", Handler::LightingEditor},
    {kValue, "sync_deng_*", Handler::LightingEditor},
    {kValue, "ms_DPI#_slider", Handler::MousePerformance, 1, 7},
    {kValue, "ms_point_speed_slider", Handler::MousePerformance},
    {kMove, "ms_deng_light_slider", Handler::LightingEditor},
    {kMove, "kb_deng_light_slider", Handler::LightingEditor},
    {kMove, "mp_deng_light_slider", Handler::LightingEditor},
    {kMove, "ms_deng_speed_slider", Handler::LightingEditor},
    {kMove, "kb_deng_speed_slider", Handler::LightingEditor},
    {kMove, "mp_deng_speed_slider", Handler::LightingEditor},
    {kMove, "ms_DPI#_slider", Handler::MousePerformance, 1, 7},
    {kMove, "ms_point_speed_slider", Handler::MousePerformance},

    // combo boxes and lists; profile combos before the lighting family they share a prefix with
    {kItem, "*_profile_combo", Handler::ProfileOperations},
    {kItem, "mp_deng_combo_profile", Handler::LightingEditor},
    {kItem, "ms_report_fct_combo", Handler::MousePerformance},
    {kItem, "ms_MacroName_list", Handler::MacroEditor},
    {kItem, "kb_MacroName_list", Handler::MacroEditor},
    {kItem, "ms_macro_*", Handler::MacroEditor},
    {kItem, "kb_macro_*", Handler::MacroEditor},
    {kItem, "ms_key_fct_combo*", Handler::KeyAssignment},
    {kItem, "kb_key_fct_combo*", Handler::KeyAssignment},
    {kItem, "ms_deng_*", Handler::LightingEditor},
    {kItem, "kb_deng_*", Handler::LightingEditor},
    {kItem, "mp_deng_*", Handler::LightingEditor},
    {kItem, "sync_deng_*", Handler::LightingEditor},

    {"itemclick", "ms_macro_action", Handler::MacroEditor},
    {"itemclick", "kb_macro_action", Handler::MacroEditor},

    {"killfocus", "ms_macro_edit_macroname", Handler::MacroEditor},
    {"killfocus", "kb_macro_edit_macroname", Handler::MacroEditor},
    {"killfocus", "ms_gunlun_speed_edit", Handler::MousePerformance},

    {"setfocus", "ms_deng_Op_tab", Handler::ProfilePanelHide},
    {"setfocus", "ms_key_Op_tab", Handler::ProfilePanelHide},
    {"setfocus", "ms_rich_Op_tab", Handler::ProfilePanelHide},
    {"setfocus", "ms_macro_Op_tab", Handler::ProfilePanelHide},
    {"setfocus", "ms_cursor_Op_tab", Handler::ProfilePanelHide},

    {"colorchanged", "ms_deng_Color_Pallet", Handler::LightingEditor},
    {"colorchanged", "mp_deng_Color_Pallet", Handler::LightingEditor},
    {"colorchanged", "kb_deng_Color_Pallet", Handler::LightingEditor},
    {"colorchanged", "sync_deng_Color_Pallet", Handler::LightingEditor},

    // edit boxes
    {kText, "ms_key_fct_edit*", Handler::KeyAssignment},
    {kText, "kb_key_fct_edit*", Handler::KeyAssignment},
    {kText, "ms_Deng_edit_R", Handler::LightingEditor},
    {kText, "ms_Deng_edit_G", Handler::LightingEditor},
    {kText, "ms_Deng_edit_B", Handler::LightingEditor},
    {kText, "kb_Deng_edit_R", Handler::LightingEditor},
    {kText, "kb_Deng_edit_G", Handler::LightingEditor},
    {kText, "kb_Deng_edit_B", Handler::LightingEditor},
    {kText, "mp_Deng_edit_R", Handler::LightingEditor},
    {kText, "mp_Deng_edit_G", Handler::LightingEditor},
    {kText, "mp_Deng_edit_B", Handler::LightingEditor},
    {kText, "sync_Deng_edit_*", Handler::LightingEditor},
    {kText, "ms_gunlun_speed_edit", Handler::MousePerformance},
    {kText, "ms_macro_*", Handler::MacroEditor},
    {kText, "ms__macro_*", Handler::MacroEditor},
    {kText, "kb__macro_*", Handler::MacroEditor},
    {kText, "ms_mouse_*_edit", Handler::MacroEditor},
    {kText, "kb_mouse_*_edit", Handler::MacroEditor},
    {kText, "kb_macro_*", Handler::MacroEditor},
    {kText, "ms_bullet*", Handler::Recoil},
    {kText, "ms_cursor_*", Handler::Recoil},
};

} // namespace

// Starts the backtracking match at the beginning of both the pattern and the name. The low and
// high bounds apply to every '#' in the pattern.
bool matchPattern(std::string_view pattern, const QString& name, int low, int high) {
    return matchFrom(pattern, 0, name, 0, low, high);
}

// Exposes the same ordered table that routeFor scans, as a read-only view with no copy.
std::span<const Route> routeTable() {
    return kRoutes;
}

// The type check builds a QLatin1String from the entry's view data and size.
Handler routeFor(const QString& type, const QString& senderName, const RouteContext& context) {
    for (const Route& r : kRoutes) {
        if (type.compare(QLatin1String(r.type.data(), static_cast<qsizetype>(r.type.size())),
                         Qt::CaseInsensitive) != 0)
            continue;
        if (!matchPattern(r.pattern, senderName, r.low, r.high))
            continue;
        // The override applies only after a KeyAssignment entry has matched, the context flags the
        // keyboard lighting tab, the type is exactly "click", and the name fits kb_key_#. For
        // example, kb_key_12 then goes to LightingEditor, while ms_key_3 keeps KeyAssignment.
        if (r.handler == Handler::KeyAssignment && context.keyboardLightingTab && type == QLatin1String("click") &&
            matchPattern("kb_key_#", senderName))
            return Handler::LightingEditor;
        return r.handler;
    }
    // No entry matched both type and name.
    return Handler::None;
}

// Returns the position in kTabs. For example, "ms_tab" gives 1 and "ANI_TAB" gives 3 because case
// is ignored. Any other name gives -1.
int deviceTabPage(const QString& optionName) {
    static constexpr std::array<std::string_view, 5> kTabs = {"kb_tab", "ms_tab", "mp_tab", "ani_tab", "split_tab"};
    for (std::size_t i = 0; i < kTabs.size(); ++i)
        if (matchPattern(kTabs[i], optionName))
            return static_cast<int>(i);
    return -1;
}

// Returns the switch name for the group together with the index inside that group. The ms list
// orders cursor before key, unlike the kb list, so "ms_key_Op_tab" gives ("ms_tab_switch", 3)
// while "kb_key_Op_tab" gives ("kb_tab_switch", 2).
FeatureTab featureTab(const QString& optionName) {
    static constexpr std::array<std::string_view, 4> kKb = {"kb_deng_Op_tab", "kb_macro_Op_tab", "kb_key_Op_tab",
                                                            "kb_cursor_Op_tab"};
    static constexpr std::array<std::string_view, 5> kMs = {"ms_deng_Op_tab", "ms_macro_Op_tab", "ms_cursor_Op_tab",
                                                            "ms_key_Op_tab", "ms_rich_Op_tab"};
    for (std::size_t i = 0; i < kKb.size(); ++i)
        if (matchPattern(kKb[i], optionName))
            return {QStringLiteral("kb_tab_switch"), static_cast<int>(i)};
    for (std::size_t i = 0; i < kMs.size(); ++i)
        if (matchPattern(kMs[i], optionName))
            return {QStringLiteral("ms_tab_switch"), static_cast<int>(i)};
    // An unmatched name yields a value-initialized FeatureTab.
    return {};
}

} // namespace kavrel::app
