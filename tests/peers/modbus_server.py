#!/usr/bin/python3
"""A Modbus TCP server on 127.0.0.1 for the window's Modbus tests.

    modbus_server.py [PORT]

Binds 127.0.0.1 at PORT, or at a port the system picks when PORT is missing
or 0, prints the port on its own line once it listens, and serves until it is
killed. Run it with /usr/bin/python3: it needs Debian's python3-pymodbus 3.0.

Every unit identifier reaches the same data. Addresses are the request's
register numbers as sent (no +1 offset):

  holding registers 1000-1015 (nothing below or above)
    1000-1001  FFFF FFFE    int32 -2
    1002-1003  41BC 0000    float32 23.5
    1004-1007  "Kelvara" and a NUL, two characters a register
    1008-1015  0, free to write
  coils 0-31, all off at start, writable
  discrete inputs and input registers: 0-15, all 0
"""

import asyncio
import logging
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import ModbusTcpServer

HOLDING_START = 1000
HOLDING = [0xFFFF, 0xFFFE, 0x41BC, 0x0000, 0x4B65, 0x6C76, 0x6172, 0x6100] + [0] * 8


async def serve(port):
    store = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [False] * 16),
        co=ModbusSequentialDataBlock(0, [False] * 32),
        ir=ModbusSequentialDataBlock(0, [0] * 16),
        hr=ModbusSequentialDataBlock(HOLDING_START, list(HOLDING)),
        zero_mode=True,
    )
    server = ModbusTcpServer(
        ModbusServerContext(slaves=store, single=True),
        address=("127.0.0.1", port),
        allow_reuse_address=True,
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await task


def main():
    # The tests read the port from stdout; pymodbus's own notes go nowhere.
    logging.disable(logging.CRITICAL)
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    asyncio.run(serve(port))


if __name__ == "__main__":
    main()
