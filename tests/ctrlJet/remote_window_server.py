"""A pymodbus TCP server on 127.0.0.1 that plays the controller's remote transfer register window.

Holding registers 0xFF90..0xFFFF (zero_mode: the address on the wire is the address in the
table). The block data written at 0xFF96 goes to the image at the block index last written to
0xFF94/0xFF95, not to the registers behind it; the stop command (2 at 0xFF97) writes the image, cut to the announced size, to the
file named by the first argument. 0xFF9D reads back what was written. Prints its port once it
listens and ends when its standard input closes.
"""
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pymodbus_serving import run  # noqa: E402

FIRST_REGISTER = 0xFF90
SIZE_HIGH, SIZE_LOW, INDEX_LOW, INDEX_HIGH, BLOCK_DATA, COMMAND = 0xFF91, 0xFF92, 0xFF94, 0xFF95, 0xFF96, 0xFF97
REGISTERS_PER_BLOCK = 0xFF9D
STOP = 2


class RemoteWindow(ModbusSequentialDataBlock):
    def __init__(self, image_path):
        super().__init__(FIRST_REGISTER, [0] * (0x10000 - FIRST_REGISTER))
        self.image_path = image_path
        self.image = bytearray()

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
        with open(self.image_path, "wb") as image:
            image.write(self.image[:size])


run(RemoteWindow(sys.argv[1]))
