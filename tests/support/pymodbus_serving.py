"""Serves a pymodbus register table over TCP on 127.0.0.1 for a test: prints the port once the
server listens and ends when standard input closes."""
import asyncio
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer


async def serve_holding_registers(block):
    # zero_mode: the address on the wire is the address in the table; single: any unit id.
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True), address=("127.0.0.1", 0))
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    serving.cancel()


def run(block):
    asyncio.run(serve_holding_registers(block))
