#!/usr/bin/env python3
"""Writes the sample kernels, program images, page images, web site and product pictures that
the shipped catalogue (data/Config/hwconfig.xml) points at. Run once from the repository root;
the outputs are committed. Every byte is deterministic, so a re-run changes nothing."""
import struct
import zlib
from pathlib import Path

DATA = Path("data")


def noise(seed, length):
    """A fixed byte pattern (32-bit LCG): stands for code without being compressible."""
    out = bytearray()
    state = seed
    for _ in range(length):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(state >> 24)
    return bytes(out)


def write(path, data):
    path = DATA / path
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def kernel(tag, seed, length):
    return tag.encode() + noise(seed, length - len(tag))


def flash_program(tag, seed, length, blank_runs):
    """A program for the boot-ROM modes; the 0xFF runs are what a partial download skips."""
    data = bytearray(tag.encode() + noise(seed, length - len(tag)))
    for start, size in blank_runs:
        data[start:start + size] = b"\xff" * size
    return bytes(data)


def terminal_program(tag, seed, length, id_section, password=None):
    """A program image for the terminal modes: an identification section at id_section holding
    the product tag, and, for a protected product, the program password (little-endian int32 at
    +104) and its enable byte (+116)."""
    data = bytearray(noise(seed, length))
    ident = tag.encode().ljust(32, b"\0")
    data[id_section:id_section + 32] = ident
    if password is not None:
        data[id_section + 104:id_section + 108] = struct.pack("<i", password)
        data[id_section + 116] = 1
    return bytes(data)


def pages_image(tag, seed, length):
    """A pages image: its last four bytes are the CRC-32 of the bytes before them,
    little-endian, which is what the controller reports for the pages it holds."""
    body = tag.encode() + noise(seed, length - 4 - len(tag))
    return body + struct.pack("<I", zlib.crc32(body))


def png(width, height, colour, accent):
    """A flat picture with a band across it, as an 8-bit RGB PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            band = height // 3 <= y < 2 * height // 3 and x % 16 < 12
            rows.extend(accent if band else colour)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    write("Kernels/vx16_kernel.bin", kernel("VX16-KERNEL", 16, 700))
    write("Kernels/vx32_kernel.bin", kernel("VX32-KERNEL", 32, 300))

    write("Products/Orvo210/V1.0.0/orvo210_app.bin",
          flash_program("ORVO-210 V1.0.0", 210, 3000, [(1024, 256)]))
    write("Products/Orvo210/V1.1.0/orvo210_app.bin",
          flash_program("ORVO-210 V1.1.0", 211, 3200, [(1280, 512)]))
    write("Products/Orvo200/V0.9.0/orvo200_app.bin",
          flash_program("ORVO-200 V0.9.0", 200, 2048, []))
    write("Products/Orvo320/V3.0.0/orvo320_app.bin",
          flash_program("ORVO-320 V3.0.0", 320, 6144, [(2048, 512)]))

    write("Products/Tessa5E/V2.3.0/tessa5e_app.tvxb",
          terminal_program("TESSA-5E V2.3.0", 523, 4096, 0x200, password=1234))
    write("Products/Tessa5E/V2.3.0/tessa5e_app.tvxe", pages_image("PAGES 5E 2.3", 5230, 3000))
    write("Products/Tessa5E/V2.4.0/tessa5e_app.tvxb",
          terminal_program("TESSA-5E V2.4.0", 524, 4608, 0x200, password=1234))
    write("Products/Tessa5E/V2.4.0/tessa5e_app.tvxe", pages_image("PAGES 5E 2.4", 5240, 3100))
    write("Products/Tessa5E/WebSite/index.htm",
          b"<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>\r\n"
          b"<body><h1>Tessa 5E</h1><p>Plant overview</p></body></html>\r\n")
    write("Products/Tessa5E/WebSite/style.css", b"body { font-family: sans-serif; }\r\n")

    write("Products/Tessa3/tessa3_app.tvxb", terminal_program("TESSA-3 V1.2.0", 31, 2500, 388))
    write("Products/Tessa3/tessa3_app.tvxe", pages_image("PAGES 3 1.2", 310, 1200))

    write("Products/Lumen8/V1.0.0/lumen8_fw.shr", kernel("LUMEN-8 IMAGE V1.0.0", 8, 5000))

    write("Images/Jpg/orvo210.png", png(200, 100, (40, 70, 120), (230, 230, 230)))
    write("Images/Jpg/orvo320.png", png(120, 80, (30, 110, 60), (240, 220, 90)))
    write("Images/Jpg/tessa5e.png", png(135, 90, (120, 40, 40), (250, 250, 250)))
    write("Images/Jpg/lumen8.png", png(90, 60, (60, 60, 60), (250, 160, 30)))


if __name__ == "__main__":
    main()
