"""A pymodbus TCP server on 127.0.0.1 that plays the controller's identification registers and its
remote transfer register window.

Holding registers 0xFDE8..0xFFFF (zero_mode: the address on the wire is the address in the
table). The identification registers hold a fixed controller (model, family, code and the fifteen
device-information fields). The block data written at 0xFF96 goes to the image at the block index
last written to 0xFF94/0xFF95, not to the registers behind it; the stop command (2 at 0xFF97)
writes the image, cut to the announced size, to the file named by the first argument with
".program" or ".pages" appended for the file type at 0xFF90, and sets that image's result register
(0xFF99 or 0xFF98) to 1. 0xFF9D reads back what was written. Prints its port once it listens and
ends when its standard input closes.
"""
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pymodbus_serving import run  # noqa: E402

FIRST_REGISTER = 0xFDE8
MODEL, FAMILY = 0xFDE8, 0xFDF0
FILE_TYPE, SIZE_HIGH, SIZE_LOW, INDEX_LOW, INDEX_HIGH, BLOCK_DATA, COMMAND = (
    0xFF90, 0xFF91, 0xFF92, 0xFF94, 0xFF95, 0xFF96, 0xFF97)
REGISTERS_PER_BLOCK = 0xFF9D
STOP = 2
PAGES_TYPE = 4
IMAGES = {PAGES_TYPE: (".pages", 0xFF98), 2: (".program", 0xFF99)}

# Project 21 AC 4.9, firmware 600 3.1(77), hardware 90 2.5, serial 815, test passed, tool 3.0.1.8,
# vendor 5, identification code 0x0202.
IDENTIFICATION = {
    0xFF30: 21, 0xFF31: 4, 0xFF32: 9, 0xFF33: 600, 0xFF34: 3, 0xFF35: 1, 0xFF36: 55, 0xFF37: 5,
    0xFF38: 90, 0xFF39: 3, 0xFF3A: 0, 0xFF3B: 1, 0xFF3C: 8, 0xFF3D: 2, 0xFF41: 0x0202, 0xFF42: 815,
    0xFF43: 1, 0xFF44: 2, 0xFF45: 5, 0xFF47: 77,
}


def text_registers(text, count):
    data = text.encode("ascii").ljust(2 * count, b"\0")
    return [data[i] << 8 | data[i + 1] for i in range(0, 2 * count, 2)]


class RemoteWindow(ModbusSequentialDataBlock):
    def __init__(self, image_path):
        super().__init__(FIRST_REGISTER, [0] * (0x10000 - FIRST_REGISTER))
        self.image_path = image_path
        self.image = bytearray()
        super().setValues(MODEL, text_registers("PYM CPU", 8))
        super().setValues(FAMILY, text_registers("PYMFAM", 5))
        for address, value in IDENTIFICATION.items():
            super().setValues(address, [value])

    def word(self, address):
        return self.getValues(address, 1)[0]

    # Block data is a port, not n registers: it must not overwrite the window's other registers.
    def setValues(self, address, values):
        if address == BLOCK_DATA:
            self.store_block(values)
            return
        super().setValues(address, values)
        if address == COMMAND and values[0] == STOP:
            self.save()

    def store_block(self, values):
        index = self.word(INDEX_HIGH) << 16 | self.word(INDEX_LOW)
        offset = index * 2 * self.word(REGISTERS_PER_BLOCK)
        data = b"".join(value.to_bytes(2, "big") for value in values)
        if len(self.image) < offset + len(data):
            self.image.extend(b"\xff" * (offset + len(data) - len(self.image)))
        self.image[offset:offset + len(data)] = data

    def save(self):
        size = self.word(SIZE_HIGH) << 16 | self.word(SIZE_LOW)
        suffix, result = IMAGES[self.word(FILE_TYPE)]
        with open(self.image_path + suffix, "wb") as image:
            image.write(self.image[:size])
        self.image = bytearray()
        super().setValues(result, [1])


run(RemoteWindow(sys.argv[1]))
