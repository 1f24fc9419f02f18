# vandu-localize — qu-PE katalugu (Southern Quechua: Qusqu-Qullaw qhichwa simi)

# === kamachina siq'i ===
morvex-cli-lienzo = { $ancho }×{ $alto } · kapakuna: { $capas } · { $formato }
morvex-cli-sin-archivo = Manam «{ $archivo }» nisqata tarinichu.
morvex-cli-no-se-pudo = Manam «{ $archivo }» nisqata kapayuq rikch'ay hina ñawinchayta atirqanichu.
# zubo nisqapa kamachina siq'iwan rakinakusqa.
zubo-cli-colision = Kaypim «{ $nombre }» sutiyuq willañiqi kachkan. Tapuytaqa kutichirqanim; kichanaykipaqqa ./{ $nombre } qillqay
zubo-cli-falta-archivo = «{ $verbo }» nisqapaqqa mayqin willañiqi kasqanta niway.

# === uma siq'i, suti, p'anqakuna, kapakuna, ch'usaq lliklla ===
# proveedor, vista, tool, color k'askasqa kanku: waqyaqmi t'aqanakunata churan.
morvex-header = morvex · { $w }×{ $h } · { $capas } kapakuna · IA: { $proveedor }{ $vista }{ $tool }{ $color } · { $estado }
morvex-untitled = mana sutiyuq
morvex-layers = kapakuna
morvex-history = ruwasqakuna
morvex-history-base = qallariy
morvex-history-commands = { $n } kamachikuna
morvex-open-doc = Willañiqita musuq p'anqa hina kichay
morvex-close-doc = P'anqata wichqay
morvex-toggle-visible = Kapata rikuchiy / pakay
morvex-fold-group = Huñuta k'uyuy utaq mast'ay
morvex-cycle-blend = Chaqruy kayninta hukniyachiy
morvex-clip-to-below = Uranpi kaq kapaman kuchuy
morvex-layer-up = Kapata wichachiy
morvex-layer-down = Kapata uraykachiy
morvex-duplicate = Kapata iskayachiy
morvex-merge-down = Uranpi kaqwan hukllachay
morvex-group-layer = Kapata huk huñuman churay
morvex-add-adjustment = Allichana kapata yapay
morvex-flip-h = Kapata kinrayman tikray
morvex-flip-v = Kapata sayayman tikray
morvex-delete = Kapata chinkachiy
morvex-group = huñu
morvex-new-name = musuq suti…
morvex-no-composition = Mana huñusqa rikch'ayniyuq
morvex-empty-canvas-help = Huk rikch'ayta kichay (Ctrl+P) utaq huk kapata yapay llimp'iyta qallarinaykipaq.

# === akllanakuna ===
morvex-about = Kaymanta
morvex-menu-adj-saturation = Allichay: Llimp'i sinchi kay
morvex-menu-autotrim = Kikinmanta kuchuy
morvex-menu-clear-sel = Akllasqata pichay
morvex-menu-clip-mask = Kuchuna saynata
morvex-menu-crop-sel = Akllasqaman kuchuy
morvex-menu-delete-layer = Kapata chinkachiy
morvex-menu-dup-sel = Akllasqata kapaman iskayachiy
morvex-menu-feather-sel = Akllasqapa patanta llamp'uyachiy
morvex-menu-invert-sel = Akllasqata tikray
morvex-menu-merge-down = Uraman hukllachay
morvex-menu-open-image = Rikch'ayta kichay…
morvex-menu-select-all = Llapanta akllay

# === waqta t'aqakuna ===
morvex-tool = llamk'ana
morvex-document = p'anqa
morvex-histogram = histograma
morvex-parameters = tupukuna
morvex-curve = q'iwi
morvex-tools = llamk'anakuna
