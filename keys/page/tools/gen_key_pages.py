#!/usr/bin/env python3
"""Writes skin/Mouse_key.xml and skin/keyboard_key.xml: the two button pages share the function
editor, generated once for both prefixes; the keyboard's 126 keys are placed by their column
and row in the keyboard geometry (the same matrix the lighting effects walk).

    keys/page/tools/gen_key_pages.py [skin folder]
"""
import os
import sys

# Keyboard geometry: 23 columns left to right, 6 rows top to bottom; 126 = no key there.
KEY_COLUMNS = [
    [126, 126, 126, 126, 126, 105], [126, 21, 42, 63, 84, 106], [0, 22, 43, 64, 85, 107],
    [1, 23, 44, 65, 86, 126], [2, 24, 45, 66, 87, 126], [3, 25, 46, 67, 88, 126],
    [4, 26, 47, 68, 89, 108], [126, 27, 48, 69, 90, 126], [5, 28, 49, 70, 91, 126],
    [6, 29, 50, 71, 92, 109], [7, 30, 51, 72, 93, 126], [8, 31, 52, 73, 94, 110],
    [9, 32, 53, 74, 126, 126], [10, 33, 54, 126, 126, 111], [11, 34, 55, 75, 95, 126],
    [12, 126, 126, 126, 126, 112], [13, 35, 56, 126, 126, 113], [14, 36, 57, 126, 96, 114],
    [15, 37, 58, 126, 126, 115], [126, 38, 59, 76, 97, 116], [126, 39, 60, 77, 98, 126],
    [126, 40, 61, 78, 99, 117], [126, 41, 126, 119, 118, 126],
]

# Legends by position (the factory key of each position).
LEGENDS = {
    0: "Esc", **{1 + i: f"F{i + 1}" for i in range(12)}, 13: "PrtSc", 14: "ScrLk", 15: "Pause",
    21: "`", **{22 + i: str((i + 1) % 10) for i in range(10)}, 32: "-", 33: "=", 34: "⌫",
    35: "Ins", 36: "Home", 37: "PgUp", 38: "Num", 39: "/", 40: "*", 41: "-",
    42: "Tab", **{43 + i: c for i, c in enumerate("QWERTYUIOP")}, 53: "[", 54: "]", 55: "\\",
    56: "Del", 57: "End", 58: "PgDn", 59: "7", 60: "8", 61: "9",
    63: "Caps", **{64 + i: c for i, c in enumerate("ASDFGHJKL")}, 73: ";", 74: "'", 75: "Enter",
    76: "4", 77: "5", 78: "6",
    84: "Shift", **{85 + i: c for i, c in enumerate("ZXCVBNM")}, 92: ",", 93: ".", 94: "/", 95: "Shift",
    96: "↑", 97: "1", 98: "2", 99: "3",
    105: "Ctrl", 106: "Win", 107: "Alt", 108: "Space", 109: "Alt", 110: "Fn", 111: "Menu", 112: "Ctrl",
    113: "←", 114: "↓", 115: "→", 116: "0", 117: ".", 118: "⏎", 119: "+",
}
# Keys that also cover empty cells beside them: position -> (first column, last column).
SPANS = {108: (3, 8), 75: (13, 14), 95: (12, 14), 109: (9, 10), 110: (11, 12), 111: (13, 14), 34: (14, 15)}

PITCH_X, PITCH_Y, KEY_W, KEY_H = 30, 26, 28, 24
LEFT = 14
# Gaps after the main block and after the navigation keys.
def column_x(c):
    return LEFT + c * PITCH_X + (8 if c > 15 else 0) + (8 if c > 18 else 0)


def keyboard_keys():
    cells = {}
    for c, column in enumerate(KEY_COLUMNS):
        for r, key in enumerate(column):
            if key != 126:
                cells[key] = (c, r)
    out = []
    for key in range(126):
        if key in cells:
            c, r = cells[key]
            first, last = SPANS.get(key, (c, c))
            x = column_x(first)
            w = column_x(last) + KEY_W - x
            y = r * PITCH_Y
            legend = LEGENDS.get(key, "")
            visible = ""
        else:
            # Positions without a place on this keyboard still exist (the slot map may name
            # them), hidden.
            x, y, w, legend, visible = 0, 0, KEY_W, "", ' visible="false"'
        # Long legends on one-cell keys get the small font.
        small = ' font="42"' if len(legend) >= 4 and w == KEY_W else ""
        out.append(f'        <CDeviceKeyButtonUI name="kb_key_{key}" pos="{x},{y},{w},{KEY_H}" text="{esc(legend)}" '
                   f'style="key_cap_style"{small}{visible}/>')
    return "\n".join(out)


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def items(keys, indent):
    return "\n".join(f'{indent}<ListLabelElement text="{esc(k)}" resourcetext="true"/>' for k in keys)


MOUSE_ROWS = ["mouse_key_left", "mouse_key_middle", "mouse_key_right", "mouse_key_forward", "mouse_key_back"]
DPI_ROWS = ["mouse_key_DPI_loop", "mouse_key_DPI1_loop", "mouse_key_DPI_shift"]
HOTKEY_ROWS = ["combo_open", "combo_new", "combo_revocation", "combo_save", "combo_copy", "combo_cut", "combo_paste",
               "combo_finde", "combo_all", "combo_narrow", "combo_magnify"]
MEDIA_ROWS = ["media_text", "media_play", "media_stop", "media_prev", "media_next", "media_vol_sub", "media_vol_add",
              "media_mute", "web_text", "web_refresh", "wed_stop", "wed_back", "wed_forward", "wed_favorite",
              "web_search", "media_mypc", "media_calc", "media_mail"]
SYSTEM_ROWS = ["system_power", "system_sleep", "system_wake_up"]
PLAY_MODES = ["key_play_mode_0", "key_play_mode_1", "key_play_mode_2", "key_play_mode_3", "key_play_mode_count"]

# Category combo items per page (item index = category number of the page).
MOUSE_CATEGORIES = ["key_cat_default", "key_cat_mouse", "key_cat_swing_h", "key_cat_swing_v", "key_cat_dpi",
                    "key_cat_fire", "key_cat_single", "key_cat_media", "key_cat_system", "key_cat_macro",
                    "key_cat_recoil", "key_cat_hotkey"]
KEYBOARD_CATEGORIES = ["key_cat_default", "key_cat_single", "key_cat_mouse", "key_cat_swing_h", "key_cat_swing_v",
                       "key_cat_dpi", "key_cat_fire", "key_cat_media", "key_cat_system", "key_cat_macro",
                       "key_cat_hotkey"]


def row(label, control, indent):
    return (f'{indent}<HorizontalLayout height="{ROW_H}" childpadding="10">\n'
            f'{indent}  <Label width="{LABEL_W}" text="{label}" resourcetext="true" style="key_form_label_style"/>\n'
            f'{indent}  {control}\n'
            f'{indent}</HorizontalLayout>')


def combo(p, n, rows, indent):
    inner = items(rows, indent + "    ")
    return f'<Combo name="{p}_key_fct_combo_{n}" height="{ROW_H}" dropboxrows="10">\n{inner}\n{indent}  </Combo>'


def edit(p, n, tip):
    return (f'<Edit name="{p}_key_fct_edit_{n}" width="84" height="{ROW_H}" numberonly="true" maxchar="3" '
            f'tooltip="{tip}" resourcetext="true"/>')


def panels(p, kind, indent):
    """The panels "<p>_tab_function_<category>" in the page's category order."""
    i = indent
    body = {
        "key_cat_default": f'{i}  <Text height="44" text="key_hint_default" resourcetext="true" style="key_hint_style"/>',
        "key_cat_mouse": row("key_label_button", combo(p, 11, MOUSE_ROWS, i + "  "), i + "  "),
        "key_cat_swing_h": "\n".join([
            row("key_label_direction", combo(p, 12, ["key_dir_left", "key_dir_right"], i + "  "), i + "  "),
            row("key_label_strength", edit(p, 15, "key_tip_0_127"), i + "  "),
            row("key_label_nibble_high", edit(p, 17, "key_tip_0_15"), i + "  "),
            row("key_label_nibble_low", edit(p, 20, "key_tip_0_15"), i + "  ")]),
        "key_cat_swing_v": "\n".join([
            row("key_label_direction", combo(p, 13, ["key_dir_up", "key_dir_down"], i + "  "), i + "  "),
            row("key_label_strength", edit(p, 16, "key_tip_0_127"), i + "  "),
            row("key_label_nibble_high", edit(p, 18, "key_tip_0_15"), i + "  "),
            row("key_label_nibble_low", edit(p, 19, "key_tip_0_15"), i + "  ")]),
        "key_cat_dpi": row("key_label_dpi", combo(p, 14, DPI_ROWS, i + "  "), i + "  "),
        "key_cat_fire": "\n".join([
            row("key_label_fire_1", edit(p, 11, "key_tip_1_255"), i + "  "),
            row("key_label_fire_2", edit(p, 12, "key_tip_0_255"), i + "  ")]),
        "key_cat_single": "\n".join([
            row("key_label_key", f'<Edit name="{p}_key_fct_edit_21" height="{ROW_H}" readonly="true" '
                                 f'tooltip="key_hint_press" resourcetext="true"/>', i + "  "),
            f'{i}  <Text height="40" text="key_hint_press" resourcetext="true" style="key_hint_style"/>']),
        "key_cat_media": row("key_label_media", combo(p, 21, MEDIA_ROWS, i + "  "), i + "  "),
        "key_cat_system": row("key_label_system", combo(p, 22, SYSTEM_ROWS, i + "  "), i + "  "),
        "key_cat_macro": "\n".join([
            row("key_label_macro", f'<Combo name="{p}_key_fct_combo_23" height="{ROW_H}" dropboxrows="10"/>', i + "  "),
            row("key_label_play", combo(p, 24, PLAY_MODES, i + "  "), i + "  "),
            f'{i}  <VerticalLayout name="{p}_tab_function_26" height="{ROW_H}" visible="false">\n'
            + row("key_label_repeat", edit(p, 25, "key_tip_1_255"), i + "    ") + f'\n{i}  </VerticalLayout>']),
        "key_cat_recoil": row("key_label_recoil", combo(p, 25, ["GUN_1", "GUN_2", "GUN_3", "GUN_4"], i + "  "), i + "  "),
        "key_cat_hotkey": row("key_label_hotkey", combo(p, 26, HOTKEY_ROWS, i + "  "), i + "  "),
    }
    cats = MOUSE_CATEGORIES if kind == "mouse" else KEYBOARD_CATEGORIES
    out = []
    for n, cat in enumerate(cats):
        vis = "" if n == 0 else ' visible="false"'
        out.append(f'{i}<VerticalLayout name="{p}_tab_function_{n}" childpadding="{ROW_GAP}"{vis}>\n{body[cat]}\n{i}</VerticalLayout>')
    return "\n".join(out)


COMMON_DEFS = '''  <Font id="40" family="DejaVu Sans" size="11"/>
  <Font id="41" family="DejaVu Sans" size="12" bold="true"/>
  <Font id="42" family="DejaVu Sans Condensed" size="9"/>
  <Style name="key_form_label_style" textcolor="#FF8C94A3" font="1" align="right vcenter"/>
  <Style name="key_hint_style" textcolor="#FF7D8594" font="1" align="left top" wordbreak="true"/>
  <Style name="key_section_style" height="22" textcolor="#FF00C8FF" font="41"/>
  <Style name="key_card_style" bkcolor="#FF161A21" borderround="8" bordersize="1" bordercolor="#FF262C37"/>
  <Style name="key_write_style" bkcolor="#FF0087C8" hotbkcolor="#FF00A6F0" pushedbkcolor="#FF006FA6" bordersize="0"
         borderround="6" textcolor="#FFFFFFFF" hottextcolor="#FFFFFFFF" font="41"/>
  <Style name="key_button_style" height="30" font="1"/>'''


def keyboard_editor(indent):
    p, i = "kb", indent
    return f'''{i}<HorizontalLayout name="{p}_tab_function" style="key_card_style" inset="14,10,14,10" childpadding="14" enabled="false">
{i}  <VerticalLayout width="236" childpadding="{ROW_GAP}">
{i}    <HorizontalLayout height="22" childpadding="8">
{i}      <Label width="110" text="key_editor_title" resourcetext="true" style="key_section_style"/>
{i}      <Label name="{p}_key_fct_current" textcolor="#FFAEB5C2" font="1" align="right vcenter"/>
{i}    </HorizontalLayout>
{i}    <Combo name="{p}_key_fct_combo" height="{ROW_H}" dropboxrows="11">
{items(KEYBOARD_CATEGORIES, i + "      ")}
{i}    </Combo>
{i}    <Control/>
{i}    <Button name="{p}_key_butt_keydefalut" height="{ROW_H}" style="key_button_style" text="key_btn_default" resourcetext="true"/>
{i}  </VerticalLayout>
{i}  <Control width="1" bkcolor="#FF262C37"/>
{i}  <Container name="{p}_key_fct_panels">
{panels(p, "keyboard", i + "    ")}
{i}  </Container>
{i}</HorizontalLayout>'''


def editor(p, kind, indent):
    cats = MOUSE_CATEGORIES if kind == "mouse" else KEYBOARD_CATEGORIES
    i = indent
    keysave = (f'\n{i}    <Button name="{p}_key_butt_keysave" width="96" style="key_button_style" text="key_btn_apply" '
               f'resourcetext="true"/>') if kind == "mouse" else ""
    return f'''{i}<VerticalLayout name="{p}_tab_function" style="key_card_style" inset="14,10,14,12" childpadding="8" enabled="false">
{i}  <HorizontalLayout height="22" childpadding="8">
{i}    <Label width="150" text="key_editor_title" resourcetext="true" style="key_section_style"/>
{i}    <Label name="{p}_key_fct_current" textcolor="#FFAEB5C2" font="1" align="right vcenter"/>
{i}  </HorizontalLayout>
{row("key_label_category", f'<Combo name="{p}_key_fct_combo" height="{ROW_H}" dropboxrows="12">{chr(10)}{items(cats, i + "      ")}{chr(10)}{i}    </Combo>', i + "  ")}
{i}  <Control height="1" bkcolor="#FF262C37"/>
{i}  <Container name="{p}_key_fct_panels">
{panels(p, kind, i + "    ")}
{i}  </Container>
{i}  <HorizontalLayout height="30" childpadding="8">
{i}    <Control/>
{i}    <Button name="{p}_key_butt_keydefalut" width="96" style="key_button_style" text="key_btn_default" resourcetext="true"/>{keysave}
{i}  </HorizontalLayout>
{i}</VerticalLayout>'''


MOUSE_BUTTONS = [("left", "mouse_key_left"), ("wheel", "mouse_key_middle"), ("right", "mouse_key_right"),
                 ("forward", "mouse_key_forward"), ("back", "mouse_key_back"), ("dpi", "mouse_key_DPI_loop"),
                 ("dpi1", "mouse_key_DPI1_loop"), ("dpishift", "mouse_key_DPI_shift")]
BUTTON_NAMES = ["key_button_0", "key_button_1", "key_button_2", "key_button_3", "key_button_4", "key_button_5",
                "key_button_6", "key_button_7"]


def mouse_page():
    p = "ms"
    pictures = "\n".join(
        f'''        <Control name="ms_key_{n}_0" pos="0,0,200,300" bkimage="file='ms/key_{img}_normal.png'"/>'''
        for n, (img, _) in enumerate(MOUSE_BUTTONS))
    options = "\n".join(
        f'''        <HorizontalLayout height="32" childpadding="8">
          <Label width="22" height="22" padding="0,5,0,5" text="{n + 1}" align="center" font="41" textcolor="#FF00C8FF"
                 bkcolor="#FF102A3A" borderround="11"/>
          <Option name="ms_key_{n}" group="ms_key_group" style="key_option_style" text="{key}" resourcetext="true"
                  tooltip="{BUTTON_NAMES[n]}"/>
        </HorizontalLayout>''' for n, (_, key) in enumerate(MOUSE_BUTTONS))
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by keys/page/tools/gen_key_pages.py. The mouse's button page: the mouse drawn with
     its eight buttons (pictures "ms_key_N_0"), the buttons' functions ("ms_key_N"), the function
     editor ("ms_tab_function") and the write button. -->
<Window>
{COMMON_DEFS}
  <Style name="key_option_style" height="32" bkcolor="#FF1E232C" hotbkcolor="#FF252B36" selectedbkcolor="#FF0E3A52"
         borderround="6" bordersize="1" bordercolor="#FF2A303B" hotbordercolor="#FF00B4FF" textcolor="#FFD9DDE5"
         hottextcolor="#FFFFFFFF" selectedtextcolor="#FFFFFFFF" font="1" align="left vcenter" textpadding="10,0,6,0"/>
  <VerticalLayout name="ms_key_page" inset="4,4,4,4" childpadding="6">
    <HorizontalLayout height="32" childpadding="6">
      <Control/>
      <Label style="profile_label_style" text="app_profile_keys" resourcetext="true"/>
      <Combo name="ms_key_profile_combo" width="150" height="28" padding="0,2,0,2"/>
    </HorizontalLayout>
    <HorizontalLayout childpadding="12">
      <Container width="200" height="300" padding="0,0,0,0" bkimage="file='ms/mouse_body.png'">
{pictures}
      </Container>
      <VerticalLayout width="176" childpadding="4">
        <Label text="key_list_title" resourcetext="true" style="key_section_style"/>
{options}
      </VerticalLayout>
      <VerticalLayout childpadding="10">
{editor(p, "mouse", "        ")}
        <HorizontalLayout height="36" childpadding="8">
          <Text text="key_hint_write" resourcetext="true" style="key_hint_style" align="left vcenter"/>
          <Button name="ms_key_butt_prosave" width="150" style="key_write_style" text="key_btn_write" resourcetext="true"/>
        </HorizontalLayout>
      </VerticalLayout>
    </HorizontalLayout>
    <Label name="str_test" visible="false"/>
  </VerticalLayout>
</Window>
'''


def keyboard_page():
    p = "kb"
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by keys/page/tools/gen_key_pages.py. The keyboard's key page: 126 keys "kb_key_N"
     placed by the keyboard geometry, the function editor ("kb_tab_function") and the write button. -->
<Window>
{COMMON_DEFS}
  <Style name="key_cap_style" bkcolor="#FF1E232C" hotbkcolor="#FF273041" pushedbkcolor="#FF0E3A52" borderround="4"
         bordersize="1" bordercolor="#FF2E3542" hotbordercolor="#FF00B4FF" textcolor="#FFC9CED8" hottextcolor="#FFFFFFFF"
         font="40" align="center" keysetimage="file='kb/key_set.svg' corner='5,5,5,5'"/>
  <VerticalLayout name="kb_key_page" inset="4,4,4,4" childpadding="6">
    <HorizontalLayout height="32" childpadding="6">
      <Label text="key_keyboard_title" resourcetext="true" style="key_section_style" padding="0,5,0,5" width="300"/>
      <Control/>
      <Label style="profile_label_style" text="app_profile_keys" resourcetext="true"/>
      <Combo name="kb_key_profile_combo" width="150" height="28" padding="0,2,0,2"/>
    </HorizontalLayout>
    <Container height="156">
{keyboard_keys()}
    </Container>
    <HorizontalLayout childpadding="10">
{keyboard_editor("      ")}
      <VerticalLayout width="170" childpadding="8">
        <Text text="key_hint_keyboard" resourcetext="true" style="key_hint_style"/>
        <Button name="kb_key_butt_prosave" height="36" style="key_write_style" text="key_btn_write" resourcetext="true"/>
      </VerticalLayout>
    </HorizontalLayout>
    <Label name="str_test" visible="false"/>
  </VerticalLayout>
</Window>
'''


LABEL_W = 110
ROW_H, ROW_GAP = 30, 8

if __name__ == "__main__":
    skin = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../../skin")
    ROW_H, ROW_GAP = 30, 8
    with open(os.path.join(skin, "Mouse_key.xml"), "w", encoding="utf-8") as f:
        f.write(mouse_page())
    ROW_H, ROW_GAP = 28, 6
    with open(os.path.join(skin, "keyboard_key.xml"), "w", encoding="utf-8") as f:
        f.write(keyboard_page())
