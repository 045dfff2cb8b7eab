#!/usr/bin/python3
"""Merges the web slices of the OFL font ZCOOL KuaiLe into one TrueType file.

Debian does not package the font; its OFL release on the npm registry
(@fontsource/zcool-kuaile) holds it only cut into WOFF2 slices by Unicode
range. This script is run once by hand and its output is kept in the
repository beside the licence:

    npm pack @fontsource/zcool-kuaile && tar xzf fontsource-zcool-kuaile-*.tgz
    tools/fonts/merge_zcool_kuaile.py package desktop/fonts/ZCOOLKuaiLe-Regular.ttf

Needs python3-fonttools and python3-brotli (for WOFF2).
"""
import pathlib
import re
import sys

from fontTools import subset
from fontTools.merge import Merger
from fontTools.ttLib import TTFont


def slices(package):
    files = sorted(pathlib.Path(package, "files").glob("zcool-kuaile-*-400-normal.woff2"))
    def order(path):
        match = re.search(r"zcool-kuaile-(\d+)-400", path.name)
        return (0, int(match.group(1))) if match else (1, path.name)
    return sorted(files, key=order)


def main():
    package, output = sys.argv[1], sys.argv[2]
    sources = slices(package)
    if not sources:
        sys.exit("no slices found under " + package)
    work = pathlib.Path(output).with_suffix(".parts")
    work.mkdir(exist_ok=True)
    plain = []
    for source in sources:
        font = TTFont(source)
        font.flavor = None
        target = work / (source.stem + ".ttf")
        font.save(target)
        plain.append(str(target))
    merged = Merger().merge(plain)
    # One family, as the program asks for it.
    for record in merged["name"].names:
        if record.nameID in (1, 16):
            record.string = "ZCOOL KuaiLe"
        elif record.nameID == 2:
            record.string = "Regular"
        elif record.nameID == 4:
            record.string = "ZCOOL KuaiLe Regular"
    # Every slice carries its own copy of the shared glyphs; keep only the
    # glyphs that some character (or a substitution) reaches.
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=merged.getBestCmap().keys())
    subsetter.subset(merged)
    merged.save(output)
    for part in work.iterdir():
        part.unlink()
    work.rmdir()


if __name__ == "__main__":
    main()
