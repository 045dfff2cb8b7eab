#!/usr/bin/python3
"""Makes two of the board's built-in fonts from Debian's font packages.

    build_board_fonts.py kai  LXGWWenKai-Regular.ttf   OUTPUT
    build_board_fonts.py song NotoSerifCJK-Regular.ttc OUTPUT

kai:  LXGW WenKai (fonts-lxgw-wenkai), renamed "LXGW WenKai GB Lite".
song: the Simplified Chinese face of Noto Serif CJK (fonts-noto-cjk) cut to
      ASCII and the characters of GB 2312 (which hold the pinyin letters
      with tone marks), renamed "Noto Serif SC".
The build runs it once per build folder; needs python3-fonttools. With
QURO_FONT_CACHE naming a folder (scripts/common.sh sets one), a font made
before from the same tool and source is copied from there instead: cutting
the song font takes most of a minute.
"""
import hashlib
import os
import shutil
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont


def rename(font, family, postscript):
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID == 2 or record.nameID == 17:
            record.string = "Regular"
        elif record.nameID == 4:
            record.string = family + " Regular"
        elif record.nameID == 6:
            record.string = postscript
        elif record.nameID == 3:
            record.string = postscript + ";build"


def gb2312_text():
    characters = [chr(code) for code in range(0x20, 0x7F)]
    for high in range(0xA1, 0xF8):
        for low in range(0xA1, 0xFF):
            try:
                characters.append(bytes([high, low]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return "".join(characters)


def simplified_face(collection_path):
    collection = TTCollection(collection_path)
    for font in collection.fonts:
        families = {str(record) for record in font["name"].names if record.nameID in (1, 16)}
        if any(family.endswith("CJK SC") for family in families):
            return font
    sys.exit("no Simplified Chinese face in " + collection_path)


def cache_key(kind, source):
    digest = hashlib.sha256()
    with open(__file__, "rb") as tool:
        digest.update(tool.read())
    digest.update(kind.encode())
    with open(source, "rb") as font:
        for block in iter(lambda: font.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def keep(output, kept):
    # Written whole under another name first: a build beside this one never
    # copies half a font.
    folder = os.path.dirname(kept)
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder)
    os.close(handle)
    shutil.copyfile(output, temporary)
    os.replace(temporary, kept)


def make(kind, source):
    if kind == "kai":
        font = TTFont(source)
        rename(font, "LXGW WenKai GB Lite", "LXGWWenKaiGBLite-Regular")
    elif kind == "song":
        font = simplified_face(source)
        options = subset.Options()
        options.layout_features = ["*"]
        options.name_IDs = ["*"]
        options.name_languages = ["*"]
        options.notdef_outline = True
        options.hinting = False
        subsetter = subset.Subsetter(options)
        subsetter.populate(text=gb2312_text())
        subsetter.subset(font)
        rename(font, "Noto Serif SC", "NotoSerifSC-Regular")
    else:
        sys.exit("unknown font kind " + kind)
    return font


def main():
    kind, source, output = sys.argv[1:4]
    cache = os.environ.get("QURO_FONT_CACHE")
    kept = os.path.join(cache, cache_key(kind, source) + os.path.splitext(output)[1]) if cache else None
    if kept and os.path.isfile(kept):
        shutil.copyfile(kept, output)
        return
    make(kind, source).save(output)
    if kept:
        keep(output, kept)


if __name__ == "__main__":
    main()
