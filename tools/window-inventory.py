#!/usr/bin/env python3
"""Transcribes the control tables of the main window's design document into a C++ table.

Usage: window-inventory.py DESIGN.md > app/window/ControlInventoryData.inc

It reads the window's inventory section (from the line that describes the window itself to
the line after the dialog filters) and writes one CONTROL(...) row per named control, in the
document's order, with its kind, parent, texts, flags, items and ranges. Nothing is typed by
hand: rerun it when the document changes and review the diff.
"""
import re
import sys

KIND_WORDS = [
    ("group box", "groupBox"), ("report list", "reportList"), ("combo box, list", "comboList"),
    ("combo box, editable", "comboEdit"), ("check box", "checkBox"), ("radio button", "radioButton"),
    ("picture button", "pictureButton"), ("flat button", "flatButton"), ("button", "button"),
    ("memo", "memo"), ("edit", "edit"), ("label", "label"), ("panel", "panel"), ("image", "image"),
    ("bevel", "bevel"), ("gauge", "gauge"), ("timer", "timer"), ("file-open dialog", "openDialog"),
]
PREFIX_KINDS = [("edt", "edit"), ("cb", "comboList"), ("ud", "upDown")]


def names_of(cell):
    """Backticked names, with "A1 to A4" ranges expanded; "X with Y" gives (Y, 'upDown', X)."""
    out = []
    for part in re.split(r",\s*", cell):
        ranged = re.match(r"`(\w*?)1(\w*)` to `\w*?4\w*`", part)
        bound = re.match(r"`(\w+)` with `(\w+)`", part)
        if ranged:
            out += [(f"{ranged.group(1)}{i}{ranged.group(2)}", None, "") for i in range(1, 5)]
        elif bound:
            out += [(bound.group(1), None, bound.group(2)), (bound.group(2), "upDown", bound.group(1))]
        else:
            out += [(n, None, "") for n in re.findall(r"`(\w+)`", part)]
    return out


def kind_of(text, name):
    if " and " in text and "panel" in text:
        return next(k for p, k in PREFIX_KINDS if name.startswith(p))
    for word, kind in KIND_WORDS:
        if text.startswith(word):
            return kind
    raise SystemExit(f"unknown kind {text!r} for {name}")


def top_level_quotes(values):
    """The quoted texts that stand outside every parenthesised note."""
    found, depth, current = [], 0, None
    for ch in values:
        if current is not None:
            if ch == '"':
                if depth == 0:
                    found.append(current)
                current = None
            else:
                current += ch
        elif ch == '"':
            current = ""
        elif ch in "()":
            depth += 1 if ch == "(" else -1
    return found


def quoted_after(values, word):
    m = re.search(word + r" ((?:\"[^\"]*\"(?:, | and )?)+)", values)
    return re.findall(r"\"([^\"]*)\"", m.group(1)) if m else []


def captions(values):
    plain = re.sub(r"(items|columns|hint) (\"[^\"]*\"(, | and )?)+", "", values)
    return top_level_quotes(re.sub(r'shows "\*"', "", plain))


def c_text(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Inventory:
    def __init__(self):
        self.rows = []
        self.by_name = {}

    def add(self, name, kind, parent, caption="", values="", buddy="", kind_text=""):
        flags = []
        values = values if kind != "openDialog" else ""
        for word, flag in (("hidden", "hidden"), ("disabled", "disabled"), ("checked", "checked"),
                           ("read-only", "readOnly"), ("digits only", "digitsOnly"),
                           ("upper-case input", "upperCase"), ('shows "*"', "password")):
            if re.search(r"(?<![\w-])" + re.escape(word), kind_text + " " + values):
                flags.append(flag)
        if re.search(r"\bnot checked\b", values):
            flags.remove("checked")
        row = dict(name=name, kind=kind, parent=parent, caption=caption, flags=flags, buddy=buddy,
                   hint=(quoted_after(values, "hint") or [""])[0],
                   items=quoted_after(values, "items") or quoted_after(values, "columns"),
                   index=int(m.group(1)) if (m := re.search(r"item index (\d+)", values)) else -1)
        rng = re.search(r"range (\d+) to (\d+), position (\d+)", values)
        gauge = re.search(r"maximum (\d+), minimum (\d+)", values)
        interval = re.search(r"interval (\d+) ms", values)
        row["range"] = ((int(rng.group(1)), int(rng.group(2)), int(rng.group(3))) if rng else
                        (int(gauge.group(2)), int(gauge.group(1)), 0) if gauge else
                        (0, 0, int(interval.group(1))) if interval else (0, 0, 0))
        self.rows.append(row)
        self.by_name[name] = row
        return row

    def twin_of(self, name):
        for candidate in (name.replace("Post", "Pre"), name.replace("Post", "")):
            if candidate != name and candidate in self.by_name:
                return self.by_name[candidate]
        raise SystemExit(f"no twin for {name}")


def table_row(inv, line, parent, last_panel):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    names = names_of(cells[0])
    kind_text, values = cells[1], cells[2]
    inside = re.search(r" in `(\w+)`", kind_text)
    in_panel = "in the panel" in kind_text
    where = inside.group(1) if inside else last_panel if in_panel else parent
    texts = captions(values)
    column = [n for n in names if n[1] is None]
    for name, fixed_kind, buddy in names:
        kind = fixed_kind or kind_of(kind_text, name)
        if "as their pre-download twins" in values:
            twin = inv.twin_of(name)
            row = dict(twin, name=name, parent=where, buddy=twin["buddy"].replace(
                twin["buddy"], name.replace("ud", "edt", 1)) if kind == "upDown" else
                (next((n for n, k, b in names if b == name), "") if kind == "edit" else ""))
            inv.rows.append(row)
            inv.by_name[name] = row
            continue
        if kind == "upDown":
            inv.add(name, kind, where, "", values, buddy, kind_text)
            continue
        caption = ""
        if len(column) > 1 and len(texts) == len(column):
            caption = texts[column.index((name, fixed_kind, buddy))]
        elif texts:
            caption = texts[0]
        bound = next((n for n, k, b in names if k == "upDown" and b == name), "")
        inv.add(name, kind, where, caption, values, bound, kind_text)
    return where if in_panel else (names[0][0] if kind_text.startswith("panel") else last_panel)


def heading(inv, line):
    """A section line: the container it opens becomes the parent of the rows below it."""
    if line.startswith(("Status area", "Buttons along", "Components without")):
        return ""
    m = re.match(r"Group `(\w+)` \"([^\"]*)\"(.*)", line)
    if m:
        inv.add(m.group(1), "groupBox", "", m.group(2), m.group(3).split(":")[0])
        page = re.search(r"the page control `(\w+)`", line)
        if page:
            inv.add(page.group(1), "pageControl", m.group(1))
            inv.pages = page.group(1)
        return m.group(1)
    m = re.match(r"Tab sheet `(\w+)` \"([^\"]*)\"", line)
    if m:
        inv.add(m.group(1), "tabSheet", inv.pages, m.group(2))
        return m.group(1)
    m = re.match(r"Panel `(\w+)` in `(\w+)` \(([^)]*)\)", line)
    if m:
        inv.add(m.group(1), "panel", m.group(2), "", m.group(3))
        return m.group(1)
    return None


def main(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Status area (directly on the window"))
    inv = Inventory()
    parent, last_panel = "", ""
    filters = {}
    for line in lines[start:]:
        if line.startswith("**Interfaces**"):
            break
        filt = re.match(r"- `(\w+)`: \"([^\"]*)\"", line)
        if filt:
            filters[filt.group(1)] = filt.group(2)
            continue
        if line.startswith("|") and not line.startswith(("| control", "| component", "|---")):
            last_panel = table_row(inv, line, parent, last_panel) or last_panel
            continue
        opened = heading(inv, line)
        if opened is not None:
            parent, last_panel = opened, ""
    for name, text in filters.items():
        inv.by_name[name]["caption"] = text
    print("// Generated by tools/window-inventory.py from the window's design document; do not edit.")
    print("// {name, kind, parent, caption, hint, flags, items, itemIndex, minimum, maximum,")
    print("//  position or interval, buddy}")
    for r in inv.rows:
        flags = "|".join("Flag::" + f for f in r["flags"]) or "Flag::none"
        items = "{" + ", ".join(c_text(i) for i in r["items"]) + "}"
        lo, hi, pos = r["range"]
        print(f'{{"{r["name"]}", Kind::{r["kind"]}, "{r["parent"]}", {c_text(r["caption"])}, '
              f'{c_text(r["hint"])}, {flags}, {items}, {r["index"]}, {lo}, {hi}, {pos}, "{r["buddy"]}"}},')


if __name__ == "__main__":
    main(sys.argv[1])
