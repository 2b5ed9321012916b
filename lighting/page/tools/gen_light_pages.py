#!/usr/bin/env python3
"""Writes skin/keyboard_deng.xml, skin/Mouse_deng.xml, skin/MousePad_deng.xml and
skin/sync_deng.xml: the lighting pages share one editor card, generated for each prefix; the
keyboard drawing places its 126 keys by the keyboard geometry of the button page.

    lighting/page/tools/gen_light_pages.py [skin folder]
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("gen_key_pages", os.path.join(HERE, "../../../keys/page/tools/gen_key_pages.py"))
keys = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(keys)

KB_RGB_MODES = 17
KB_MONO_MODES = 17
MS_MODES = [8, 7, 7]
MP_MODES = 10
# Swatches shown: preset colours 1-8 and 11-18 of the palette dialog.
SWATCHES = list(range(1, 9)) + list(range(11, 19))
PRESETS = ["#FFFF0000", "#FF00F6FF", "#FF6CFF00", "#FF7E00FF", "#FF008AFF", "#FF0000FF",
           "#FFADFE00", "#FFFE5400", "#FFFE8300", "#FF8300E7", "#FFB700AC", "#FFFF0000",
           "#FFFEF500", "#FFFF0000", "#FFFF00F6", "#FF00FF00", "#FF48B1FA", "#FFFA48A4",
           "#FFFDFDFC", "#FF4900E7", "#FFFFC480", "#FF000000", "#FF1B48A3", "#FF1B1A77"]

DEFS = '''  <Font id="60" family="DejaVu Sans" size="11"/>
  <Font id="61" family="DejaVu Sans" size="12" bold="true"/>
  <Font id="62" family="DejaVu Sans Condensed" size="9"/>
  <Style name="light_card_style" bkcolor="#FF161A21" borderround="8" bordersize="1" bordercolor="#FF262C37"/>
  <Style name="light_section_style" height="20" textcolor="#FF00C8FF" font="61"/>
  <Style name="light_label_style" textcolor="#FF8C94A3" font="60" align="left vcenter"/>
  <Style name="light_value_style" width="26" textcolor="#FF8C94A3" font="60" align="right vcenter"/>
  <Style name="light_check_style" width="22" height="22" padding="0,2,0,2" font="60"/>
  <Style name="light_edit_style" width="40" height="24" numberonly="true" maxchar="3" font="60"/>
  <Style name="light_swatch_style" width="18" height="18" borderround="9" bordersize="2" bordercolor="#FF262C37"
         hotbordercolor="#FFFFFFFF"/>
  <Style name="light_sync_style" height="30" bkcolor="#FF0087C8" hotbkcolor="#FF00A6F0" pushedbkcolor="#FF006FA6"
         disabledbkcolor="#FF262C37" disabledtextcolor="#FF5F6673" bordersize="0" borderround="6"
         textcolor="#FFFFFFFF" hottextcolor="#FFFFFFFF" font="61"/>
  <Style name="light_led_style" bkimage="file='light/led.svg'"/>
  <Style name="light_dkey_style" bkcolor="#FF1E232C" hotbkcolor="#FF273041" borderround="4" bordersize="1"
         bordercolor="#FF2E3542" hotbordercolor="#FF00B4FF" textcolor="#FFC9CED8" font="62" align="center"
         lightimage="file='light/key_glow.svg' corner='6,6,6,6'"/>'''


def items(prefix, count, indent):
    return "\n".join(f'{indent}<ListLabelElement text="{prefix}{n}" resourcetext="true"/>' for n in range(count))


def combo(name, prefix, count, indent, extra=""):
    return (f'{indent}<Combo name="{name}" height="28" dropboxrows="12"{extra}>\n'
            f'{items(prefix, count, indent + "  ")}\n{indent}</Combo>')


def slider(p, what, label, layout=None, indent=""):
    i = indent
    body = (f'{i}  <Label name="{p}_deng_{"light" if what == "light" else "speed"}_label" width="76" text="{label}" '
            f'resourcetext="true" style="light_label_style"/>\n'
            f'{i}  <Slider name="{p}_deng_{what}_slider" min="0" max="4" value="4" height="22" padding="0,2,0,2"/>')
    name = f' name="{layout}"' if layout else ""
    return f'{i}<HorizontalLayout{name} height="26" childpadding="6">\n{body}\n{i}</HorizontalLayout>'


def settings_card(p, indent, mode_combos, width=250, fx_label=True):
    """Mode combos, synchronise button, direction, multicolour, brightness, speed."""
    i = indent
    lbl = (f'\n{i}      <Label name="{p}_Deng_label_FXL" text="Deng_FXL_text" resourcetext="true" style="light_label_style"/>'
           if fx_label else f'\n{i}      <Label text="Deng_FXL_text" resourcetext="true" style="light_label_style"/>')
    lbr = (f'\n{i}      <Label name="{p}_Deng_label_FXR" text="Deng_FXR_text" resourcetext="true" style="light_label_style"/>'
           if fx_label else f'\n{i}      <Label text="Deng_FXR_text" resourcetext="true" style="light_label_style"/>')
    return f'''{i}<VerticalLayout width="{width}" style="light_card_style" inset="12,8,12,8" childpadding="4">
{mode_combos}
{i}  <Button name="{p}_deng_same_mode" style="light_sync_style" text="light_sync_btn" resourcetext="true" tooltip="light_sync_tip"/>
{i}  <HorizontalLayout name="{p}_deng_fx_layout" height="24" childpadding="4">
{i}    <Label name="{p}_Deng_FX_label" width="58" text="light_direction" resourcetext="true" style="light_label_style"/>
{i}    <HorizontalLayout childpadding="2">
{i}      <CheckBox name="{p}_Deng_FXL_check" style="light_check_style"/>{lbl}
{i}      <CheckBox name="{p}_Deng_FXR_check" style="light_check_style"/>{lbr}
{i}    </HorizontalLayout>
{i}  </HorizontalLayout>
{i}  <HorizontalLayout name="{p}_deng_7colorselect_layout" height="24" childpadding="4">
{i}    <CheckBox name="{p}_Deng_7color_check" style="light_check_style"/>
{i}    <Label name="{p}_Deng_label_7color" text="light_multicolour" resourcetext="true" style="light_label_style"/>
{i}  </HorizontalLayout>
{slider(p, "light", "light_brightness", None, i + "  ")}
{slider(p, "speed", "light_speed", f"{p}_deng_speed_layout", i + "  ")}
{i}  <Control/>
{i}</VerticalLayout>'''


def swatch_rows(p, indent):
    i = indent
    rows = []
    for half in (SWATCHES[:8], SWATCHES[8:]):
        cells = "\n".join(f'{i}    <Button name="{p}_Deng_color_btn_{n}" style="light_swatch_style" bkcolor="{PRESETS[n]}"/>'
                          for n in half)
        rows.append(f'{i}  <HorizontalLayout height="18" childpadding="4">\n{cells}\n{i}  </HorizontalLayout>')
    return "\n".join(rows)


def colour_card(p, indent, custom=False, vertical=False, palette_w=140, palette_h=136, width=None):
    i = indent
    outer = "VerticalLayout" if vertical else "HorizontalLayout"
    pw = "" if vertical else f' width="{palette_w}"'
    cw = f' width="{width}"' if width else ""
    custom_display = ""
    if custom:
        custom_display = f'''
{i}      <HorizontalLayout name="kb_deng_custom_color_layout" height="28" childpadding="6" visible="false">
{i}        <Label width="60" text="light_paint_colour" resourcetext="true" style="light_label_style"/>
{i}        <Button name="kb_Deng_custom_colordp_btn" width="60" height="24" padding="0,2,0,2" borderround="4" bordersize="1" bordercolor="#FF2E3542" bkcolor="#FFFF0000"/>
{i}      </HorizontalLayout>'''
    display_name = f' name="{p}_deng_color_display_layout"' if p == "kb" else ""
    return f'''{i}<VerticalLayout{cw} style="light_card_style" inset="12,8,12,8" childpadding="4">
{i}  <Label text="light_colour_title" resourcetext="true" style="light_section_style"/>
{i}  <{outer} name="{p}_deng_color_layout" childpadding="10">
{i}    <VerticalLayout name="{p}_deng_Color_Pallet_layout"{pw} height="{palette_h}">
{i}      <CColorPaletteUI name="{p}_deng_Color_Pallet" height="{palette_h}" barheight="12"/>
{i}    </VerticalLayout>
{i}    <VerticalLayout childpadding="6">
{i}      <HorizontalLayout{display_name} height="28" childpadding="6">
{i}        <Label name="{p}_Deng_label_Color_dp" width="60" text="light_colour" resourcetext="true" style="light_label_style"/>
{i}        <Button name="{p}_Deng_colordp_btn" width="60" height="24" padding="0,2,0,2" borderround="4" bordersize="1" bordercolor="#FF2E3542" bkcolor="#FFFF0000"/>
{i}      </HorizontalLayout>{custom_display}
{i}      <HorizontalLayout name="{p}_deng_rgb_layout" height="28" childpadding="4">
{i}        <Label name="{p}_Deng_label_R" width="14" text="R" style="light_label_style"/>
{i}        <Edit name="{p}_Deng_edit_R" style="light_edit_style" text="255"/>
{i}        <Label name="{p}_Deng_label_G" width="14" text="G" style="light_label_style"/>
{i}        <Edit name="{p}_Deng_edit_G" style="light_edit_style" text="0"/>
{i}        <Label name="{p}_Deng_label_B" width="14" text="B" style="light_label_style"/>
{i}        <Edit name="{p}_Deng_edit_B" style="light_edit_style" text="0"/>
{i}      </HorizontalLayout>
{i}      <VerticalLayout name="{p}_deng_color_lump" height="42" childpadding="6">
{swatch_rows(p, i + "      ")}
{i}      </VerticalLayout>
{i}      <Control/>
{i}    </VerticalLayout>
{i}  </{outer}>
{i}</VerticalLayout>'''


def profile_block(p, indent):
    i = indent
    return (f'{i}<Label text="app_profile_lighting" resourcetext="true" style="light_section_style"/>\n'
            f'{i}<Combo name="{p}_deng_profile_combo" height="28"/>')


def header(p, title):
    return f'''    <HorizontalLayout height="32" childpadding="6">
      <Label text="{title}" resourcetext="true" style="light_section_style" padding="4,6,0,6" width="300"/>
      <Control/>
      <Label style="profile_label_style" text="app_profile_lighting" resourcetext="true"/>
      <Combo name="{p}_deng_profile_combo" width="150" height="28" padding="0,2,0,2"/>
    </HorizontalLayout>'''


def keyboard_page():
    dkeys = keys.keyboard_keys().replace('name="kb_key_', 'name="kb_dkey_').replace('style="key_cap_style"', 'style="light_dkey_style"') \
        .replace(' font="42"', '')
    modes = (combo("kb_deng_combo_modeSelect", "light_kb_mode_", KB_RGB_MODES, "        ") + "\n" +
             combo("kb_deng_onecolor_combo_modeSelect", "light_kbm_mode_", KB_MONO_MODES, "        ", ' visible="false"'))
    custom = '''        <VerticalLayout name="kb_deng_custom_select_layout" height="56" childpadding="4" visible="false">
          <Label text="light_custom_title" resourcetext="true" style="light_section_style"/>
          <HorizontalLayout height="28" childpadding="6">
            <Label width="40" text="light_custom_slot" resourcetext="true" style="light_label_style"/>
            <Combo name="kb_deng_combo_curtom_count" height="28">
''' + "\n".join(f'              <ListLabelElement text="{n + 1}"/>' for n in range(5)) + '''
            </Combo>
          </HorizontalLayout>
        </VerticalLayout>
        <VerticalLayout name="kb_deng_custom_tool_layout" height="50" childpadding="2" visible="false">
          <HorizontalLayout height="24" childpadding="4">
            <CheckBox name="kb_Deng_all_bright_check" style="light_check_style"/>
            <Label text="light_all_lit" resourcetext="true" style="light_label_style"/>
          </HorizontalLayout>
          <HorizontalLayout height="24" childpadding="4">
            <CheckBox name="kb_Deng_all_kill_check" style="light_check_style"/>
            <Label text="light_all_dark" resourcetext="true" style="light_label_style"/>
          </HorizontalLayout>
        </VerticalLayout>'''
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by lighting/page/tools/gen_light_pages.py. The keyboard's lighting page: the keyboard
     drawing ("kb_dkey_N", the preview and the keys painted in custom mode), the mode card, the
     colour card and the profile and custom-colour card. -->
<Window>
{DEFS}
  <VerticalLayout name="kb_deng_page" inset="4,0,4,0" childpadding="6">
    <Container name="kb_deng_drawing" height="156">
{dkeys}
    </Container>
    <HorizontalLayout childpadding="8">
{settings_card("kb", "      ", modes, 236)}
{colour_card("kb", "      ", custom=True, palette_w=110)}
      <VerticalLayout width="150" style="light_card_style" inset="10,8,10,8" childpadding="4">
{profile_block("kb", "        ")}
{custom}
        <Text name="kb_deng_hint" text="light_kb_hint" resourcetext="true" textcolor="#FF7D8594" font="60" wordbreak="true"/>
      </VerticalLayout>
    </HorizontalLayout>
  </VerticalLayout>
</Window>
'''


# Mouse LEDs: 0-16 the side strip around the body, 17-18 the logo, 19 the DPI light.
def mouse_leds():
    def edge(y):
        # The body's outline of light/mouse.svg: curved top and bottom, straight sides.
        if y < 120:
            return 30 + 55 * ((120 - y) / 106) ** 2
        if y > 190:
            return 30 + 55 * ((y - 190) / 68) ** 2
        return 30
    pts = []
    ys = [40 + n * 24 for n in range(9)]
    for y in ys:                       # left side, top to bottom
        pts.append((round(edge(y + 8) - 8), y))
    for y in reversed(ys[:8]):         # right side, bottom to top
        pts.append((round(170 - edge(y + 20) - 8), y + 12))
    pts += [(72, 150), (90, 150), (78, 72)]
    out = []
    for n, (x, y) in enumerate(pts):
        size = 16 if n < 17 else 14
        out.append(f'        <Control name="ms_dkey_{n}" pos="{x},{y},{size},{size}" style="light_led_style"/>')
    return "\n".join(out)


def mouse_page():
    combos = "\n".join(combo(f"ms_deng_combo_modeSelect{c}", f"light_ms{c}_mode_", MS_MODES[c], "        ",
                             "" if c == 0 else ' visible="false"') for c in range(3))
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by lighting/page/tools/gen_light_pages.py. The mouse's lighting page: the mouse drawn
     with its 20 lights ("ms_dkey_N"), the mode card (of the three mode combos this skin shows
     "ms_deng_combo_modeSelect0") and the colour card. -->
<Window>
{DEFS}
  <HorizontalLayout name="ms_deng_page" inset="4,0,4,0" childpadding="8">
    <VerticalLayout width="190" style="light_card_style" inset="10,8,10,8" childpadding="4">
{profile_block("ms", "      ")}
      <Control/>
      <Container width="170" height="270" bkimage="file='light/mouse.svg'">
{mouse_leds()}
      </Container>
      <Control/>
    </VerticalLayout>
{settings_card("ms", "    ", combos, 250)}
{colour_card("ms", "    ", vertical=True, palette_h=150)}
  </HorizontalLayout>
</Window>
'''


# Pad LEDs 0-14 along the pad's edge: the top edge left to right, then down the right side and
# back along the bottom.
def pad_leds():
    pts = [(20 + n * 46, 8) for n in range(7)] + [(300, 60)] + [(296 - n * 46, 132) for n in range(7)]
    return "\n".join(f'          <Control name="mp_dkey_{n}" pos="{x},{y},18,18" style="light_led_style"/>'
                     for n, (x, y) in enumerate(pts))


def pad_page():
    combos = combo("mp_deng_combo_modeSelect", "light_mp_mode_", MP_MODES, "        ")
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by lighting/page/tools/gen_light_pages.py. The mouse pad's lighting page: the pad drawn
     with its 15 edge lights ("mp_dkey_N"), its on-board record and lighting profile, the mode card
     and the colour card. -->
<Window>
{DEFS}
  <VerticalLayout name="mp_deng_page" inset="4,0,4,0" childpadding="6">
    <HorizontalLayout height="158" childpadding="8">
      <Control/>
      <Container width="336" height="158" bkimage="file='light/pad.svg'">
{pad_leds()}
      </Container>
      <Control/>
      <VerticalLayout width="200" style="light_card_style" inset="10,8,10,8" childpadding="4">
{profile_block("mp", "        ")}
        <Label text="light_mp_record" resourcetext="true" style="light_section_style"/>
        <Combo name="mp_deng_combo_profile" height="28">
''' + "\n".join(f'          <ListLabelElement text="light_mp_record_{n}" resourcetext="true"/>' for n in range(5)) + f'''
        </Combo>
        <Text text="light_mp_record_hint" resourcetext="true" textcolor="#FF7D8594" font="60" wordbreak="true"/>
      </VerticalLayout>
    </HorizontalLayout>
    <HorizontalLayout childpadding="8">
{settings_card("mp", "      ", combos, 250, fx_label=False)}
{colour_card("mp", "      ")}
    </HorizontalLayout>
  </VerticalLayout>
</Window>
'''


def sync_page():
    i = "      "
    combos = combo("sync_deng_combo_modeSelect", "light_sync_mode_", 4, i + "  ")
    devices = "\n".join(f'''{i}  <HorizontalLayout height="26" childpadding="6">
{i}    <Control width="18" height="18" padding="0,4,0,4" bkimage="file='main/tab_{d}.svg'"/>
{i}    <Label text="{t}" resourcetext="true" style="light_label_style"/>
{i}    <Label name="sync_deng_state_{d}" width="104" text="light_sync_off" resourcetext="true" style="light_label_style" align="right vcenter"/>
{i}  </HorizontalLayout>''' for d, t in (("kb", "app_tab_keyboard"), ("ms", "app_tab_mouse"), ("mp", "app_tab_pad")))
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<!-- Generated by lighting/page/tools/gen_light_pages.py. The synchronised-lighting tab: one effect,
     colour, brightness and speed for the three devices, started and ended here. -->
<Window>
{DEFS}
  <VerticalLayout name="sync_deng_page" inset="0,0,0,0" childpadding="8">
    <HorizontalLayout height="44" childpadding="8">
      <VerticalLayout childpadding="2">
        <Label text="light_sync_page_title" resourcetext="true" style="light_section_style"/>
        <Text text="light_sync_page_hint" resourcetext="true" textcolor="#FF7D8594" font="60" wordbreak="true"/>
      </VerticalLayout>
    </HorizontalLayout>
    <HorizontalLayout childpadding="8">
{i[:-2]}<VerticalLayout width="250" style="light_card_style" inset="12,8,12,8" childpadding="6">
{i}<Label text="light_mode_title" resourcetext="true" style="light_section_style"/>
{combos}
{i}<HorizontalLayout height="24" childpadding="4">
{i}  <CheckBox name="sync_Deng_7color_check" style="light_check_style"/>
{i}  <Label text="light_multicolour" resourcetext="true" style="light_label_style"/>
{i}</HorizontalLayout>
{slider("sync", "light", "light_brightness", None, i)}
{slider("sync", "speed", "light_speed", "sync_deng_speed_layout", i)}
{i}<Control/>
{i}<Button name="sync_deng_start_btn" style="light_sync_style" text="light_sync_start" resourcetext="true"/>
{i}<Button name="sync_deng_end_btn" height="30" text="light_sync_end" resourcetext="true" font="61"/>
{i[:-2]}</VerticalLayout>
{colour_card("sync", "      ", vertical=True, palette_h=130)}
{i[:-2]}<VerticalLayout width="236" style="light_card_style" inset="12,8,12,8" childpadding="4">
{i}<Label text="light_sync_devices" resourcetext="true" style="light_section_style"/>
{devices}
{i}<Control/>
{i[:-2]}</VerticalLayout>
    </HorizontalLayout>
  </VerticalLayout>
</Window>
'''


if __name__ == "__main__":
    skin = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../../skin")
    for name, page in (("keyboard_deng.xml", keyboard_page), ("Mouse_deng.xml", mouse_page),
                       ("MousePad_deng.xml", pad_page), ("sync_deng.xml", sync_page)):
        with open(os.path.join(skin, name), "w", encoding="utf-8") as f:
            f.write(page())
