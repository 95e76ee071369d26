#!/usr/bin/env python3
"""Checks the translation catalogues against the application's sources.

lupdate runs over the sources into copies of the catalogues, as the update_translations target
does; afterwards every message must be translated (nothing unfinished, nothing vanished), and
every translation must keep the placeholders of its source text.

usage: check_catalogues.py LUPDATE APP_SOURCE_DIR TRANSLATIONS_DIR
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

# The Chinese catalogue holds every text; the English one only the plural forms.
CATALOGUES = [("vandrel_zh_CN.ts", []), ("vandrel_en.ts", ["-pluralonly"])]
PLACEHOLDER = re.compile(r"%(?:n|L?[1-9])")


def placeholders(text):
    return sorted(set(m.replace("L", "") for m in PLACEHOLDER.findall(text or "")))


def check(path):
    faults = []
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            kind = translation.get("type")
            if kind in ("unfinished", "vanished", "obsolete"):
                faults.append(f"{name}: {kind}: {source!r}")
                continue
            forms = [f.text for f in translation.iter("numerusform")] or [translation.text]
            for form in forms:
                if not form:
                    faults.append(f"{name}: empty translation: {source!r}")
                elif placeholders(form) != placeholders(source):
                    faults.append(f"{name}: placeholders differ: {source!r} -> {form!r}")
    return faults


def main():
    lupdate, sources, translations = sys.argv[1:4]
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for catalogue, options in CATALOGUES:
            copy = Path(scratch) / catalogue
            shutil.copy(Path(translations) / catalogue, copy)
            subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", *options,
                            "-I", sources, sources, "-ts", str(copy)], check=True)
            faults += [f"{catalogue}: {fault}" for fault in check(copy)]
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults; run `cmake --build build --target update_translations`, "
              "then translate what is listed.")
        return 1
    print("every catalogue is complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
