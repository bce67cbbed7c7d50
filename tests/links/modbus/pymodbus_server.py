"""A pymodbus TCP server on 127.0.0.1 for the Modbus master's tests.

Holding registers 0xF000..0xFFFF (zero_mode: the address on the wire is the address in the
table) take the values given as "address=value" arguments. Prints its port once it listens and
ends when its standard input closes.
"""
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pymodbus_serving import run  # noqa: E402

FIRST_REGISTER = 0xF000


def table():
    values = [0] * 0x1000
    for argument in sys.argv[1:]:
        address, value = argument.split("=")
        values[int(address, 0) - FIRST_REGISTER] = int(value, 0)
    return ModbusSequentialDataBlock(FIRST_REGISTER, values)


run(table())
