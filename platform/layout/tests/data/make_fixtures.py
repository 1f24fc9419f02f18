#!/usr/bin/env python3
"""Seeded random layout trees, laid out by headless Chromium; writes chromium_boxes.json.

Every node is a border-box div; content-sized leaves hold k inline blocks of w x h
(min-content width w, max-content width k*w, wrapped lines of height h, first baseline at h),
mirrored in the tests by a measure function. Families after the plain random trees stress
one feature each (baseline alignment, grid content alignment, ...), then hand-written
cases. Run: python3 make_fixtures.py [count] (needs chromium); python3 make_fixtures.py --text writes
chromium_text_boxes.json instead: leaves holding text in the typesetter's own face.
"""
import concurrent.futures
import html
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]

ALIGN_ITEMS = ["start", "end", "flex-start", "flex-end", "center", "stretch"]
ALIGN_BASELINE = ALIGN_ITEMS + ["baseline"] * 4
GRID_CONTENT = ["start", "end", "center", "space-between", "space-around", "space-evenly"]
ALIGN_CONTENT = ["start", "end", "flex-start", "flex-end", "center", "stretch",
                 "space-between", "space-around", "space-evenly"]
JUSTIFY = ["start", "end", "flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"]


OFF = set(os.environ.get("LAYOUT_FIXTURE_OFF", "").split(","))


# Further seeds of the random families on which the engine and Chromium differed when first laid
# out side by side (most since mended; those still differing are in known_divergent_seeds.txt).
FRESH_SEEDS = {
    None: [400121, 400193, 400237, 500120, 600339, 701144, 801025, 801170, 801364],
    "baseline": [410142, 410248, 410254, 410273, 510006, 610001, 610062, 610106, 610119, 710100, 710253, 710339,
                 710463, 710996],
    "pct": [450105, 450257, 450278, 450337, 450386, 450517, 450646, 550155, 650101, 650285, 750281, 750367, 750939,
            750315, 750484, 750541, 751051, 751061, 751301, 850063, 850824, 850875, 851065, 851136, 851227, 851326,
            851352],
    "ratio": [470009, 470065, 470159, 470207, 470293, 470366, 470428, 470524, 470556, 470589, 470665, 470691,
              470801, 470805, 470819, 470892, 470936, 470943, 470964, 470973, 470975, 471119, 471184, 570051,
              570332, 570340, 570360, 570458, 570474, 570475, 570481, 570565, 570633, 570635, 570689, 670091,
              670109, 670258, 670290, 670394, 670481, 670516, 670618, 670648, 770640, 771023, 771431, 771712,
              870039, 871110, 871227],
    "gridrows": [480136, 480193, 480202, 580022, 580070, 680013, 680196, 780120, 780144, 881088, 881373],
    "gridratio": [486002, 486016, 486047, 486064, 486155, 486157, 486184, 486198, 486207, 486208, 486217, 486222,
                  486248, 486249, 486320, 486327, 486333, 486354, 486382, 486474, 486482, 486484, 486493, 486533,
                  486538, 486579, 486594, 486608, 486636, 486638, 486645, 486665, 486669, 486674, 486702, 486712,
                  486814, 486822, 486823, 486830, 486832, 486841, 486844, 486885, 486889, 486900, 486903, 486909,
                  486934, 486942, 486943, 486956, 486981, 486987, 586000, 586006, 586022, 586024, 586029, 586032,
                  586043, 586053, 586057, 586081, 586095, 586136, 586154, 586155, 586169, 586204, 586237, 586243,
                  586244, 586270, 586274, 586277, 586301, 586325, 586328, 586339, 586342, 586346, 586354, 586401,
                  586449, 586451, 586486, 586505, 586518, 586526, 586559, 586560, 586574, 586576, 586595, 686008,
                  686014, 686015, 686035, 686036, 686056, 686083, 686086, 686103, 686109, 686110, 686154, 686158,
                  686251, 686273, 686325, 686328, 686334, 686357, 686389, 686417, 686491, 686522, 686548, 686556,
                  686594, 886911],
}


class Gen:
    def __init__(self, seed, family=None):
        self.r = random.Random(seed)
        self.family = family

    def chance(self, p):
        return self.r.random() < p

    def px(self, lo, hi):
        return {"px": self.r.randint(lo, hi)}

    def dim(self, lo, hi, base_definite, p_auto=0.5):
        if self.chance(p_auto):
            return "auto"
        if (base_definite or self.family == "pct") and self.chance(0.2):
            return {"pct": self.r.choice([10, 25, 50, 75, 100])}
        return self.px(lo, hi)

    def aligns(self, grid):
        return ALIGN_BASELINE if self.family == "baseline" and not grid else ALIGN_ITEMS

    def node(self, depth, parent, parent_w, parent_h):
        """parent_w/h: whether the parent's content box is definite from its own style."""
        s = {}
        r = self.r
        ratio = self.family in ("ratio", "gridratio")
        leaf = parent is not None and (depth >= 4 or self.chance(0.3 + 0.1 * depth))
        if parent is not None and self.chance(0.04):
            s["display"] = "none"
        elif not leaf:
            p_grid = 0.5 if self.family and self.family.startswith("grid") and depth == 0 else 0.03 if ratio else 0.12
            if self.family == "gridrows" and depth == 0:
                p_grid = 1
            if self.family == "gridratio":
                p_grid = 1 if depth == 0 else 0.4
            s["display"] = "grid" if "grid" not in OFF and self.chance(p_grid) else "flex"
        if parent is not None and "abs" not in OFF and self.chance(0.15 if ratio else 0.08):
            s["position"] = "absolute"
            # The ratio family's absolute boxes mostly sit at their static position.
            p_in = 0.9 if ratio else 0.6
            s["inset"] = [self.dim(0, 40, parent_w, p_in), self.dim(0, 40, parent_w, p_in + 0.1),
                          self.dim(0, 40, parent_h, p_in), self.dim(0, 40, parent_h, p_in + 0.1)]
        elif parent is not None and self.chance(0.06):
            s["inset"] = [self.dim(-10, 20, parent_w, 0.5), self.dim(-10, 20, parent_w, 0.5),
                          self.dim(-10, 20, parent_h, 0.5), self.dim(-10, 20, parent_h, 0.5)]
        in_grid = parent is not None and parent.get("display") == "grid"
        ratio_leaf = ratio and leaf and "aspect" not in OFF and self.chance(0.7)
        for key, lo, hi, p in (("width", 0, 180, 0.55), ("height", 0, 120, 0.6)):
            base = parent_w if key == "width" else parent_h
            if ratio_leaf:
                continue  # sized below, one axis at most
            if self.family == "gridrows" and depth == 0 and key == "height":
                continue  # the root's height is its rows'
            if self.family == "gridratio" and depth == 0 and key == "height" and self.chance(0.7):
                continue  # mostly its rows'

            if self.family == "pct" and key == "height" and self.chance(0.35):
                s[key] = {"pct": r.choice([25, 50, 100])}
                continue
            if self.family == "pct" and key == "width":
                # Widths only against a definite width in this family.
                if not self.chance(p):
                    s[key] = self.px(lo, hi)
                continue
            v = self.dim(lo, hi, base and not in_grid, p)
            if v != "auto":
                s[key] = v
        if self.chance(0.15):
            s["min_width"] = self.px(0, 120)
        if self.chance(0.15):
            s["max_width"] = self.px(20, 200)
        if self.chance(0.1):
            s["min_height"] = self.px(0, 80)
        if self.chance(0.1):
            s["max_height"] = self.px(20, 150)
        if self.family == "pct" and self.chance(0.15):
            s[r.choice(["min_height", "max_height"])] = {"pct": r.choice([25, 50, 100])}
        if ratio_leaf:
            # A ratio with at most one size, under limits in either axis, any of them a
            # percentage whatever its base.
            s["aspect_ratio"] = r.choice([0.5, 1, 1.5, 2])
            key = r.choice(["width", "height", None])
            if key:
                s[key] = {"pct": r.choice([25, 50, 100])} if self.chance(0.4) else self.px(0, 120)
            for k, lo, hi in (("min_width", 0, 100), ("max_width", 20, 160), ("min_height", 0, 80),
                              ("max_height", 20, 120)):
                if self.chance(0.3):
                    s[k] = {"pct": r.choice([10, 25, 50, 100])} if self.chance(0.4) else self.px(lo, hi)
        elif leaf and "aspect" not in OFF and self.chance(0.1) and ("width" in s) != ("height" in s):
            s["aspect_ratio"] = r.choice([0.5, 1, 1.5, 2])
        if ratio and parent is not None and self.chance(0.5):
            s["margin"] = [({"pct": r.choice([5, 10, 20])} if self.chance(0.5) else self.px(0, 10)) for _ in range(4)]
        elif self.chance(0.4):
            s["margin"] = [("auto" if (not in_grid and parent is not None and "automargin" not in OFF and self.chance(0.08)) else self.px(-4 if "negmargin" not in OFF and self.chance(0.1) else 0, 10))
                           for _ in range(4)]
        if self.chance(0.4):
            s["padding"] = [self.px(0, 8) for _ in range(4)]
        if self.chance(0.3):
            s["border"] = [self.px(0, 5) for _ in range(4)]
        if parent is not None and parent.get("display", "flex") == "flex":
            if self.chance(0.5):
                s["flex_grow"] = r.choice([0, 1, 1, 2, 0.5])
            if self.chance(0.4):
                s["flex_shrink"] = r.choice([0, 1, 2, 0.5])
            if self.chance(0.3):
                main_def = parent_w if parent.get("flex_direction", "row").startswith("row") else parent_h
                s["flex_basis"] = self.dim(0, 150, main_def, 0.3)
        if self.chance(0.25):
            s["align_self"] = r.choice(self.aligns(in_grid))
        if "overflow" not in OFF and self.chance(0.15):
            s["overflow"] = r.choice(["hidden", "clip"])
        elif self.family == "gridoverflow" and in_grid and self.chance(0.6):
            s["overflow"] = "hidden"
        if in_grid and s.get("position") != "absolute":
            cols = len(parent.get("grid_template_columns", [])) or 1
            rows = len(parent.get("grid_template_rows", [])) or 1
            if self.chance(0.4):
                a = r.randint(1, cols)
                s["grid_column"] = [{"line": a}, r.choice(["auto", {"span": r.randint(1, 2)}])]
            if self.chance(0.3):
                a = r.randint(1, rows)
                s["grid_row"] = [{"line": a}, "auto"]
        node = {"style": s, "children": []}
        my_w = isinstance(s.get("width"), dict) and "px" in s["width"]
        my_h = isinstance(s.get("height"), dict) and "px" in s["height"]
        if leaf:
            if self.chance(0.6):
                node["measure"] = [r.randint(1, 6), r.randint(5, 40), r.randint(5, 20)]
            return node
        if s.get("display") == "grid":
            s["grid_template_columns"] = [r.choice([{"px": r.randint(10, 60)}, {"fr": r.choice([1, 2])},
                                                    "auto", {"pct": 25}] if my_w else
                                                   [{"px": r.randint(10, 60)}, {"fr": 1}, "auto"])
                                          for _ in range(r.randint(1, 3))]
            if self.chance(0.6):
                s["grid_template_rows"] = [r.choice([{"px": r.randint(10, 50)}, "auto"] + ([{"fr": 1}] if my_h else []))
                                           for _ in range(r.randint(1, 3))]
            if self.family == "gridpct":
                # Percentage tracks whatever the grid's size in that axis.
                for key in ("grid_template_columns", "grid_template_rows"):
                    if key in s and self.chance(0.8):
                        s[key][r.randrange(len(s[key]))] = {"pct": r.choice([20, 30, 50, 70])}
            if self.family == "gridrows":
                # Rows of an automatic height: fr and percentage tracks among auto ones.
                s["grid_template_rows"] = [r.choice([{"fr": r.choice([0.5, 1, 2])}, {"pct": r.choice([20, 30, 50])},
                                                     "auto", "auto", {"px": r.randint(10, 40)}])
                                           for _ in range(r.randint(2, 4))]
                rows = s["grid_template_rows"]
                rows[r.randrange(len(rows))] = {"fr": r.choice([0.5, 1])}
                if not any(isinstance(t, dict) and "pct" in t for t in rows):
                    rows[r.randrange(len(rows))] = {"pct": r.choice([20, 30, 50])}
            if self.family == "gridratio":
                # Any kind of track in either axis, whatever the grid's size.
                for key in ("grid_template_columns", "grid_template_rows"):
                    if key in s:
                        s[key] = [r.choice([{"px": r.randint(10, 60)}, {"fr": r.choice([0.5, 1, 2])}, "auto", "auto",
                                            {"pct": r.choice([20, 30, 50])}]) for _ in s[key]]
            if self.family == "gridfr":
                # Flexible tracks whose factors may sum below 1, beside auto ones.
                for key in ("grid_template_columns", "grid_template_rows"):
                    if key in s:
                        s[key] = [{"fr": r.choice([0.2, 0.3, 0.5])} if isinstance(t, dict) and "fr" in t
                                  else t for t in s[key]]
        else:
            s["flex_direction"] = r.choice(["row", "row", "column", "row-reverse", "column-reverse"])
            s["flex_wrap"] = r.choice(["nowrap"] if "wrap" in OFF else ["nowrap", "wrap", "wrap-reverse"] if ratio
                                      else ["nowrap", "nowrap", "wrap", "wrap-reverse"])
            if self.chance(0.5):
                s["justify_content"] = r.choice(JUSTIFY)
            if self.chance(0.3):
                s["align_content"] = r.choice(ALIGN_CONTENT)
        if self.chance(0.5):
            s["align_items"] = r.choice(self.aligns(s.get("display") == "grid"))
        if self.family == "gridalign" and s.get("display") == "grid":
            if self.chance(0.7):
                s["justify_content"] = r.choice(GRID_CONTENT)
            if self.chance(0.7):
                s["align_content"] = r.choice(GRID_CONTENT + ["stretch"])
        if self.chance(0.3):
            s["gap"] = [self.px(0, 10), self.px(0, 10)]
        for _ in range(r.randint(0, 5)):
            node["children"].append(self.node(depth + 1, s, my_w, my_h))
        return node


def css_len(v):
    if v == "auto":
        return "auto"
    if "px" in v:
        return f"{v['px']}px"
    if "pct" in v:
        return f"{v['pct']}%"
    if "fr" in v:
        return f"{v['fr']}fr"
    raise ValueError(v)


def css_line(v):
    if v == "auto":
        return "auto"
    if "line" in v:
        return str(v["line"])
    return f"span {v['span']}"


def to_html(node, counter, out):
    s = node["style"]
    idx = counter[0]
    counter[0] += 1
    css = ["box-sizing:border-box", "position:" + s.get("position", "relative"), "min-width:auto", "min-height:auto"]
    measured = "measure" in node
    display = s.get("display", "flex")
    if display != "none" and not node["children"]:
        display = "block"  # a childless node: its content is the inline blocks below
    css.append("display:" + display)
    for k in ("width", "height", "min_width", "max_width", "min_height", "max_height", "flex_basis"):
        if k in s:
            css.append(f"{k.replace('_', '-')}:{css_len(s[k])}")
    if "inset" in s:
        for side, v in zip(("left", "right", "top", "bottom"), s["inset"]):
            css.append(f"{side}:{css_len(v)}")
    if "aspect_ratio" in s:
        css.append(f"aspect-ratio:{s['aspect_ratio']}")
    for k in ("margin", "padding"):
        if k in s:
            for side, v in zip(("left", "right", "top", "bottom"), s[k]):
                css.append(f"{k}-{side}:{css_len(v)}")
    if "border" in s:
        for side, v in zip(("left", "right", "top", "bottom"), s["border"]):
            css.append(f"border-{side}:{css_len(v)} solid black")
    if "gap" in s:
        css.append(f"column-gap:{css_len(s['gap'][0])};row-gap:{css_len(s['gap'][1])}")
    for k in ("flex_direction", "flex_wrap", "justify_content", "align_content", "align_items", "align_self"):
        if k in s:
            css.append(f"{k.replace('_', '-')}:{s[k]}")
    if "flex_grow" in s:
        css.append(f"flex-grow:{s['flex_grow']}")
    if "flex_shrink" in s:
        css.append(f"flex-shrink:{s['flex_shrink']}")
    if "overflow" in s:
        css.append(f"overflow:{s['overflow']}")
    if "grid_template_columns" in s:
        css.append("grid-template-columns:" + " ".join(css_len(v) for v in s["grid_template_columns"]))
    if "grid_template_rows" in s:
        css.append("grid-template-rows:" + " ".join(css_len(v) for v in s["grid_template_rows"]))
    for k in ("grid_column", "grid_row"):
        if k in s:
            css.append(f"{k.replace('_', '-')}:{css_line(s[k][0])} / {css_line(s[k][1])}")
    if measured:
        css.append("font-size:0;line-height:0")
    if "text" in node:
        css.append(f"font-family:T;font-size:{node['text'][1]}px;line-height:1.2")
    out.append(f'<div id="c{{case}}n{idx}" style="{";".join(css)}">')
    if measured:
        k, w, h = node["measure"]
        out.append(f'<span style="display:inline-block;width:{w}px;height:{h}px"></span>' * k)
    if "text" in node:
        out.append(html.escape(node["text"][0]))
    for c in node["children"]:
        to_html(c, counter, out)
    out.append("</div>")
    return counter[0]


def leaf(w=None, h=None, measure=None, **style):
    s = dict(style)
    if w is not None:
        s["width"] = {"px": w}
    if h is not None:
        s["height"] = {"px": h}
    n = {"style": s, "children": []}
    if measure:
        n["measure"] = measure
    return n


def box(children, **style):
    return {"style": dict(style), "children": children}


def px4(*v):
    return [{"px": x} for x in v]


def hand_written():
    """(name, viewport, tree): edge cases the random trees reach rarely."""
    m = lambda k, w, h, **st: leaf(measure=[k, w, h], **st)
    cases = []
    add = lambda name, tree, vp=(400, 300): cases.append((name, list(vp), tree))
    row = dict(display="flex", width={"px": 300})
    add("baseline row: leaves of different heights and margins",
        box([m(2, 10, 12), m(1, 20, 30, margin=px4(0, 0, 7, 0)), leaf(20, 15), m(3, 8, 5, align_self="center")],
            align_items="baseline", **row))
    add("baseline row wrap-reverse: the group at the line's cross-start side",
        box([m(2, 40, 12), m(1, 60, 30, margin=px4(0, 0, 3, 1)), leaf(70, 50, align_self="flex-start"), m(4, 30, 9),
             leaf(90, 20)], align_items="baseline", flex_wrap="wrap-reverse", height={"px": 200}, **row))
    add("baseline column: left border edges at the largest left margin",
        box([m(2, 10, 12, margin=px4(5, 0, 0, 0)), m(1, 20, 30, margin=px4(12, 3, 0, 0)), leaf(20, 15)],
            display="flex", flex_direction="column", align_items="baseline"))
    add("baseline column wrap-reverse: the group flush right",
        box([m(2, 10, 12, margin=px4(5, 0, 0, 0)), m(1, 20, 30, margin=px4(12, 3, 0, 0)), leaf(50, 15),
             leaf(20, 60)], display="flex", flex_direction="column", flex_wrap="wrap-reverse", align_items="baseline",
            width={"px": 200}, height={"px": 80}))
    add("baseline of nested containers: first item, column-reverse top item, grid first row",
        box([box([m(1, 10, 14), m(1, 10, 30)], display="flex", flex_direction="column", padding=px4(0, 0, 6, 0)),
             box([m(1, 10, 14), m(1, 10, 30)], display="flex", flex_direction="column-reverse"),
             box([leaf(20, 40), m(2, 10, 11)], display="grid",
                 grid_template_columns=[{"px": 20}, {"px": 30}], border=px4(0, 0, 4, 0)),
             box([leaf(20, 25)], display="flex"), box([], display="flex", height={"px": 33}),
             box([m(1, 10, 8), m(1, 10, 22, align_self="baseline", margin=px4(0, 0, 9, 0))], display="flex")],
            align_items="baseline", **row))
    add("baseline row-reverse and wrapped lines",
        box([m(1, 50, 10), m(1, 60, 20, margin=px4(0, 0, 5, 0)), m(3, 20, 7), m(1, 90, 40), m(1, 30, 6)],
            display="flex", flex_direction="row-reverse", flex_wrap="wrap", align_items="baseline", width={"px": 200}))
    pc = lambda *v: [{"pct": x} for x in v]
    add("grid items' percentage margins and padding against their areas' widths: fixed columns",
        box([m(2, 10, 10, margin=pc(10, 5, 10, 0), padding=pc(5, 0, 10, 0)), leaf(20, 10, margin=pc(10, 10, 0, 5)),
             m(1, 8, 8, padding=pc(10, 10, 5, 5), grid_column=[{"line": 1}, {"span": 2}])],
            display="grid", width={"px": 300}, grid_template_columns=[{"px": 100}, {"px": 200}]))
    add("grid items' percentage margins and padding against their areas' widths: fr columns",
        box([m(2, 10, 10, margin=pc(10, 5, 10, 0)), leaf(20, 10, padding=pc(10, 10, 0, 5))],
            display="grid", width={"px": 300}, grid_template_columns=[{"fr": 1}, {"fr": 2}]))
    add("grid items' percentage margins and padding against their areas' widths: a stretched auto column",
        box([m(2, 10, 10, margin=pc(10, 5, 10, 0)), leaf(20, 10, padding=pc(10, 10, 0, 5))],
            display="grid", width={"px": 300}, grid_template_columns=["auto", {"px": 50}]))
    kids = lambda: [leaf(10, 30), leaf(10, 10), leaf(10, 40)]
    wrap_col = lambda height: box(kids(), display="flex", flex_direction="column", flex_wrap="wrap",
                                  align_items="start", flex_basis={"px": 4}, height=height)
    add("a column's content height breaks its lines at its own px height, not at a percentage one",
        box([wrap_col({"px": 60}), wrap_col({"pct": 60})], display="flex", flex_direction="column",
            height={"px": 100}, align_items="flex-start"))
    shifted = lambda: [m(3, 20, 10, height={"px": 40}, margin=px4(6, 0, 0, 0)), m(2, 30, 10, height={"px": 40}),
                       m(2, 25, 10, height={"px": 10})]
    add("a wrapping column's baseline shift counts in its max-content width, not its min-content one",
        box([box([box([box(shifted(), display="flex", flex_direction="column", flex_wrap="wrap",
                           align_items="baseline")], display="flex")],
                 display="flex", flex_direction="column", align_items="flex-start", width={"px": 1}),
             box([box(shifted(), display="flex", flex_direction="column", flex_wrap="wrap", align_items="baseline")],
                 display="flex", align_items="flex-start")], display="flex", flex_direction="column"))
    ratio = lambda **st: m(1, 13, 40, aspect_ratio=1.5, height={"pct": 50}, **st)
    add("a ratio leaf under a percentage height that acts as automatic keeps the ratio below its content",
        box([box([ratio(), ratio(overflow="clip"), leaf(20, 30)], display="flex", flex_direction="column",
                 flex_wrap="wrap", width={"px": 200}),
             box([ratio(), leaf(20, 30)], display="flex", width={"px": 100})], display="flex", align_items="flex-end"))
    # Ratio items whose width comes from their rows: the columns are sized again.
    grid = lambda kids, **st: box(kids, display="grid", **st)
    add("grid columns sized again for a ratio item keep the grid's first height; its rows overflow it",
        grid([leaf(aspect_ratio=1, grid_column=[{"line": 2}, {"span": 2}]), leaf(20, 20)],
             grid_template_columns=["auto", "auto", "auto"]), vp=(339, 226))
    add("a ratio item's width from its row in a narrow grid; a cyclic percentage margin counts as zero there",
        box([grid([m(6, 15, 5, aspect_ratio=2)], width={"px": 23}),
             grid([leaf(aspect_ratio=2, margin=[{"px": 0}, {"px": 0}, {"px": 0}, {"pct": 20}])], width={"px": 200}),
             grid([leaf(aspect_ratio=2, margin=[{"px": 0}, {"px": 0}, {"px": 0}, {"pct": 20}], overflow="hidden")],
                  width={"px": 200})],
            display="flex", flex_direction="column", align_items="flex-start"))
    add("a grid's ratio item keeps to its height's limits and its padding carried over to its width",
        box([grid([leaf(aspect_ratio=2, max_height={"px": 50})], width={"px": 300}),
             grid([leaf(aspect_ratio=2, min_height={"px": 11}, overflow="hidden")], width={"px": 21}),
             grid([leaf(aspect_ratio=2, margin=px4(0, 2, 0, 0), padding=px4(0, 0, 8, 3), overflow="hidden")],
                  width={"px": 23})],
            display="flex", flex_direction="column", align_items="flex-start"))
    add("a ratio item's cyclic percentage height, minimum height and width resolve against its rows",
        box([grid([leaf(aspect_ratio=1, height={"pct": 100}, margin=px4(0, 0, 0, 10))], width={"px": 120}),
             box([grid([leaf(aspect_ratio=1, min_height={"pct": 50}, margin=px4(0, 0, 0, 10))])], display="flex"),
             box([grid([m(4, 10, 7, aspect_ratio=2, width={"pct": 100})]),
                  grid([m(4, 10, 7, aspect_ratio=2, width={"pct": 50})])], display="flex")],
            display="flex", flex_direction="column", align_items="flex-start"), vp=(339, 326))
    add("ratio grid items: contributions that fall to the content's, cyclic minimum heights, explicit stretch",
        box([grid([m(2, 27, 15, aspect_ratio=1, max_height={"pct": 10}, grid_column=[{"line": 2}, {"span": 1}])],
                  width={"px": 150}),
             grid([leaf(aspect_ratio=2, min_height={"pct": 100}, grid_column=[{"line": 2}, {"span": 1}])],
                  align_items="flex-end", width={"px": 114}),
             grid([m(1, 30, 13, aspect_ratio=1, min_width={"px": 27}, margin=[{"px": 0}, {"pct": 5}, {"px": 9},
                                                                              {"px": 7}], align_self="stretch")],
                  grid_template_columns=[{"fr": 1}, "auto"], grid_template_rows=[{"px": 45}], align_items="start",
                  width={"px": 200})],
            display="flex", flex_direction="column", align_items="flex-start"), vp=(339, 326))
    add("content-sized grids of ratio items: their own width from rows of content, laid out afresh at it",
        box([box([grid([leaf(aspect_ratio=1, min_height={"pct": 50}, margin=px4(0, 0, 0, 10))])],
                 display="flex", flex_direction="column-reverse", align_items="center"),
             box([grid([leaf(aspect_ratio=1, min_height={"pct": 50}, margin=px4(0, 0, 0, 10),
                             grid_column=[{"line": 2}, {"span": 2}])])],
                 display="flex", flex_direction="column", align_items="flex-start"),
             grid([grid([m(1, 30, 15, max_height={"pct": 25})], grid_template_rows=[{"fr": 0.5}])]),
             grid([m(4, 37, 15, aspect_ratio=0.5, width={"px": 70}, min_height={"px": 52},
                     grid_row=[{"line": 3}, "auto"])],
                  grid_template_columns=[{"fr": 0.5}, {"fr": 2}, {"fr": 0.5}],
                  grid_template_rows=["auto", "auto", {"fr": 0.5}], align_items="start")],
            display="flex", flex_direction="column"), vp=(339, 326))
    add("a stretched row item's automatic minimum width at its line's height",
        box([box([box([leaf(aspect_ratio=0.5, height={"px": 70}, max_height={"pct": 100})], display="flex")],
                 display="flex", height={"px": 17})], display="flex"), vp=(217, 381))
    # Ratio items whose limits resolve only against the rows, and grids asked for their
    # intrinsic widths: one small tree each.
    z = {"px": 0}
    add("a ratio item's percentage maximum height caps its contributions once the rows resolve it",
        box([grid([m(1, 30, 15, aspect_ratio=0.5, max_height={"pct": 25}, align_self="end")])]), vp=(278, 205))
    add("a ratio item's capped contributions keep its minimum height carried over",
        grid([leaf(aspect_ratio=1.5, min_height={"px": 42}, max_height={"pct": 25}),
              leaf(border=px4(5, 3, 0, 0), grid_column=[{"line": 2}, "auto"])], align_items="center"),
        vp=(447, 238))
    add("a ratio item's percentage maximum width stays cyclic when its width comes from its row",
        grid([leaf(margin=[z, z, z, {"pct": 20}]), leaf(aspect_ratio=2, max_width={"pct": 25})],
             grid_template_columns=["auto", "auto"]), vp=(457, 138))
    add("a ratio item of fixed height whose percentage maximum height resolves against its row",
        grid([leaf(), leaf(aspect_ratio=1, height={"px": 75}, max_height={"pct": 25}, margin=px4(9, 0, 0, 0))],
             width={"px": 83}), vp=(350, 317))
    add("a content-sized grid's ratio item of fixed height under a percentage maximum height of its row",
        box([grid([leaf(aspect_ratio=2, height={"px": 83}, max_height={"pct": 50})])]), vp=(335, 395))
    capped = lambda **st: m(1, 33, 19, aspect_ratio=0.5, max_height={"px": 69}, border=px4(0, 5, 0, 0), **st)
    add("a stretched ratio item's contribution from its row keeps to its content's min-content width",
        grid([leaf(grid_column=[{"line": 1}, {"span": 2}]), leaf(), capped()]), vp=(243, 350))
    add("a stretched ratio item's first contribution is capped: the grid keeps the height those rows gave",
        grid([leaf(grid_column=[{"line": 1}, {"span": 2}]), capped(margin=[z, z, {"pct": 20}, z])]), vp=(243, 350))
    ratio_row = lambda: box([m(6, 23, 11, aspect_ratio=1)])
    add("a row stretched in its grid row takes its width from that height: a ratio item inside stretched to it",
        box([grid([ratio_row()], width={"px": 37}),
             grid([ratio_row()], width={"px": 37}, grid_template_rows=[{"px": 100}])],
            display="flex", flex_direction="column", align_items="flex-start"), vp=(347, 300))
    add("a content-sized grid's percentage column is automatic while its width is found",
        box([grid([leaf(aspect_ratio=1, grid_column=[{"line": 2}, "auto"]), leaf(margin=px4(0, 7, 0, 0))],
                  grid_template_columns=[{"pct": 30}])]), vp=(366, 366))
    add("a content-sized grid's ratio item takes its width from rows found with percentage columns automatic",
        box([grid([m(4, 26, 20, aspect_ratio=0.5, min_height={"px": 15})], grid_template_columns=[{"pct": 20}])]),
        vp=(390, 324))
    add("a grid of automatic height clamped by its maximum height below its rows keeps them",
        grid([leaf(aspect_ratio=1, min_height={"px": 52}, margin=[z, z, {"pct": 5}, z])], max_height={"px": 49}),
        vp=(294, 160))
    tall = lambda: leaf(aspect_ratio=1.5, min_width={"px": 113}, max_width={"px": 90}, min_height={"px": 31},
                        margin=px4(8, 10, 7, 7), padding=px4(0, 7, 4, 3), align_self="end")
    capped_grid = lambda kids: grid(kids, width={"px": 29}, max_height={"px": 49}, padding=px4(1, 0, 4, 0),
                                    align_items="center")
    add("clamped below its auto row by its maximum height, a grid keeps it", capped_grid([tall()]), vp=(300, 300))
    add("clamped below its auto rows by its maximum height, a grid keeps them all",
        capped_grid([leaf(aspect_ratio=2, width={"px": 53}, padding=px4(1, 1, 7, 5),
                          grid_column=[{"line": 1}, {"span": 2}], grid_row=[{"line": 1}, "auto"]), tall()]),
        vp=(300, 300))
    add("clamped below its auto rows by its maximum height, a grid sizes them again for an item's percentage height",
        capped_grid([leaf(aspect_ratio=1, height={"pct": 50}, min_height={"px": 52}, max_height={"px": 51},
                          margin=[{"px": 5}, {"px": 10}, {"pct": 5}, {"px": 8}], padding=px4(4, 3, 0, 1)), tall()]),
        vp=(300, 300))
    above_min = lambda: m(1, 20, 35, min_height={"px": 34})
    add("clamped below its rows by its maximum height, a grid keeps them beside a fixed row and a percentage height",
        grid([leaf(), above_min(), leaf(height={"pct": 25}, padding=px4(0, 0, 2, 6))], width={"px": 120},
             max_height={"px": 10}, grid_template_rows=[{"px": 50}]), vp=(300, 300))
    add("a content-sized grid in a row, clamped below its rows, sizes them again for a ratio item taking its width from them",
        box([grid([leaf(aspect_ratio=1, height={"pct": 50}, min_height={"px": 52}), m(6, 36, 18, max_width={"px": 90})],
                  max_height={"px": 49})], display="flex", align_items="start"), vp=(294, 160))
    # A row stretched in a wrapping column of automatic height: its stretched items keep the
    # percentage margins of the width the column measured it at while their size stays.
    pct = lambda v: {"pct": v}
    bottom20 = lambda **st: leaf(margin=[z, z, z, pct(20)], **st)
    three = lambda **st: leaf(margin=[{"px": 7}, z, pct(10), pct(20)], **st)
    wrapping = dict(flex_direction="column", flex_wrap="wrap")
    add("a row in a wrapping column: its items stretched by their margins at the width it was measured at",
        box([box([bottom20(), three()])], **wrapping), vp=(449, 243))
    add("a row in a column that does not wrap: its items stretched by their final margins",
        box([box([bottom20(), three()])], flex_direction="column"), vp=(449, 243))
    add("a row measured for its flex base size in a wrapping column of fixed height: the earlier margins",
        box([box([bottom20(), three()])], height={"px": 200}, **wrapping), vp=(449, 243))
    add("a row of fixed height in a wrapping column: an item held at its minimum width keeps the earlier margins",
        box([box([leaf(aspect_ratio=2, margin=[{"px": 5}, {"px": 8}, pct(5), pct(20)], border=px4(1, 0, 3, 4),
                       flex_shrink=2), leaf(width={"px": 300}, margin=[{"px": 3}, pct(20), z, z])],
                 height={"px": 116})], **wrapping), vp=(449, 243))
    add("a row of fixed height in a wrapping column of fixed height: an item at its minimum width takes the final margins",
        box([box([leaf(aspect_ratio=2, margin=[{"px": 5}, {"px": 8}, pct(5), pct(20)], border=px4(1, 0, 3, 4),
                       flex_shrink=2), leaf(width={"px": 300}, margin=[{"px": 3}, pct(20), z, z])],
                 height={"px": 116})], height={"px": 200}, **wrapping), vp=(449, 243))
    add("a row of fixed height in a wrapping column: an item flexed wider takes the final margins",
        box([box([leaf(aspect_ratio=2, margin=[{"px": 5}, {"px": 8}, pct(5), z], border=px4(1, 0, 3, 4),
                       flex_shrink=2), leaf(width={"px": 300}, margin=[{"px": 3}, pct(20), z, z])],
                 height={"px": 116})], **wrapping), vp=(449, 243))
    add("a row flexed in a wrapping column: its items stretched by their final margins",
        box([box([bottom20(), three()], flex_grow=1, flex_basis={"px": 10}), leaf(height={"px": 30})],
            min_height={"px": 120}, **wrapping), vp=(449, 243))
    add("a wrapping row in a wrapping column: its items aligned at the start by their final margins",
        box([box([bottom20(align_self="flex-start"), three(height={"px": 5})], flex_wrap="wrap")], **wrapping),
        vp=(449, 243))
    clipped = lambda **st: m(3, 35, 15, aspect_ratio=1, position="absolute", overflow="clip",
                             padding=px4(6, 8, 7, 2), **st)
    add("absolute ratio boxes clipped: the width the ratio gives has no content minimum, the height keeps it",
        box([clipped(height={"px": 29}), clipped(width={"px": 29}, inset=[{"px": 60}, "auto", "auto", "auto"]),
             m(3, 35, 15, aspect_ratio=1, position="absolute", padding=px4(6, 8, 7, 2), height={"px": 29},
               inset=[{"px": 120}, "auto", "auto", "auto"])],
            display="flex", width={"px": 200}, height={"px": 100}), vp=(300, 300))
    add("a wrapping column's ratio item of automatic height: the width its flexed height gives, below its content's",
        box([m(2, 30, 13, aspect_ratio=1, max_height={"pct": 25}, flex_grow=2, flex_basis={"pct": 100}),
             m(2, 30, 13, aspect_ratio=1, max_height={"px": 12}, flex_grow=2)],
            display="flex", flex_direction="column", flex_wrap="wrap", align_items="start", width={"px": 167},
            height={"px": 49}), vp=(300, 300))
    pct_row_grid = lambda cols, **st: grid([leaf(aspect_ratio=0.5, **st)], grid_template_columns=cols,
                                           grid_template_rows=[{"pct": 20}])
    add("a grid of automatic height: a ratio item takes its width from its percentage row as first found",
        pct_row_grid(["auto", "auto"]), vp=(130, 302))
    add("a grid of automatic height: a ratio item beside a percentage column, its row a percentage one",
        pct_row_grid([{"pct": 30}, "auto", "auto"], grid_column=[{"line": 2}, "auto"]), vp=(130, 302))
    add("a content-sized grid in a column: a ratio item takes its width from its percentage row as first found",
        box([pct_row_grid(["auto", "auto"])], display="flex", flex_direction="column", width={"px": 130}),
        vp=(130, 302))
    add("a ratio item clipped in a column keeps its content minimum for the width its ratio gives",
        box([m(3, 35, 15, aspect_ratio=1, overflow="clip", padding=px4(6, 8, 7, 2), height={"px": 29})],
            display="flex", flex_direction="column", align_items="start", width={"px": 200}, height={"px": 100}),
        vp=(300, 300))
    px = lambda v: {"px": v}
    add("a grid of fixed height in a row: a ratio item whose percentage minimum height waits for the rows keeps its content's max-content width",
        box([grid([m(5, 27, 16, aspect_ratio=2, min_height=pct(100), align_self="flex-start")], height=px(53))]),
        vp=(201, 209))
    add("a grid of fixed height in a row: a ratio item's percentage minimum and maximum heights of the rows",
        box([grid([m(5, 27, 16, aspect_ratio=2, min_height=pct(30), max_height=pct(50), align_self="flex-start")],
                  height=px(53))]), vp=(201, 209))
    add("a ratio grid item explicitly stretched keeps its content's min-content width over the width its height gives",
        grid([m(6, 39, 18, aspect_ratio=0.5, max_height=px(37))], width=px(95), grid_template_columns=[{"fr": 1}],
             align_items="stretch"), vp=(332, 211))
    add("a ratio grid item explicitly stretched, a scroll container: the width its height gives",
        grid([m(6, 39, 18, aspect_ratio=0.5, max_height=px(37), overflow="hidden")], width=px(95),
             grid_template_columns=[{"fr": 1}], align_items="stretch"), vp=(332, 211))
    add("a wrapping column's ratio item measured for its base size: as wide as its minimum height in px carries over",
        box([box([leaf(min_height=pct(100), flex_basis=px(23)), leaf(min_height=px(45), aspect_ratio=1.5, flex_grow=1),
                  leaf(flex_grow=1)], flex_direction="column-reverse", flex_wrap="wrap-reverse")]), vp=(122, 281))
    add("a column's ratio item measured for its base size: no wider than its maximum height in px carries over",
        box([box([m(1, 36, 8, aspect_ratio=0.5, min_height=pct(100), max_height=px(75), border=px4(0, 4, 0, 0),
                    flex_shrink=0.5)], height=px(18), flex_direction="column-reverse", align_items="flex-start")]),
        vp=(244, 284))
    add("a grid of a ratio item in a wrapping column: as wide as its min- and max-content widths fit the line",
        box([box([grid([m(4, 36, 18, min_width=px(76), aspect_ratio=0.5, margin=[px(9), pct(20), pct(5), px(8)])],
                       min_width=px(100), flex_shrink=2, overflow="hidden", grid_template_columns=["auto"])],
                 height=px(76), flex_direction="column", flex_wrap="wrap-reverse", align_items="start")],
            align_items="center"), vp=(416, 114))
    add("a grid of flexible rows in a column clamped below it: its automatic minimum is its content height",
        box([box([grid([leaf(height=px(14))], grid_template_rows=[{"fr": 1}, {"fr": 1}], gap=[z, px(4)])],
                 max_height=px(20), flex_direction="column-reverse")]), vp=(340, 232))
    add("a row not stretched in a wrapping column: its stretched items keep the margins of the width it was measured at",
        box([box([box([m(1, 20, 19, aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])])],
                 flex_direction="column", flex_wrap="wrap", align_items="start")]), vp=(413, 254))
    add("a column's ratio item whose percentage height acts as automatic keeps its content's min-content width",
        box([m(1, 26, 14, max_height=px(46), aspect_ratio=0.5, height=pct(25)),
             m(1, 26, 14, max_height=px(46), aspect_ratio=0.5)],
            flex_direction="column-reverse", flex_wrap="wrap", align_content="space-around"), vp=(391, 156))
    add("a column's ratio item whose maximum width is below its padding and border: its automatic minimum height is what that padding and border carry over",
        box([leaf(aspect_ratio=0.5, max_width=px(3), border=px4(5, 2, 2, 2))], flex_direction="column", height=px(6)),
        vp=(300, 300))
    add("a column's ratio item whose percentage height resolves: its automatic minimum height is its content's height, up to that percentage",
        box([leaf(height=px(18)), m(1, 22, 18, aspect_ratio=2, height=pct(50))], flex_direction="column",
            width=px(2), height=px(19)), vp=(288, 145))
    add("a column of automatic height: an item of a px height flexed from a percentage basis is no definite height for its items' percentages",
        box([box([m(1, 32, 14), leaf(max_height=pct(25))], height=px(99), flex_basis=pct(100))], flex_direction="column"),
        vp=(351, 359))
    add("an absolute box aligned between insets past a scroll container's bottom is not held back there",
        box([leaf(position="absolute", inset=["auto", "auto", px(40), z], height=px(30), align_self="start")],
            height=px(50), overflow="hidden"), vp=(300, 300))
    add("an absolute box aligned between insets past a column-reverse scroll container's top is not held back there",
        box([leaf(position="absolute", inset=["auto", "auto", px(10), px(30)], height=px(30), align_self="end")],
            height=px(50), overflow="hidden", flex_direction="column-reverse"), vp=(300, 300))
    add("an absolute ratio leaf between a top and a bottom inset: its width the ratio's of the stretched height, at least its content's min-content width, its height the ratio's of that width",
        box([m(1, 34, 12, position="absolute", inset=["auto", "auto", px(16), z], aspect_ratio=1)], height=px(40)),
        vp=(300, 300))
    add("an absolute ratio leaf of a width of its own stretched between a top and a bottom inset: that width at least its content's min-content width",
        box([m(1, 34, 12, position="absolute", inset=["auto", "auto", px(16), z], aspect_ratio=1, width=px(30),
               align_self="stretch")], height=px(100)), vp=(300, 300))
    add("an absolute ratio leaf between all four insets: its height the ratio's of the width they give",
        box([m(1, 34, 12, position="absolute", inset=[z, px(280), px(16), z], aspect_ratio=1)], height=px(100)),
        vp=(300, 300))
    add("a wrapping column's intrinsic width: an item's basis below its content counts at its automatic minimum",
        box([box([m(1, 7, 38, flex_basis=px(12)), m(1, 9, 19)], position="absolute", height=px(48),
                 flex_direction="column", flex_wrap="wrap")]), vp=(300, 300))
    add("a wrapping column of automatic height whose minimum height exceeds its maximum breaks its lines at that minimum",
        box([m(1, 20, 30), m(1, 20, 30)], max_height=px(50), min_height=px(100), flex_direction="column",
            flex_wrap="wrap"), vp=(300, 300))
    add("a grid item container of a percentage height that resolves against its auto row only once it is sized: its widths asked again at that height",
        box([grid([box([m(1, 38, 12), leaf(aspect_ratio=1.5)], height=pct(50))])]), vp=(350, 371))
    neg = lambda: [m(1, 35, 19), leaf(), leaf(margin=[z, z, z, px(-4)])]
    add("a wrapping column as high as its content in a row, not stretched: no lines break at that height (a negative margin)",
        box([box(neg(), flex_direction="column", flex_wrap="wrap")], align_items="flex-end"), vp=(300, 300))
    add("a wrapping column as high as its content in a grid area, not stretched: no lines break at that height",
        grid([box(neg(), flex_direction="column", flex_wrap="wrap")], align_items="end"), vp=(300, 300))
    add("an absolute wrapping column as high as its content: no lines break at that height",
        box([box(neg(), position="absolute", flex_direction="column", flex_wrap="wrap")]), vp=(300, 300))
    add("a column's grid item of a content base below its minimum height: its base is that minimum, it grows by a share of what is left",
        box([grid([leaf()], min_height=px(47), flex_grow=0.5)], flex_direction="column", height=px(57)), vp=(300, 300))
    add("a row's grid item of a content base below its minimum width: its base is that minimum, it grows by a share of what is left",
        box([grid([leaf()], min_width=px(47), flex_grow=0.5)], width=px(100)), vp=(300, 300))
    add("baseline row: a flex item's baseline leaves out its first item's relative offset",
        box([leaf(height=px(20)), box([m(1, 26, 15, inset=["auto", "auto", px(4), "auto"])])], align_items="baseline"),
        vp=(300, 300))
    add("baseline row: a grid item's baseline leaves out its first item's relative offset",
        box([leaf(height=px(20)), box([m(1, 26, 15, inset=["auto", "auto", px(4), "auto"])], display="grid")],
            align_items="baseline"), vp=(300, 300))
    add("a row in a wrapping column: a leaf that made the line as tall as it was at the earlier width takes its final margins",
        box([box([leaf(50, 30), m(1, 1, 29, margin=[z, z, z, pct(2)])])], flex_direction="column", flex_wrap="wrap"),
        vp=(400, 300))
    add("a row in a wrapping column: a container that made the line as tall as it was at the earlier width keeps its size there",
        box([box([leaf(50, 30), box([leaf(1, 29)], margin=[z, z, z, pct(2)])])], flex_direction="column", flex_wrap="wrap"),
        vp=(400, 300))
    add("a row in a wrapping column: a stretched item its percentage maximum height holds to another size than at the earlier width takes its final margins",
        box([box([box([leaf(max_height=pct(50), margin=[z, z, z, pct(20)]), leaf(width=px(118), aspect_ratio=1),
                       leaf(aspect_ratio=2)])], flex_direction="column-reverse", flex_wrap="wrap")]), vp=(369, 300))
    add("a wrapping column's max-content width: an item's basis below its content height counts at its automatic minimum",
        box([box([m(1, 5, 9), m(1, 32, 65, flex_basis=px(11))], height=px(62), flex_direction="column", flex_wrap="wrap")]),
        vp=(262, 300))
    add("a wrapping column's max-content width: a ratio item's basis below its height counts at its automatic minimum",
        box([box([m(1, 5, 9), leaf(aspect_ratio=0.5, height=px(65), flex_basis=px(11))], height=px(62),
                 flex_direction="column", flex_wrap="wrap")]), vp=(262, 300))
    add("a row of a height of its own in a wrapping column whose width its content gives: the margins of the width it had while that width was found",
        box([box([box([leaf(margin=[z, z, z, pct(5)]), leaf(aspect_ratio=1.5)], height=px(117))],
                 flex_basis=px(200), flex_direction="column", flex_wrap="wrap")]), vp=(423, 300))
    add("clamped below its rows, a grid keeps them when a ratio item's percentage minimum height sizes its width in a fixed column",
        grid([leaf(height=px(63)), leaf(aspect_ratio=0.5, min_height=pct(50), grid_row=[{"line": 1}, "auto"])],
             max_height=px(100), grid_template_columns=[px(39)]), vp=(242, 366))
    add("clamped below its rows, a grid keeps them when its ratio item spanning an automatic column is not stretched",
        grid([leaf(), m(1, 29, 20, aspect_ratio=0.5, min_height=pct(10)),
              leaf(aspect_ratio=1, min_height=px(77), align_self="start", grid_column=[{"line": 1}, {"span": 2}])],
             width=px(77), max_height=px(26), grid_template_columns=["auto", pct(30)]), vp=(459, 351))
    add("clamped below its rows, a grid sizes them again for a stretched ratio item spanning an automatic column",
        grid([leaf(), m(1, 29, 20, aspect_ratio=0.5, min_height=pct(10)),
              leaf(aspect_ratio=1, min_height=px(77), grid_column=[{"line": 1}, {"span": 2}])],
             width=px(77), max_height=px(26), grid_template_columns=["auto", pct(30)]), vp=(459, 351))
    capped_ratio = lambda **st: m(2, 11, 8, aspect_ratio=0.5, max_height=px(23), padding=[px(5), px(5), z, z], **st)
    add("a grid at its min-content width in a narrow row: its stretched ratio item's minimum contribution keeps its content's min-content width over its maximum height carried over",
        box([grid([leaf(width=px(77)), capped_ratio()], grid_template_columns=["auto", "auto"])], max_width=px(50)),
        vp=(255, 250))
    add("a grid at its min-content width in a narrow row: that minimum contribution within the item's maximum width",
        box([grid([leaf(width=px(77)), capped_ratio(max_width=px(15))], grid_template_columns=["auto", "auto"])],
            max_width=px(50)), vp=(255, 250))
    add("flexible rows found from their items are held down to 1/64 px: sized again against that height, the 1fr row is inflexible and the 0.5fr one shares the rest with the auto row",
        grid([leaf(grid_row=[{"line": 1}, "auto"]), leaf(grid_row=[{"line": 2}, "auto"]),
              leaf(height=px(20.015625), grid_row=[{"line": 3}, "auto"])],
             grid_template_rows=[{"fr": 0.5}, "auto", {"fr": 1}]), vp=(300, 300))
    add("a grid of automatic height: a 0.5fr row whose base its item's minimum height raised above its share of the item's content counts at that base for the fr",
        grid([grid([leaf()], min_height=px(79), grid_template_rows=[px(49), px(45)])],
             grid_template_rows=[{"fr": 0.5}, {"fr": 1}]), vp=(403, 360))
    add("a stretched ratio item in a row of fixed height gives its first width contributions from that height",
        box([grid([leaf(aspect_ratio=1.5), m(6, 7, 15, aspect_ratio=2)], grid_template_rows=[px(58)])]), vp=(378, 136))
    add("a stretched ratio item in a percentage row of a grid of definite height gives its first width contributions from that row",
        box([grid([leaf(aspect_ratio=1), m(3, 17, 7, aspect_ratio=2)], grid_template_rows=[{"fr": 2}, pct(50)],
                  height=px(0))]), vp=(300, 200))
    add("a ratio item whose percentage height waits for its rows: its max-content contribution keeps its content's min-content width over its maximum height carried over",
        box([grid([m(1, 26, 17, aspect_ratio=0.5, max_height=px(42), height=pct(25))])]), vp=(329, 282))
    add("a ratio item whose percentage height waits for its rows, in a flexible column: its minimum contribution there keeps its content's min-content width",
        box([grid([m(1, 26, 17, aspect_ratio=0.5, max_height=px(42), height=pct(25), grid_column=[{"line": 3}, "auto"])],
                  grid_template_columns=[px(18), "auto", {"fr": 0.5}])]), vp=(329, 282))
    add("a ratio item whose percentage height waits for its rows, in auto columns: its min-content contribution is capped by its maximum height carried over",
        box([grid([leaf(min_width=px(74), grid_column=[{"line": 1}, {"span": 2}]),
                   m(4, 28, 15, aspect_ratio=0.5, grid_row=[{"line": 1}, "auto"]),
                   m(1, 29, 5, aspect_ratio=0.5, height=pct(100), max_height=px(45))])]), vp=(368, 300))
    add("a column's ratio item shrunk to its automatic minimum: a maximum width below its padding and border carries over as that floor",
        box([box([m(6, 6, 14, aspect_ratio=0.5, width=px(37), max_width=pct(10), border=px4(2, 2, 1, 0))],
                 height=px(2), width=px(30), flex_direction="column", align_items="end")]), vp=(300, 200))
    add("a ratio item's percentage height in a flexible row of a grid of definite height waits for the rows",
        box([grid([m(3, 28, 14, aspect_ratio=1.5, height=pct(50))], height=px(82),
                  grid_template_rows=[{"fr": 0.5}, px(21)])]), vp=(318, 391))
    add("a grid of a ratio item whose min-content width exceeds its max-content one, in a definite room: as wide as its min-content width",
        box([box([grid([m(3, 15, 19, aspect_ratio=2)], align_self="center")], flex_direction="column-reverse")]), vp=(291, 121))
    add("a grid clamped below its rows keeps them for a ratio item stretched in a fixed column",
        grid([leaf(height=px(41)), leaf(aspect_ratio=1, min_height=px(20), max_width=px(56)), leaf(height=px(17))],
             width=px(121), max_height=px(90), grid_template_columns=[px(60)]), vp=(292, 239))
    add("a ratio grid item stretched in a px row takes its first width contributions from the row's height",
        grid([m(2, 10, 10, aspect_ratio=0.5, padding=px4(0, 4, 1, 7)), m(4, 10, 10)], width=px(20),
             grid_template_columns=["auto"], grid_template_rows=[px(100)]), vp=(300, 400))
    add("a wrapping column in a grid of definite height over an auto row: its lines do not break at that height for its contributions",
        grid([m(6, 17, 11, aspect_ratio=1.5, grid_column=[{"line": 1}, "auto"], grid_row=[{"line": 1}, "auto"]),
              box([leaf(113, padding=px4(7, 5, 0, 2), flex_shrink=1, align_self="start"),
                   grid([m(1, 38, 5, width=px(16), height=px(42), grid_column=[{"line": 2}, "auto"])], flex_grow=2,
                        flex_shrink=0, flex_basis=px(136), grid_template_columns=["auto", pct(20)])],
                  min_width=px(40), grid_row=[{"line": 1}, "auto"], flex_direction="column-reverse",
                  flex_wrap="wrap-reverse")],
             grid_template_columns=["auto"], height=px(74)), vp=(434, 117))
    add("an absolute ratio leaf of a style width stretched between its top and bottom insets is at least its min-content width",
        box([m(6, 19, 19, position="absolute", inset=["auto", px(16), px(7), px(13)], width=px(12), aspect_ratio=0.5)],
            width=px(53), height=px(53), flex_direction="column"), vp=(300, 300))
    add("a wrapping column's intrinsic width breaks its lines at its ratio items' heights as their flex base sizes ask them",
        box([box([box([m(4, 9, 10, aspect_ratio=0.5, max_width=px(25), padding=px4(0, 5, 8, 5), border=px4(5, 5, 1, 5)),
                       m(3, 27, 7)], flex_direction="column", flex_wrap="wrap-reverse"), m(4, 30, 7)],
                 flex_direction="column", align_items="end")]), vp=(385, 202))
    add("a wrapping column's content height for its flex base size: no lines break at a percentage maximum height",
        box([box([m(1, 20, 30), m(1, 20, 30), m(1, 20, 30)], max_height=pct(50), flex_direction="column",
                 flex_wrap="wrap")], flex_direction="column", height=px(100)), vp=(300, 300))
    add("a wrapping column flexed in a column of indefinite height to the height its content asked keeps that content's one line (a negative margin)",
        box([box([leaf(flex_basis=px(88), width=px(10)), leaf(width=px(10), flex_shrink=0),
                  leaf(width=px(10), margin=[z, z, z, px(-4)])], flex_direction="column", flex_wrap="wrap")],
            flex_direction="column"), vp=(300, 300))
    add("a grid item container of a px height whose percentage maximum height waits for the rows: no definite height for its content's percentages while its widths are found",
        grid([box([leaf(height=pct(50), aspect_ratio=0.5, border=px4(5, 5, 0, 0), flex_shrink=0), m(1, 100, 10)],
                  height=px(62), max_height=pct(50))], width=px(153), grid_template_columns=[{"fr": 2}, {"fr": 1}],
             align_items="start"), vp=(300, 300))
    add("a row in a wrapping column flexed from a basis above its content height: its stretched item's margins as they resolve at its final width",
        box([box([leaf(50, 30), leaf(margin=[z, z, z, pct(10)])], flex_basis=px(60))],
            flex_direction="column", flex_wrap="wrap"), vp=(400, 300))
    add("a row in a wrapping column whose height its content gives only through its automatic minimum: the margins of the width it was measured at",
        box([box([leaf(50, 30), leaf(margin=[z, z, z, pct(10)])], flex_basis=px(10))],
            flex_direction="column", flex_wrap="wrap"), vp=(400, 300))
    add("a row in a wrapping column of a basis of its own and no automatic minimum: never measured, its margins are its final ones",
        box([box([leaf(50, 30), leaf(margin=[z, z, z, pct(10)])], flex_basis=px(30), min_height=z)],
            flex_direction="column", flex_wrap="wrap"), vp=(400, 300))
    add("a grid of automatic height: an item spanning a 0.5fr and a 1fr row grows neither by its content, it only sets the fr",
        grid([leaf(min_height=px(80), grid_row=[{"line": 1}, "auto"]),
              m(1, 20, 150, grid_column=[{"line": 2}, "auto"], grid_row=[{"line": 1}, {"span": 2}])],
             grid_template_rows=[{"fr": 0.5}, {"fr": 1}]), vp=(300, 400))
    add("an absolute grid whose min-content width exceeds its max-content one (a ratio item of wrapping content) is as wide as the min-content",
        box([grid([m(5, 5, 14, aspect_ratio=2)], position="absolute")], width=px(200)), vp=(131, 189))
    add("clamped below its rows, a grid keeps them when its ratio scroll container whose width the rows give sits in a flexible column of a grid of fixed width",
        grid([leaf(height=px(63)), leaf(aspect_ratio=0.5, min_height=pct(50), overflow="hidden", grid_row=[{"line": 1}, "auto"])],
             width=px(39), max_height=px(100), grid_template_columns=[{"fr": 1}]), vp=(242, 366))
    add("baseline row: a scroll container's baseline below its border box is held at its bottom edge",
        box([leaf(), m(1, 26, 15, height=px(5), overflow="hidden")], align_items="baseline"), vp=(300, 300))
    add("baseline row: a scroll container's baseline above its border box is held at its top edge",
        box([leaf(height=px(20)), box([m(1, 26, 15, margin=px4(0, 0, -20, 0))], height=px(5), overflow="hidden")],
            align_items="baseline"), vp=(300, 300))
    add("baseline row: a grid item whose first row is empty takes its baseline from the first row holding an item",
        box([leaf(height=px(30)), grid([m(1, 20, 10, grid_row=[{"line": 2}, "auto"]), m(1, 20, 12, grid_row=[{"line": 3}, "auto"])],
                                       grid_template_rows=[px(8), "auto", "auto"])], align_items="baseline"),
        vp=(300, 300))
    add("a stretched ratio item of automatic height in a flexible column: its minimum contribution there keeps its content's min-content width over its maximum height carried over",
        box([grid([m(1, 35, 17, aspect_ratio=0.5, max_height=px(50)), leaf()],
                  grid_template_columns=[{"fr": 0.5}, px(50), {"fr": 2}])]), vp=(300, 200))
    add("a ratio item aligned at the start of a flexible column: its minimum contribution there is capped by its maximum height carried over",
        box([grid([m(1, 33, 18, aspect_ratio=0.5, max_height=px(29), grid_column=[{"line": 2}, "auto"])],
                  grid_template_columns=["auto", {"fr": 0.5}, pct(20)], align_items="start")]), vp=(300, 200))
    add("a scroll container's baseline is kept inside its border box",
        box([box([leaf(5, 20)], height=px(8), overflow="hidden", padding=px4(0, 0, 2, 3), border=px4(0, 0, 1, 2)),
             leaf(5, 0)], align_items="baseline"), vp=(300, 300))
    add("a percentage resolved to 1/64 px is not cut a step below by the float error of its base",
        box([box([box([leaf(width=px(145), max_width=px(83)),
                       m(5, 6, 11, margin=px4(1, 5, 7, 10), padding=px4(7, 2, 2, 1))],
                      width=pct(75), gap=px4(9, 6))], width=px(92), flex_grow=1),
             m(6, 5, 6, padding=px4(7, 7, 6, 7), flex_grow=0.5)],
            margin=px4(10, 5, 0, 8), border=px4(2, 2, 5, 1)), vp=(291, 261))
    add("a wrapping column given a height that is not definite: its intrinsic width breaks no lines there",
        box([box([box([box([leaf(width=px(59)), m(5, 11, 13, min_height=px(70))], min_height=px(50), align_self="end",
                           flex_direction="column-reverse", flex_wrap="wrap")],
                      max_height=pct(50), flex_grow=1, flex_direction="column")],
                 flex_basis=pct(25), align_items="flex-start")]), vp=(378, 190))
    add("a wrapping column flexed in a column of indefinite height: its width from lines unbroken by that flexed height",
        box([box([box([leaf(), leaf(min_height=px(70))], min_height=z, align_self="end", flex_direction="column-reverse",
                      flex_wrap="wrap", gap=[px(7), z])], max_height=px(24), flex_grow=1, flex_direction="column")],
            height=px(48), align_items="center"), vp=(378, 190))
    add("a wrapping column flexed in a reversed column: its width from one line, its ratio item beside it in a second",
        box([box([leaf(), m(4, 24, 5, aspect_ratio=1, margin=[z, pct(10), z, z])], align_self="flex-start",
                 flex_direction="column-reverse", flex_wrap="wrap", gap=[px(5), z])], flex_direction="column-reverse"),
        vp=(292, 162))
    add("a wrapping column of a height handed over as not definite: its max-content width does not break its lines there",
        box([box([leaf(aspect_ratio=2, height=px(17)), m(3, 40, 11, aspect_ratio=0.5)],
                 flex_direction="column-reverse", flex_wrap="wrap-reverse"), box([leaf(width=px(155))])],
            max_width=px(83), flex_direction="column-reverse", flex_wrap="wrap", align_items="center"), vp=(252, 221))
    content_row = lambda: box([m(2, 16, 18), leaf(min_width=px(72), margin=[pct(5), px(3), px(8), pct(20)]),
                               leaf(height=px(113), min_width=px(99))])
    wrapping_column = lambda **st: box([content_row()], flex_direction="column-reverse", flex_wrap="wrap-reverse", **st)
    add("a wrapping column sized by its content in a row: its row keeps the margins of its max-content width",
        box([wrapping_column()]), vp=(143, 212))
    add("a wrapping column sized by its content, not stretched in a column: its row keeps the margins of its max-content width",
        box([wrapping_column()], flex_direction="column", align_items="start"), vp=(143, 212))
    add("a wrapping column in a fixed grid column: its row takes the margins of its final width",
        grid([wrapping_column()], grid_template_columns=[px(120)]), vp=(143, 212))
    add("a row in a wrapping column laid out first at an earlier width lays out the rows it holds at their widths there too",
        box([box([box([box([leaf(height=px(23))], margin=[z, z, z, pct(5)])], flex_grow=1)])],
            flex_direction="column", flex_wrap="wrap"), vp=(315, 173))
    add("a row stretched in a column, measured at its final width while its height was not definite: the rows it holds keep the margins of the widths they had there",
        box([box([box([box([leaf(aspect_ratio=1.5)]), box([leaf(margin=[z, z, z, pct(10)])], min_height=px(58), flex_grow=0.5)])],
                 flex_grow=0.5, flex_direction="column-reverse")]), vp=(348, 200))
    add("a wrapping row of one line held by a row laid out first at an earlier width: its stretched leaf keeps the margins of its width there",
        box([box([box([box([leaf(aspect_ratio=1.5)]),
                       box([leaf(margin=[z, z, z, pct(10)])], min_height=px(58), flex_grow=0.5, flex_wrap="wrap")])],
                 flex_grow=0.5, flex_direction="column-reverse")]), vp=(348, 200))
    add("a row not stretched in a column that does not wrap: its stretched items keep the margins of the width it was measured at",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79))],
            flex_direction="column-reverse", align_items="start"), vp=(413, 300))
    add("a row of a height of its own in a column sized by its content that does not wrap: its stretched items take the margins of its final width",
        box([box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79))],
                 position="absolute", flex_direction="column")]), vp=(413, 300))
    add("a grid clamped below its rows sizes them again: a grid in an auto column holds a stretched ratio item",
        grid([grid([m(5, 14, 6, aspect_ratio=0.5), leaf(aspect_ratio=2, height=px(92))],
                   grid_row=[{"line": 1}, "auto"], grid_column=[{"line": 2}, "auto"]),
              m(1, 20, 25, overflow="hidden", grid_column=[{"line": 1}, "auto"], grid_row=[{"line": 2}, "auto"])],
             width=px(167), max_height=px(63), grid_template_columns=[px(55), "auto"]), vp=(269, 195))
    pct_top_ratio = lambda: m(2, 31, 18, aspect_ratio=1.5, margin=[z, z, pct(20), z])
    add("a stretched container's first width contributions: the grid's definite height does not stand in for its automatic row",
        grid([box([pct_top_ratio()])], width=px(80), height=px(55)), vp=(177, 231))
    add("a stretched container's first width contributions: nor does a flexible row's share of the grid's definite height",
        grid([box([pct_top_ratio()])], width=px(80), height=px(57), grid_template_rows=[{"fr": 1}]), vp=(177, 231))
    add("a grid clamped below its rows sizes them again: a grid in it holds a ratio item of a percentage height deeper down",
        grid([grid([leaf(), leaf(),
                    box([leaf(), m(6, 12, 15), m(3, 17, 15, aspect_ratio=1, height=pct(50), margin=px4(3, 1, 9, 0),
                                                 padding=px4(7, 3, 2, 6), border=px4(5, 3, 4, 4))], flex_wrap="wrap-reverse")],
                   min_height=px(15), grid_template_rows=[pct(50), pct(50)])], max_height=px(92)), vp=(111, 392))
    add("a grid raised above its rows by its minimum height gives its ratio item its width from the rows sized again against that height",
        box([grid([leaf(aspect_ratio=2), leaf(height=px(20))], min_height=px(50), grid_template_columns=["auto", "auto"])]),
        vp=(289, 179))
    add("a container of a percentage height in an automatic row of a grid of definite height: no height for its first width contributions",
        grid([box([pct_top_ratio()], height=pct(100))], width=px(80), height=px(55)), vp=(177, 231))
    add("a container of a percentage height in a flexible row of a grid of definite height: nor does the row's share of it resolve that height",
        grid([box([pct_top_ratio()], height=pct(100))], width=px(80), height=px(57), grid_template_rows=[{"fr": 1}]), vp=(177, 231))
    add("a row not stretched in a column that does not wrap: its stretched items keep the margins of the width it was measured at",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79))],
            flex_direction="column-reverse", align_items="start"), vp=(413, 300))
    add("a row of a height of its own in a column of definite height beside another box: measured for its automatic minimum, it keeps the margins of that width",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79)), leaf()],
            height=px(254), flex_direction="column", align_items="start"), vp=(413, 300))
    add("a row of a height of its own that cannot shrink in a column of automatic height: never measured, its margins are its final ones",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79), flex_shrink=0)],
            flex_direction="column", align_items="start"), vp=(413, 300))
    add("a row of a height of its own alone in a column of definite height: never measured, its margins are its final ones",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79))],
            height=px(254), flex_direction="column", align_items="start"), vp=(413, 300))
    own_height_row = lambda **st: box([m(3, 31, 11), leaf(width=px(99)), leaf(margin=[px(1), px(4), px(6), pct(10)]),
                                       leaf(aspect_ratio=2), leaf(width=px(5), height=px(40))],
                                      height=px(43), padding=px4(6, 2, 6, 8), **st)
    add("a row of a height of its own alone in a column of a height that shrinks it: measured for its automatic minimum, it keeps the margins of that width",
        box([box([own_height_row()], height=px(30), flex_direction="column", align_items="flex-end")]), vp=(254, 300))
    add("a row of a height of its own in a column of definite height beside an absolute box only: measured for its automatic minimum, it keeps the margins of that width",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79)), leaf(position="absolute")],
            height=px(254), flex_direction="column", align_items="start"), vp=(413, 300))
    add("a row of a height of its own in a column of definite height beside a box not displayed: alone, never measured, its margins are its final ones",
        box([box([leaf(aspect_ratio=1.5), leaf(margin=[z, z, z, pct(20)])], height=px(79)), leaf(display="none")],
            height=px(254), flex_direction="column", align_items="start"), vp=(413, 300))
    pm = [px(4), px(4), pct(10), px(1)]
    add("a row stretched in a row, wider once its ratio item takes its width from that height: its stretched leaf keeps the height its percentage margin left at the earlier width",
        box([box([box([leaf(aspect_ratio=1.5), leaf(height=px(71)), leaf(margin=pm)])])]), vp=(300, 200))
    add("the same one level down: a 25% row inside keeps its leaf's height from its own earlier width",
        box([box([box([leaf(aspect_ratio=1.5), box([leaf(height=px(71)), leaf(margin=pm)], width=pct(25))])])]),
        vp=(300, 200))
    add("the same in a wrapping row stretched in a row, its ratio item of a percentage height",
        box([box([leaf(aspect_ratio=1.5, height=pct(50)),
                  box([leaf(height=px(71), min_width=px(86)), leaf(margin=pm)], width=pct(25), flex_grow=0.5)],
                 flex_wrap="wrap")]), vp=(300, 200))
    add("a leaf of a px width it could shrink from takes its final margins there",
        box([box([box([leaf(aspect_ratio=1.5), leaf(height=px(71)), leaf(margin=pm, width=px(50))])])]), vp=(300, 200))
    P, C = (lambda v: {"px": v}), (lambda v: {"pct": v})
    gm = [P(4), P(5), C(5), C(10)]

    def widened(rows, *extra):
        # A grid whose ratio items widen its 2fr column once they take their widths from its
        # rows, inside a grid of no width whose column it sizes: laid out first at the width
        # the first contributions gave it, then at a wider one.
        return box([box([leaf(161, grid_column=[{"line": 2}, "auto"]),
                          leaf(50, margin=gm, padding=px4(5, 2, 4, 0), grid_row=[{"line": 1}, "auto"]),
                          m(1, 19, 17, aspect_ratio=2, height=C(50), min_height=P(16),
                            margin=[C(20), C(5), C(5), P(8)], align_self="end"),
                          m(1, 27, 19, aspect_ratio=0.5, height=P(18), max_width=P(57), min_height=P(68),
                            max_height=P(79), padding=px4(6, 2, 7, 4), overflow="hidden"),
                          leaf(max_width=P(80), aspect_ratio=1.5, height=C(100), min_height=C(50),
                               padding=px4(6, 5, 8, 8), overflow="clip"), *extra],
                         display="grid", padding=px4(4, 7, 1, 3), overflow="clip",
                         grid_template_columns=[{"fr": 2}, "auto"], grid_template_rows=rows)],
                   display="grid", width=P(0), grid_template_columns=[{"fr": 0.5}])
    add("a grid in a grid of no width, wider on that grid's second pass: its leaf stretched in a px row keeps the height its percentage margins left at the first width, placed by its final ones",
        widened([P(16)]), vp=(300, 300))
    add("the same in an automatic row: the leaf is laid out afresh at the final width",
        widened(["auto"]), vp=(300, 300))
    return cases


# The typesetter's default face, handed to the browser through @font-face.
TEXT_FONT = "/usr/share/fonts/opentype/inter/Inter-Regular.otf"


def text_cases():
    """(name, viewport, tree): leaves holding text, laid out in the typesetter's face at
    line-height 1.2, measured in the tests by the real typesetter. The sizes are those whose
    line box is whole pixels in both: the typesetter rounds a line's ascent and descent to
    whole pixels, the browser keeps 1.2 times the size in 1/64 px."""
    t = lambda text, size, **st: {"style": dict(st), "children": [], "text": [text, size]}
    cases = []
    add = lambda name, tree, vp=(400, 300): cases.append((name, list(vp), tree))
    add("baseline row of texts of three sizes and a box",
        box([t("Ab", 10), t("Hello", 30), t("xyz", 20, margin=px4(0, 0, 6, 0)), leaf(20, 15)],
            display="flex", align_items="baseline", width={"px": 360}))
    add("baseline row: a wrapping text in a narrow item beside a large one",
        box([t("alpha beta gamma delta", 20, width={"px": 70}), t("Big", 35), t("small print", 10)],
            display="flex", align_items="baseline", width={"px": 300}))
    add("row that shrinks its texts to their longest words",
        box([t("one two three four", 20), t("five six seven", 20), t("eight", 25)],
            display="flex", width={"px": 150}))
    add("column of texts at their max-content widths",
        box([t("short", 20), t("a longer line of text", 25), t("mid sized", 35)],
            display="flex", flex_direction="column", align_items="flex-start"))
    add("baseline of nested containers holding texts",
        box([box([t("Inner", 30), t("second", 10)], display="flex", flex_direction="column",
                 padding=px4(4, 4, 9, 2)),
             box([t("row", 30), t("mate", 10)], display="flex", align_items="baseline"),
             t("plain", 20)],
            display="flex", align_items="baseline", width={"px": 380}))
    add("wrapping baseline row of texts",
        box([t("first item", 20), t("second", 20), t("third longer item", 30), t("4", 35), t("fifth", 10)],
            display="flex", flex_wrap="wrap", align_items="baseline", width={"px": 200}, gap=[{"px": 6}, {"px": 4}]))
    add("grid of texts in auto and fr columns",
        box([t("cell one", 20), t("cell two is longer", 20), t("3", 20), t("four four", 10)],
            display="grid", grid_template_columns=["auto", {"fr": 1}], width={"px": 220},
            gap=[{"px": 5}, {"px": 3}]))
    add("baseline row of texts with padding and borders",
        box([t("pad", 20, padding=px4(3, 3, 7, 2), border=px4(1, 1, 4, 1)),
             t("line one two", 25, width={"px": 90}, padding=px4(0, 0, 2, 0)), t("z", 35, border=px4(0, 0, 9, 0))],
            display="flex", align_items="baseline", width={"px": 300}))
    add("wrap-reverse baseline row of texts",
        box([t("top", 20), t("words that wrap", 25), t("q", 35), t("end", 10)],
            display="flex", flex_wrap="wrap-reverse", align_items="baseline", width={"px": 160}, height={"px": 200}))
    add("baseline column of texts: left edges at the largest left margin",
        box([t("one", 20, margin=px4(4, 0, 0, 0)), t("two", 30, margin=px4(11, 2, 0, 0)), t("three", 10)],
            display="flex", flex_direction="column", align_items="baseline"))
    return cases


def text_fixtures(version):
    """Lays out text_cases() in the browser and writes chromium_text_boxes.json."""
    todo = [({"seed": 95000 + i, "name": name, "viewport": vp}, tree) for i, (name, vp, tree) in enumerate(text_cases())]
    body, cases = [], []
    for head, tree in todo:
        out = []
        n = to_html(tree, [0], out)
        markup = "".join(out).replace("{case}", str(head["seed"]))
        vw, vh = head["viewport"]
        body.append(f'<div class="vp" data-n="{n}" id="vp{head["seed"]}" style="display:flow-root;position:relative;'
                    f'width:{vw}px;height:{vh}px;margin-bottom:20px">{markup}</div>')
        cases.append({**head, "tree": tree})
    boxes = run_browser("<style>@font-face{font-family:T;src:url(file://" + TEXT_FONT + ")}</style>", body,
                        wait_fonts=True)
    for c, b in zip(cases, boxes):
        c["boxes"] = b
    with open(os.path.join(HERE, "chromium_text_boxes.json"), "w") as f:
        json.dump({"browser": version, "font": os.path.basename(TEXT_FONT), "line_height": 1.2, "cases": cases}, f,
                  indent=None, separators=(",", ":"))
        f.write("\n")
    print(f"{len(cases)} text cases")


def run_browser(head, body, wait_fonts=False):
    script = """
<pre id="out"></pre><script>
function measure() {
  const res = [];
  for (const vp of document.querySelectorAll('.vp')) {
    const o = vp.getBoundingClientRect();
    const seed = vp.id.slice(2), n = +vp.dataset.n, boxes = [];
    for (let i = 0; i < n; i++) {
      const el = document.getElementById('c' + seed + 'n' + i);
      // A box that is not rendered has no place: its page offset would move with every case
      // laid out before it.
      if (el.getClientRects().length === 0) { boxes.push([0, 0, 0, 0]); continue; }
      const r = el.getBoundingClientRect();
      boxes.push([r.x - o.x, r.y - o.y, r.width, r.height]);
    }
    res.push(boxes);
  }
  document.getElementById('out').textContent = JSON.stringify(res);
}
""" + ("document.fonts.load('16px T').then(() => document.fonts.ready).then(measure);" if wait_fonts else "measure();") + """
</script>"""
    page = ('<!doctype html><html><head><meta charset="utf-8">' + head + '</head><body style="margin:0">' +
            "".join(body) + script + "</body></html>")
    with tempfile.TemporaryDirectory(prefix="layout-fixtures-") as tmp:
        path = os.path.join(tmp, "page.html")
        with open(path, "w") as f:
            f.write(page)
        flags = CHROMIUM_FLAGS + (["--font-render-hinting=none", "--virtual-time-budget=5000"] if wait_fonts else [])
        dom = subprocess.run(["chromium", *flags, f"--user-data-dir={os.path.join(tmp, 'profile')}",
                              "--dump-dom", "file://" + path], capture_output=True, text=True, timeout=300).stdout
    start = dom.index('<pre id="out">') + len('<pre id="out">')
    return json.loads(dom[start:dom.index("</pre>", start)])


# Cases a page: far down one long page the browser's boxes lose precision (about 1/16 px past
# 500,000 px), more than the replay's tolerance.
PAGE = 100


def lay_out(todo):
    """The cases of `todo` ((head, tree) pairs) with the boxes the browser gives their nodes."""
    pages = [todo[i:i + PAGE] for i in range(0, len(todo), PAGE)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return [c for page in pool.map(lay_out_page, pages) for c in page]


def lay_out_page(todo):
    cases = []
    body = []
    for head, tree in todo:
        seed = head["seed"]
        vw, vh = head["viewport"]
        out = []
        n = to_html(tree, [0], out)
        markup = "".join(out).replace("{case}", str(seed))
        body.append(f'<div class="vp" data-n="{n}" id="vp{seed}" style="display:flow-root;position:relative;'
                    f'width:{vw}px;height:{vh}px;margin-bottom:20px">{markup}</div>')
        cases.append({**head, "tree": tree})
    boxes = run_browser("", body)
    for c, b in zip(cases, boxes):
        c["boxes"] = b
    return cases


def write_cases(path, version, cases):
    """One case a line, so that a case added or laid out anew changes its own line only."""
    with open(path, "w") as f:
        f.write('{"browser":' + json.dumps(version) + ',"cases":[\n')
        f.write(",\n".join(json.dumps(c, separators=(",", ":")) for c in cases))
        f.write("\n]}\n")


def random_case(family, seed):
    g = Gen(seed, family)
    vw, vh = g.r.randint(100, 500), g.r.randint(100, 400)
    return ({"seed": seed, **({"family": family} if family else {}), "viewport": [vw, vh]}, g.node(0, None, True, True))


def main():
    version = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip()
    if sys.argv[1:] == ["--text"]:
        text_fixtures(version)
        return
    if sys.argv[1:2] == ["--fresh"]:
        # --fresh FAMILY FIRST COUNT OUT: a side set of random trees outside the corpus (FAMILY
        # "plain" for the plain trees), for LAYOUT_REPLAY_FILE.
        family, first, n, out = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        family = None if family == "plain" else family
        write_cases(out, version, lay_out([random_case(family, s) for s in range(first, first + n)]))
        print(f"{n} cases")
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    families = [(None, 0, count), ("baseline", 10000, 200), ("gridalign", 20000, 200),
                ("gridoverflow", 30000, 150), ("gridfr", 40000, 150),
                ("pct", 50000, 200), ("gridpct", 60000, 150), ("ratio", 70000, 200), ("gridrows", 80000, 100),
                ("gridratio", 85000, 150)]
    todo = []
    for family, first, n in families:
        for seed in range(first, first + n):
            todo.append(random_case(family, seed))
    for i, (name, vp, tree) in enumerate(hand_written()):
        todo.append(({"seed": 90000 + i, "name": name, "viewport": vp}, tree))
    for family, seeds in FRESH_SEEDS.items():
        for seed in seeds:
            todo.append(random_case(family, seed))
    cases = lay_out(todo)
    write_cases(os.path.join(HERE, "chromium_boxes.json"), version, cases)
    print(f"{len(cases)} cases")


if __name__ == "__main__":
    main()
