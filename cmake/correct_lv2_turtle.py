#!/usr/bin/env python3
"""Corrects the .ttl files JUCE 7.0.5's LV2 helper writes into a plug-in's
bundle, right after it writes them (a POST_BUILD step of the LV2 target,
cmake/HalvornLv2.cmake):

- dsp.ttl: each menu entry (lv2:scalePoint) of a parameter gets its value in
  the parameter's own units. JUCE writes the i-th of n entries as i / (n - 1),
  a 0-1 fraction, while lv2:minimum and lv2:maximum, and the values a host
  sends with patch:Set, are in the parameter's units: a host that offers the
  menu would send 1.0 for the last of four choices, which is the second. The
  entry's value becomes minimum + i * (maximum - minimum) / (n - 1), the
  choice's index for a choice or switch (the menus JUCE writes are of discrete
  parameters, whose ranges are linear). The plug-in is also declared a
  doap:Project, the class its doap:maintainer and doap:release belong to.
- ui.ttl: ui:noUserResize is a feature, not extension data, and
  opts:interface is extension data, not a feature; each is left in the list
  where it belongs.
- manifest.ttl: a preset with no name (JUCE lists each program as a preset,
  named by getProgramName) is not listed. Loading such a preset only selects
  the program, which changes nothing in these products.

JUCE writes the files in a fixed layout; anything else in them stops the build
with a message, so that a new JUCE is looked at before its files are changed.
Running it again on corrected files changes nothing.

usage: correct_lv2_turtle.py <.lv2 folder>
"""

import os
import re
import sys


class Unexpected(Exception):
    pass


def number(value):
    """A value as the .ttl writes it: integers without a point, others in six significant digits."""
    return str(int(round(value))) if abs(value - round(value)) < 1.0e-9 else f"{value:.6g}"


def correct_scale_points(block):
    """One parameter's block of dsp.ttl with its menu's values in the parameter's units."""
    values = re.findall(r"\brdf:value (\S+) ;", block)
    if not values:
        return block
    minimum = re.search(r"\blv2:minimum (\S+) ;", block)
    maximum = re.search(r"\blv2:maximum (\S+)\s*;", block)
    if minimum is None or maximum is None or len(values) < 2:
        raise Unexpected(f"a menu without a range or with one entry:\n{block}")
    low, high = float(minimum.group(1)), float(maximum.group(1))
    last = len(values) - 1
    intended = [low + i * (high - low) / last for i in range(len(values))]
    fractions = [i / last for i in range(len(values))]

    written = [float(v) for v in values]
    close = lambda a, b: all(abs(x - y) <= 1.0e-5 * max(1.0, abs(high - low)) for x, y in zip(a, b))
    if not (close(written, fractions) or close(written, intended)):
        raise Unexpected(f"menu values {values} are neither 0-1 fractions nor the range's:\n{block}")

    entries = iter(intended)
    return re.sub(r"\brdf:value \S+ ;", lambda _: f"rdf:value {number(next(entries))} ;", block)


def correct_dsp(text):
    blocks = text.split("\n\n")
    for index, block in enumerate(blocks):
        if "\ta lv2:Parameter ;" in block:
            blocks[index] = correct_scale_points(block)
    text = "\n\n".join(blocks)

    plugin_type = "\ta lv2:Plugin ;\n"
    project_type = "\ta lv2:Plugin , doap:Project ;\n"
    if text.count(plugin_type) + text.count(project_type) != 1:
        raise Unexpected("dsp.ttl does not type the plug-in once as lv2:Plugin")
    return text.replace(plugin_type, project_type)


def correct_ui(text):
    """Drops an entry from one list property of the UI (written one entry a
    line, the last closed by ' ;' or ' .'): a no-op when it is not there."""
    def drop(text, property_name, entry):
        pattern = re.compile(r"(\t%s\n)((?:\t\t[^\n]+\n)+)" % re.escape(property_name))
        match = pattern.search(text)
        if match is None:
            raise Unexpected(f"ui.ttl has no {property_name} list")
        lines = match.group(2).splitlines()
        closing = lines[-1].rstrip()[-1]
        kept = [l.rstrip(" ,;.") for l in lines if l.strip().rstrip(" ,;.") != entry]
        if not kept:
            raise Unexpected(f"ui.ttl: {property_name} would be empty")
        body = "".join(l + (" ,\n" if i < len(kept) - 1 else f" {closing}\n") for i, l in enumerate(kept))
        return text[:match.start(2)] + body + text[match.end(2):]

    text = drop(text, "lv2:extensionData", "ui:noUserResize")
    return drop(text, "lv2:optionalFeature", "opts:interface")


def correct_manifest(text):
    blocks = text.split("\n\n")
    kept = [b for b in blocks if not ("\ta pset:Preset ;" in b and '\trdfs:label "" ;' in b)]
    return "\n\n".join(kept).rstrip("\n") + "\n"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    bundle = sys.argv[1]
    try:
        for name, correct in (("dsp.ttl", correct_dsp), ("ui.ttl", correct_ui), ("manifest.ttl", correct_manifest)):
            path = os.path.join(bundle, name)
            if name == "ui.ttl" and not os.path.exists(path):
                continue  # a plug-in without an editor has no UI
            with open(path, encoding="utf-8") as f:
                text = f.read()
            corrected = correct(text)
            if corrected != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(corrected)
    except (Unexpected, OSError) as problem:
        print(f"correct_lv2_turtle.py: {bundle}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
