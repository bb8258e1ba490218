#!/usr/bin/env python3
# make_image_seeds.py OUT: small pictures for the decoder targets, one folder
# per format under OUT (bmp, pcx, tga, gif, jpeg). The hand-made files below
# are always written; with python3-pil present, files that Pillow writes are
# added. Every picture is a few dozen pixels, so the fuzzer mutates headers and
# data rather than wading through pixels.
import io
import os
import struct
import sys

OUT = sys.argv[1]


def put(fmt, name, data):
    os.makedirs(os.path.join(OUT, fmt), exist_ok=True)
    with open(os.path.join(OUT, fmt, name), "wb") as f:
        f.write(data)


# --- BMP ---------------------------------------------------------------------


def bmp(width, height, bits, compression, palette, data, colours_used=0):
    offset = 54 + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835,
                       colours_used, 0)
    return head + info + palette + data


def palette(entries):
    return b"".join(bytes([10 * i % 256, 20 + i, 200 - i, 0]) for i in range(entries))


def rows(width, height, bytes_per_pixel, fill):
    stride = (width * bytes_per_pixel + 3) // 4 * 4
    out = b""
    for y in range(height):
        row = bytes(fill(x, y) % 256 for x in range(width * bytes_per_pixel))
        out += row + bytes(stride - len(row))
    return out


put("bmp", "rgb24.bmp", bmp(5, 3, 24, 0, b"", rows(5, 3, 3, lambda x, y: 17 * x + 40 * y)))
put("bmp", "rgb32.bmp", bmp(3, 2, 32, 0, b"", rows(3, 2, 4, lambda x, y: 9 * x + y)))
put("bmp", "pal8.bmp", bmp(6, 3, 8, 0, palette(8), rows(6, 3, 1, lambda x, y: (x + y) % 8), 8))
put("bmp", "pal4.bmp", bmp(4, 2, 4, 0, palette(16), bytes([0x01, 0x23, 0, 0, 0x45, 0x67, 0, 0])))
put("bmp", "pal1.bmp", bmp(9, 2, 1, 0, palette(2), bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0])))
# RLE8: a run, a literal (padded), an end of line, a delta, an end of bitmap.
rle = bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 5, 0, 0, 2, 1, 2, 0, 0, 2, 1, 1, 4, 7, 0, 1])
put("bmp", "rle8.bmp", bmp(8, 4, 8, 1, palette(8), rle, 8))

# --- TGA ---------------------------------------------------------------------


def tga(kind, width, height, depth, descriptor, data, ident=b""):
    head = struct.pack("<BBBHHBHHHHBB", len(ident), 0, kind, 0, 0, 0, 0, 0, width, height, depth, descriptor)
    return head + ident + data


put("tga", "plain24.tga", tga(2, 3, 2, 24, 0x00, bytes(range(18))))
put("tga", "plain32_top.tga", tga(2, 2, 2, 32, 0x28, bytes(range(40, 56)), b"id"))
put("tga", "plain16_right.tga", tga(2, 2, 2, 16, 0x10, bytes([0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C])))
# Run-length packets: a run of 3, raw 2, run of 1, crossing rows.
put("tga", "rle24.tga", tga(10, 3, 2, 24, 0x20, bytes([0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x80, 10, 11, 12])))
put("tga", "rle32.tga", tga(10, 2, 2, 32, 0x08, bytes([0x83, 1, 2, 3, 4])))

# --- PCX ---------------------------------------------------------------------


def pcx(width, height, bytes_per_line, data):
    head = struct.pack("<BBBBHHHHHH", 0x0A, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72)
    head += bytes(48) + bytes([0, 1]) + struct.pack("<HH", bytes_per_line, 1)
    head += bytes(128 - len(head))
    pal = b"".join(bytes([3 * i % 256, i, 255 - i]) for i in range(256))
    return head + data + b"\x0c" + pal


put("pcx", "runs.pcx", pcx(5, 3, 6, bytes([0xC3, 7, 1, 2, 0, 0xC6, 9, 0xC2, 5, 0xC4, 3])))
put("pcx", "literals.pcx", pcx(2, 2, 2, bytes([1, 2, 3, 4])))

# --- GIF ---------------------------------------------------------------------


def lzw_uncompressed(m, indices):
    # Codes stay m + 1 bits wide: a clear code after every two literals keeps
    # the table from growing past the width.
    clear, end = 1 << m, (1 << m) + 1
    codes = []
    for i, index in enumerate(indices):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, count, packed = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += m + 1
        while count >= 8:
            packed.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        packed.append(bits & 0xFF)
    out = bytearray([m])
    for i in range(0, len(packed), 255):
        chunk = packed[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def gif_image(width, height, indices, packed=0, local=b"", m=2):
    return b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, packed) + local + lzw_uncompressed(m, indices)


screen = b"GIF89a" + struct.pack("<HHBBB", 4, 3, 0x81, 1, 0) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
control = b"\x21\xf9\x04\x05\x0a\x00\x02\x00"
comment = b"\x21\xfe\x03abc\x00"
put("gif", "one.gif", screen + gif_image(4, 3, [0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2]) + b"\x3b")
put("gif", "frames.gif", screen + control + comment + gif_image(2, 2, [1, 2, 3, 0]) +
    gif_image(3, 1, [2, 2, 1], 0x80, bytes([9, 9, 9, 8, 8, 8])) + b"\x3b")
put("gif", "interlaced.gif", b"GIF87a" + struct.pack("<HHBBB", 2, 5, 0x00, 0, 0) +
    gif_image(2, 5, [1, 0, 2, 3, 0, 1, 3, 2, 1, 1], 0x40) + b"\x3b")

# --- JPEG: greyscale 16 x 8, every quantizer 1, flat blocks ----------------------------------


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


quant = b"\x00" + bytes([1] * 64)
frame = bytes([8, 0, 8, 0, 16, 1, 1, 0x11, 0])
dc = bytes([0x00, 1] + [0] * 15 + [0x00])
ac = bytes([0x10, 0, 2] + [0] * 14 + [0x00, 0xF1])
scan = bytes([1, 1, 0x00, 0, 63, 0])
grey = (b"\xff\xd8" + segment(0xDB, quant) + segment(0xC0, frame) + segment(0xC4, dc) + segment(0xC4, ac) +
        segment(0xDA, scan))
put("jpeg", "grey.jpg", grey + b"\x00\xff\xd9")
put("jpeg", "restart.jpg", b"\xff\xd8" + segment(0xDD, b"\x00\x01") + grey[2:] + b"\x00\xff\xd0\x68\x03\xff\xd9")
# Three components, 2 x 2 luma sampling: one 16 x 16 unit of six flat blocks.
colour_frame = bytes([8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0])
colour_scan = bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0])
put("jpeg", "colour.jpg", b"\xff\xd8" + segment(0xDB, quant) + segment(0xC0, colour_frame) + segment(0xC4, dc) +
    segment(0xC4, ac) + segment(0xDA, colour_scan) + b"\x00\x00\x00\xff\xd9")

# --- Pillow's files ------------------------------------------------------------------------------

try:
    from PIL import Image
except ImportError:
    sys.exit(0)

picture = Image.new("RGB", (7, 5))
picture.putdata([(30 * x % 256, 50 * y % 256, (x * y * 13) % 256) for y in range(5) for x in range(7)])


def pillow(fmt, name, image, **options):
    buffer = io.BytesIO()
    image.save(buffer, **options)
    put(fmt, name, buffer.getvalue())


pillow("bmp", "pil_rgb.bmp", picture, format="BMP")
pillow("bmp", "pil_rgba.bmp", picture.convert("RGBA"), format="BMP")
pillow("bmp", "pil_p.bmp", picture.convert("P", palette=Image.ADAPTIVE, colors=16), format="BMP")
pillow("bmp", "pil_1.bmp", picture.convert("1"), format="BMP")
pillow("pcx", "pil_p.pcx", picture.convert("P", palette=Image.ADAPTIVE, colors=16), format="PCX")
pillow("tga", "pil_rgb.tga", picture, format="TGA")
pillow("tga", "pil_rle.tga", picture.convert("RGBA"), format="TGA", compression="tga_rle")
pillow("tga", "pil_rle_top.tga", picture, format="TGA", compression="tga_rle", orientation=1)
pillow("gif", "pil.gif", picture.convert("P", palette=Image.ADAPTIVE, colors=8), format="GIF")
frames = [picture.convert("P", palette=Image.ADAPTIVE, colors=4), picture.rotate(180).convert("P")]
buffer = io.BytesIO()
frames[0].save(buffer, format="GIF", save_all=True, append_images=frames[1:], duration=[30, 70], disposal=2,
               transparency=1, loop=0)
put("gif", "pil_frames.gif", buffer.getvalue())
pillow("jpeg", "pil_444.jpg", picture, format="JPEG", quality=85, subsampling=0)
pillow("jpeg", "pil_422.jpg", picture, format="JPEG", quality=60, subsampling=1)
pillow("jpeg", "pil_420.jpg", picture, format="JPEG", quality=40, subsampling=2)
pillow("jpeg", "pil_grey.jpg", picture.convert("L"), format="JPEG", quality=75)
pillow("jpeg", "pil_progressive.jpg", picture, format="JPEG", progressive=True)
