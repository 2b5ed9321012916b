#!/usr/bin/env python3
"""Writes the lighting pages' texts (mode names, direction labels, captions) into the lighting
block of skin/lan_en.xml, lan_cn.xml and lan_sn.xml. Run from the repository root."""
import re
kb = [("Column wave","列波浪","列波浪"),("Colour cycle","色彩循环","色彩循環"),("Breathing","呼吸","呼吸"),("Static","常亮","常亮"),
      ("Per-key rainbow","单键彩虹","單鍵彩虹"),("Bouncing ripple","回弹涟漪","回彈漣漪"),("Showcase","展示","展示"),("Spiral wave","螺旋波浪","螺旋波浪"),
      ("Custom colours","自定义颜色","自訂顏色"),("Twinkle","闪烁星光","閃爍星光"),("Row rainbow","行彩虹","行彩虹"),("Sparkle","火花","火花"),
      ("Snake","贪吃蛇","貪吃蛇"),("Ring rainbow","环形彩虹","環形彩虹"),("Narrow wave","窄波浪","窄波浪"),("Corner ripples","角落涟漪","角落漣漪"),
      ("Diagonal flashes","对角闪光","對角閃光")]
kbm = [("Column breathing wave","列呼吸波浪","列呼吸波浪"),("Breathing","呼吸","呼吸"),("Static","常亮","常亮"),("Ripple front","涟漪前沿","漣漪前沿"),
       ("Showcase","展示","展示"),("Spiral breathing","螺旋呼吸","螺旋呼吸"),("Custom keys","自定义按键","自訂按鍵"),("Twinkle","闪烁星光","閃爍星光"),
       ("Flashes","闪光","閃光"),("Diagonal flashes","对角闪光","對角閃光"),("Snake","贪吃蛇","貪吃蛇"),("Trail","拖尾","拖尾"),
       ("Reactive","触发","觸發"),("Spread and gather","扩散与聚拢","擴散與聚攏"),("Narrow wave","窄波浪","窄波浪"),("Sparkle","火花","火花"),
       ("Rain","雨滴","雨滴")]
ms = [("Rainbow wave","彩虹波浪","彩虹波浪"),("Comet","彗星","彗星"),("Colour cycle","色彩循环","色彩循環"),("Wave with gap","间隔波浪","間隔波浪"),
      ("Group breathing","分组呼吸","分組呼吸"),("Static","常亮","常亮"),("Strip off","灯带关闭","燈帶關閉"),("Lights off","关闭灯光","關閉燈光")]
mp = [("Wave","波浪","波浪"),("Colour cycle","色彩循环","色彩循環"),("Static","常亮","常亮"),("Breathing","呼吸","呼吸"),("Growing bar","增长条","增長條"),
      ("Travelling ripple","流动涟漪","流動漣漪"),("Column wave","列波浪","列波浪"),("Sliding bar","滑动条","滑動條"),("Flash on click","点击闪光","點擊閃光"),("Off","关闭","關閉")]
fixed = [
 ("light_kb_title","Keyboard lighting","键盘灯效","鍵盤燈效"),("light_ms_title","Mouse lighting","鼠标灯效","滑鼠燈效"),
 ("light_mp_title","Mouse pad lighting","鼠标垫灯效","滑鼠墊燈效"),("light_mode_title","Effect","灯效模式","燈效模式"),
 ("light_sync_btn","Sync all devices","同步所有设备","同步所有裝置"),("light_sync_tip","Use this effect on the keyboard, mouse and mouse pad together","键盘、鼠标和鼠标垫同时使用此灯效","鍵盤、滑鼠和滑鼠墊同時使用此燈效"),
 ("light_direction","Direction","方向","方向"),("light_multicolour","Multicolour","七彩","七彩"),("light_brightness","Brightness","亮度","亮度"),
 ("light_speed","Speed","速度","速度"),("light_colour_title","Colour","颜色","顏色"),("light_colour","Colour","当前颜色","目前顏色"),
 ("light_paint_colour","Paint","画笔颜色","畫筆顏色"),("light_custom_title","Custom colours","自定义颜色","自訂顏色"),("light_custom_slot","Set","方案","方案"),
 ("light_all_lit","All keys lit","全部点亮","全部點亮"),("light_all_dark","All keys dark","全部熄灭","全部熄滅"),
 ("light_kb_hint","Choose the Custom colours effect to paint keys one by one.","选择“自定义颜色”灯效，可逐个按键涂色。","選擇「自訂顏色」燈效，可逐個按鍵塗色。"),
 ("light_mp_record","On-board profile","板载配置","板載配置"),
 ("light_mp_record_hint","The pad keeps five lighting profiles of its own.","鼠标垫自带五组灯效配置。","滑鼠墊自帶五組燈效配置。"),
 ("Deng_FXL_text","Left","向左","向左"),("Deng_FXR_text","Right","向右","向右"),("Deng_FXU_text","Up","向上","向上"),("Deng_FXD_text","Down","向下","向下"),
 ("Deng_FXJ_text","↻ Turn","顺时针","順時針"),("Deng_FXK_text","↺ Turn","逆时针","逆時針"),
 ("Deng_FXSPEAD_text","Spread","扩散","擴散"),("Deng_FXGATHER_text","Gather","聚拢","聚攏"),
 ("light_sync_page_title","Synchronised lighting","同步灯效","同步燈效"),
 ("light_sync_page_hint","One effect, colour, brightness and speed for the keyboard, the mouse and the mouse pad.","键盘、鼠标和鼠标垫使用同一灯效、颜色、亮度和速度。","鍵盤、滑鼠和滑鼠墊使用同一燈效、顏色、亮度和速度。"),
 ("light_sync_start","Start synchronising","开始同步","開始同步"),("light_sync_end","End synchronising","结束同步","結束同步"),
 ("light_sync_on","Synchronised","已同步","已同步"),("light_sync_devices","Devices","设备","裝置"),("light_sync_off","Not synchronised","未同步","未同步"),
]
for n in range(5): fixed.append((f"light_mp_record_{n}", f"Profile {n+1}", f"配置 {n+1}", f"配置 {n+1}"))
sync_modes = [("Wave","波浪","波浪"),("Colour cycle","色彩循环","色彩循環"),("Static","常亮","常亮"),("Breathing","呼吸","呼吸")]
rows = list(fixed)
for pre, lst in (("light_kb_mode_",kb),("light_kbm_mode_",kbm),("light_ms0_mode_",ms),("light_ms1_mode_",ms[:7]),("light_ms2_mode_",ms[:7]),("light_mp_mode_",mp),("light_sync_mode_",sync_modes)):
    for i,t in enumerate(lst): rows.append((pre+str(i),)+t)
for col, f in ((1,"skin/lan_en.xml"),(2,"skin/lan_cn.xml"),(3,"skin/lan_sn.xml")):
    s = open(f, encoding="utf-8").read()
    body = "".join(f'  <Text key="{r[0]}">{r[col]}</Text>\n' for r in rows)
    s = re.sub(r"  <!-- lighting -->\n.*?  <!-- /lighting -->\n", lambda m: "  <!-- lighting -->\n" + body + "  <!-- /lighting -->\n", s, flags=re.S)
    open(f, "w", encoding="utf-8").write(s)
