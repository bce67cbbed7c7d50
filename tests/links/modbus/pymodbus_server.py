"""A pymodbus TCP server on 127.0.0.1 for the Modbus master's tests.

Holding registers 0xF000..0xFFFF (zero_mode: the address on the wire is the address in the
table) take the values given as "address=value" arguments. Prints its port once it listens and
ends when its standard input closes.
"""
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

FIRST_REGISTER = 0xF000


async def main():
    values = [0] * 0x1000
    for argument in sys.argv[1:]:
        address, value = argument.split("=")
        values[int(address, 0) - FIRST_REGISTER] = int(value, 0)
    slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(FIRST_REGISTER, values), zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True), address=("127.0.0.1", 0))
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    serving.cancel()


asyncio.run(main())
