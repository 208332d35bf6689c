#!/usr/bin/env python3
"""Writes the program's own sound, icon, banner and busy animation into resources/."""
import math, os, struct, wave, zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.dirname(here)


def write_tone(path):
    rate, seconds = 22050, 0.6
    frames = bytearray()
    n = int(rate * seconds)
    for i in range(n):
        t = i / rate
        freq = 880.0 if t < 0.3 else 1318.5
        env = min(1.0, i / 400.0) * min(1.0, (n - i) / 2000.0)
        v = int(12000 * env * math.sin(2 * math.pi * freq * t))
        frames += struct.pack('<h', v)
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def write_png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def icon_pixel(x, y):
    size = 32
    cx, cy = x - 15.5, y - 15.5
    if max(abs(cx), abs(cy)) > 15:
        return (0, 0, 0, 0)
    # a white "V" on blue
    u = (x - 6) / 20.0
    if 0 <= u <= 1 and 7 <= y <= 25:
        left = 6 + (y - 7) * 10 / 18.0
        right = 26 - (y - 7) * 10 / 18.0
        if abs(x - left) < 2.2 or abs(x - right) < 2.2:
            return (255, 255, 255, 255)
    return (24, 96, 200, 255)


def banner_pixel(x, y):
    t = x / 799.0
    return (int(20 + 30 * t), int(80 + 60 * t), int(170 + 60 * t), 255)


def lzw(indices, min_code):
    clear, end = 1 << min_code, (1 << min_code) + 1
    width = min_code + 1
    table = {bytes([i]): i for i in range(clear)}
    nxt = end + 1
    bits, nbits, data = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xff)
            bits >>= 8
            nbits -= 8

    emit(clear)
    w = b''
    for p in indices:
        wc = w + bytes([p])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            nxt, width = end + 1, min_code + 1
        w = bytes([p])
    if w:
        emit(table[w])
    emit(end)
    if nbits:
        data.append(bits & 0xff)
    return bytes(data)


def write_busy_gif(path):
    size, frames = 16, 8
    palette = [(255, 255, 255), (24, 96, 200), (150, 185, 235), (220, 230, 245)]
    gif = bytearray(b'GIF89a' + struct.pack('<HHBBB', size, size, 0x81, 0, 0))
    for c in palette:
        gif += bytes(c)
    gif += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for f in range(frames):
        pix = []
        for y in range(size):
            for x in range(size):
                dx, dy = x - 7.5, y - 7.5
                r = math.hypot(dx, dy)
                if 4 <= r <= 7.5:
                    a = (math.degrees(math.atan2(dy, dx)) + 360) % 360
                    seg = int(a // 45)
                    lag = (f - seg) % frames
                    pix.append(1 if lag == 0 else 2 if lag < 3 else 3)
                else:
                    pix.append(0)
        gif += b'\x21\xf9\x04\x04' + struct.pack('<H', 10) + b'\x00\x00'
        gif += b'\x2c' + struct.pack('<HHHHB', 0, 0, size, size, 0)
        body = lzw(pix, 2)
        gif += b'\x02'
        for i in range(0, len(body), 255):
            part = body[i:i + 255]
            gif += bytes([len(part)]) + part
        gif += b'\x00'
    gif += b'\x3b'
    with open(path, 'wb') as fh:
        fh.write(gif)


write_tone(os.path.join(out, 'NewOrderTip.wav'))
write_png(os.path.join(out, 'images', 'VynShareTool.png'), 32, 32, icon_pixel)
write_png(os.path.join(out, 'images', 'banner.png'), 800, 50, banner_pixel)
write_busy_gif(os.path.join(out, 'images', 'autopublish.gif'))
