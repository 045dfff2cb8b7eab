#!/usr/bin/python3
"""Draws the program's built-in pictures into desktop/assets/ (run by hand;
the output is kept in the repository and embedded by the build).

Line icons: 24 x 24, no fill, stroke "currentColor" of width 1.7 with round
caps and joins, so the element that shows one decides its colour. The
illustrations use fixed colours. The logo and the tray pictures are PNGs
written with zlib alone.
"""
import pathlib
import struct
import sys
import zlib

LINE = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" '
        'stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round">{body}</svg>\n')

ICONS = {
    "arrow": '<path d="M5 12h14M13 6l6 6-6 6"/>',
    "bold": '<path d="M7 5h6a3.5 3.5 0 0 1 0 7H7zM7 12h7a3.5 3.5 0 0 1 0 7H7z"/>',
    "book": '<path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2zM4 5v16M8 7h7"/>',
    "calendar": '<rect x="3.5" y="5" width="17" height="15" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>',
    "camera-off": '<path d="M3 3l18 18M10 6h5l6 4v8M15 18H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2"/>',
    "camera": '<rect x="3" y="6" width="13" height="12" rx="2"/><path d="M16 10l5-3v10l-5-3"/>',
    "chart": '<path d="M4 20V4M4 20h16M8 16v-4M12 16V8M16 16v-6"/>',
    "check": '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
    "chevron-down": '<path d="M6 9l6 6 6-6"/>',
    "chevron": '<path d="M9 6l6 6-6 6"/>',
    "close": '<path d="M6 6l12 12M18 6L6 18"/>',
    "cloud": '<path d="M7 18a4 4 0 0 1-.5-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9z"/>',
    "eraser": '<path d="M4 15l8-8 6 6-6 6H8zM9 19h11"/>',
    "expand": '<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>',
    "file": '<path d="M6 3h8l5 5v13H6zM14 3v5h5"/>',
    "folder": '<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
    "font-larger": '<path d="M3 19l5-14 5 14M5 14h6M17 8v8M13 12h8"/>',
    "font-smaller": '<path d="M3 19l5-14 5 14M5 14h6M14 12h7"/>',
    "globe": '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"/>',
    "grid": '<rect x="4" y="4" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1"/>'
            '<rect x="4" y="13.5" width="6.5" height="6.5" rx="1"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1"/>',
    "hand": '<path d="M8 13V5.5a1.5 1.5 0 0 1 3 0V11M11 10V4.5a1.5 1.5 0 0 1 3 0V11M14 10.5V6a1.5 1.5 0 0 1 3 0v8a7 7 0 0 1-7 7 6 6 0 0 1-5-3l-2-4a1.5 1.5 0 0 1 2.6-1.5L8 15"/>',
    "highlighter": '<path d="M9 15l-3 3v2h5l3-3M9 15l8-10 3 3-9 9z"/>',
    "home": '<path d="M4 11l8-7 8 7v9H4zM10 20v-6h4v6"/>',
    "image": '<rect x="3" y="5" width="18" height="14" rx="2"/><circle cx="9" cy="10" r="1.8"/><path d="M4 18l5-5 4 4 3-3 5 5"/>',
    "lock": '<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/>',
    "mic-off": '<path d="M3 3l18 18M9 9v2a3 3 0 0 0 5 2.2M15 10V6a3 3 0 0 0-5.8-1M5 11a7 7 0 0 0 11.5 5.3M19 11a7 7 0 0 1-.6 2.8M12 18v3"/>',
    "mic": '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5 11a7 7 0 0 0 14 0M12 18v3"/>',
    "minimize": '<path d="M5 12h14"/>',
    "more": '<circle cx="5.5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="18.5" cy="12" r="1"/>',
    "narrower": '<path d="M4 12h6M7 9l3 3-3 3M20 12h-6M17 9l-3 3 3 3"/>',
    "network": '<path d="M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.5 16a5 5 0 0 1 7 0M12 19.5h.01"/>',
    "pause": '<path d="M9 5v14M15 5v14"/>',
    "pen": '<path d="M4 20l1-5L16 4l4 4L9 19zM14 6l4 4"/>',
    "people": '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6 6 0 0 1 3.5 6"/>',
    "play": '<path d="M7 4.5l12 7.5-12 7.5z"/>',
    "plus": '<path d="M12 5v14M5 12h14"/>',
    "pointer": '<path d="M5 3l14 8-6 2-2 6z"/>',
    "rect": '<rect x="4" y="6" width="16" height="12" rx="1.5"/>',
    "redo": '<path d="M15 5l4 4-4 4M19 9H9a5 5 0 0 0 0 10h3"/>',
    "refresh": '<path d="M20 11a8 8 0 0 0-14.5-4.5M4 4v4h4M4 13a8 8 0 0 0 14.5 4.5M20 20v-4h-4"/>',
    "screen": '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/>',
    "select-box": '<path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M11 4h2M11 20h2M4 11v2M20 11v2"/>',
    "send": '<path d="M21 3L10 14M21 3l-7 18-4-7-7-4z"/>',
    "settings": '<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>',
    "shapes": '<circle cx="7.5" cy="7.5" r="4"/><rect x="13" y="13" width="7.5" height="7.5" rx="1"/><path d="M17 3l4 7h-8z"/>',
    "slides": '<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M12 16v4M8 20h8M7 8h6M7 11h10"/>',
    "spark": '<path d="M12 3v5M12 16v5M3 12h5M16 12h5M6 6l3 3M15 15l3 3M6 18l3-3M15 9l3-3"/>',
    "student": '<path d="M2.5 9L12 5l9.5 4-9.5 4zM6.5 11v4.5c0 1.5 2.5 3 5.5 3s5.5-1.5 5.5-3V11M21.5 9v5"/>',
    "text": '<path d="M5 6V4h14v2M12 4v16M9 20h6"/>',
    "undo": '<path d="M9 5L5 9l4 4M5 9h10a5 5 0 0 1 0 10h-3"/>',
    "volume-low": '<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4zM15.5 9.5a3.5 3.5 0 0 1 0 5"/>',
    "volume-mute": '<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4zM16 10l4 4M20 10l-4 4"/>',
    "volume": '<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4zM15.5 9.5a3.5 3.5 0 0 1 0 5M18 7a7 7 0 0 1 0 10"/>',
    "wider": '<path d="M3 12h7M6 9l-3 3 3 3M21 12h-7M18 9l3 3-3 3"/>',
}

ERASER_BODY = 'x="5.5" y="2" width="13" height="20" rx="2.5" transform="rotate(45 12 12)"'

OTHERS = {
    "chat.svg": LINE.format(width="1.65", body='<path d="M4 5h16v11H9l-5 4z"/><path d="M8 9.5h8M8 12.5h5"/>'),
    "star.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="currentColor" stroke="currentColor" '
                'stroke-width="1.2" stroke-linejoin="round"><path d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1'
                '-4.4-4.3 6.1-.9z"/></svg>\n',
    "cursor.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="currentColor" '
                  'd="M5 2.5l13.5 12.2-6 .6 3.6 6.7-2.4 1.3-3.6-6.8L5 21z"/></svg>\n',
    "eraser-cursor-fill.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect ' + ERASER_BODY +
                              ' fill="#000000"/></svg>\n',
    "eraser-cursor-line.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><g transform="rotate(45 12 12)" '
                              'fill="none" stroke="#000000" stroke-width="1.2" stroke-linejoin="round"><rect x="5.5" y="2" '
                              'width="13" height="20" rx="2.5"/><path d="M5.5 9.5h13"/></g></svg>\n',
    "eraser-cursor-sleeve.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path transform="rotate(45 12 12)" '
                                'fill="#000000" d="M5.5 9.5V4.5A2.5 2.5 0 0 1 8 2h8a2.5 2.5 0 0 1 2.5 2.5v5z"/></svg>\n',
}


def illustration(width, height, body, hidden=False):
    extra = ' aria-hidden="true"' if hidden else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}"{extra}>{body}</svg>\n')


ILLUSTRATIONS = {
    "garden.svg": illustration(270, 150,
        '<rect width="270" height="150" rx="14" fill="#EAF4EE"/><path d="M0 118q70-22 135 0t135 0v32H0z" fill="#BFDCC9"/>'
        '<circle cx="216" cy="38" r="16" fill="#F6D77A"/><path d="M70 118V80M70 92q-18-6-20-22 18 2 20 22M70 86q16-8 20-24-18 4-20 24" '
        'stroke="#4C8A62" stroke-width="3" fill="#8CC59E"/><path d="M140 118V70M140 84q-20-8-22-26 20 4 22 26M140 78q18-10 22-28-20 6-22 28" '
        'stroke="#4C8A62" stroke-width="3" fill="#8CC59E"/><circle cx="205" cy="110" r="8" fill="#E98A8A"/>'),
    "login-sprout.svg": illustration(180, 180,
        '<circle cx="90" cy="90" r="84" fill="#EEF5F0"/><path d="M56 138h68l-8 22H64z" fill="#C98F5F"/>'
        '<path d="M90 138V84" stroke="#4C8A62" stroke-width="5" stroke-linecap="round"/><path d="M90 100q-34-2-40-34 34 0 40 34z" '
        'fill="#7DBB8F"/><path d="M90 90q28-10 34-42-32 6-34 42z" fill="#5FA878"/>', hidden=True),
    "plant.svg": illustration(220, 180,
        '<rect width="220" height="180" rx="16" fill="#F1F6F9"/><path d="M80 130h60l-6 36H86z" fill="#D9A46C"/>'
        '<path d="M110 130V60" stroke="#3F7D58" stroke-width="4"/><path d="M110 96q-36-4-44-36 36 2 44 36zM110 80q30-10 38-40-32 6-38 40z" fill="#78B88A"/>'),
    "reading.svg": illustration(300, 155,
        '<rect width="300" height="155" rx="14" fill="#EEF3FA"/><path d="M90 112l60-14 60 14V52l-60-14-60 14z" fill="#FFFFFF" stroke="#7C97B8" stroke-width="3"/>'
        '<path d="M150 38v60" stroke="#7C97B8" stroke-width="3"/><circle cx="150" cy="24" r="12" fill="#F3C98B"/>'),
    "space.svg": illustration(300, 155,
        '<rect width="300" height="155" rx="14" fill="#1F2B3D"/><circle cx="80" cy="80" r="26" fill="#F3B562"/>'
        '<ellipse cx="80" cy="80" rx="44" ry="10" fill="none" stroke="#F7DDA8" stroke-width="3"/><circle cx="210" cy="44" r="3" fill="#FFFFFF"/>'
        '<circle cx="240" cy="100" r="2" fill="#FFFFFF"/><circle cx="170" cy="120" r="2.5" fill="#FFFFFF"/>'),
    "student-portrait.svg": illustration(260, 145,
        '<rect width="260" height="145" rx="14" fill="#EAF2F9"/><circle cx="130" cy="56" r="26" fill="#F2C7A5"/>'
        '<path d="M104 50q26-30 52 0" fill="#3D3A3A"/><path d="M78 145q52-60 104 0z" fill="#5E8FC7"/>'),
    "teacher-portrait.svg": illustration(260, 145,
        '<rect width="260" height="145" rx="14" fill="#EFF6EF"/><circle cx="130" cy="56" r="26" fill="#EDC19F"/>'
        '<path d="M102 58q2-36 28-36t28 36q-6-18-28-18t-28 18" fill="#4A3B33"/><path d="M78 145q52-60 104 0z" fill="#4F8A6B"/>'
        '<rect x="180" y="70" width="44" height="30" rx="3" fill="#FFFFFF" stroke="#4F8A6B" stroke-width="2"/>'),
}


def png(width, height, pixel, extra_text=None):
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    chunks = [chunk(b"IHDR", head), chunk(b"IDAT", zlib.compress(rows, 9))]
    if extra_text is not None:
        chunks.append(chunk(b"tEXt", extra_text))
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks) + chunk(b"IEND", b"")


def logo_pixel(size):
    def pixel(x, y):
        cx = cy = (size - 1) / 2
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if d > size * 0.47:
            return b"\x00\x00\x00\x00"
        # A green disc with a white ring: the letter Q.
        ring = size * 0.24 <= d <= size * 0.32 or (x > cx + size * 0.1 and y > cy + size * 0.1 and abs((x - cx) - (y - cy)) < size * 0.06 and d < size * 0.4)
        return b"\xff\xff\xff\xff" if ring else bytes([0x3F, 0x8F, 0x6B, 0xFF])
    return pixel


def tray_pixel(size):
    def pixel(x, y):
        c = (size - 1) / 2
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        on = size * 0.26 <= d <= size * 0.42 or (x > c and y > c and abs(x - y) <= size * 0.06 and d <= size * 0.5)
        return b"\x00\x00\x00\xff" if on else b"\x00\x00\x00\x00"
    return pixel


def padded_logo(target):
    base = png(128, 128, logo_pixel(128))
    # A text chunk costs 12 bytes besides its data; the data fills the rest.
    fill = target - len(base) - 12
    keyword = b"Comment\x00"
    if fill < len(keyword):
        sys.exit("the logo is larger than its size")
    return png(128, 128, logo_pixel(128), keyword + b"Q" * (fill - len(keyword)))


def main():
    root = pathlib.Path(sys.argv[1])
    root.mkdir(parents=True, exist_ok=True)
    for name, body in ICONS.items():
        (root / (name + ".svg")).write_text(LINE.format(width="1.7", body=body))
    for name, text in {**OTHERS, **ILLUSTRATIONS}.items():
        (root / name).write_text(text)
    (root / "quroclass.png").write_bytes(padded_logo(12345))
    tray = root.parent / "tray"
    tray.mkdir(exist_ok=True)
    (tray / "tray-18.png").write_bytes(png(18, 18, tray_pixel(18)))
    (tray / "tray-36.png").write_bytes(png(36, 36, tray_pixel(36)))


if __name__ == "__main__":
    main()
