#!/usr/bin/python3
"""HTTP peers on 127.0.0.1 for the request worker's tests and benchmark.

    http_fixture.py MODE [ARG ...]

Binds 127.0.0.1 at a port the system picks, prints the port on its own line,
then serves every connection in its own thread the way MODE says, until it is
killed. Every mode first reads the request up to its empty line (or the
client's close).

Modes:
  echo             answers "HTTP/1.0 200 OK", a blank line and the request it
                   read, in one send, then closes
  stream N GAP     the answer's head, then N numbered lines GAP ms apart, then
                   closes
  keepopen         one answer in one send, then keeps the connection open
                   until the client closes it
  silent           never answers; keeps the connection until the client closes
  hangup           closes without answering
  nul              one answer whose body holds a NUL byte, then closes
  flood BYTES [PAUSE [SHAPE]]
                   the answer's head, then BYTES body bytes in 1 MiB writes,
                   PAUSE ms (default 0) between writes, then closes; stops
                   early when the client goes away. SHAPE: "lines" (default,
                   log-like text lines), "noline" (text without a line break),
                   "lf" (bare line feeds), "chunked1" (a chunked answer of
                   1-byte chunks; BYTES counts the coded body)
"""

import socket
import sys
import threading
import time

HEAD = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
MIB = 1024 * 1024


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < MIB:
        piece = conn.recv(65536)
        if not piece:
            break
        data += piece
    return data


def wait_for_close(conn):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def log_block():
    """1 MiB of lines like a module's log file."""
    lines = []
    size = 0
    n = 0
    while size < MIB:
        line = b"%08d;2024-05-01 12:00:00;AI1=12.345;AI2=-0.500;DI=0101\r\n" % n
        lines.append(line)
        size += len(line)
        n += 1
    return b"".join(lines)[:MIB]


CHUNKED_HEAD = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"


def flood_block(shape):
    """1 MiB of body in the given shape, and the head that goes before it."""
    if shape == "lines":
        return HEAD, log_block()
    if shape == "noline":
        return HEAD, (b"0123456789abcdef" * (MIB // 16))
    if shape == "lf":
        return HEAD, b"\n" * MIB
    if shape == "chunked1":
        # "1" CR LF, one byte, CR LF: six coded bytes per byte of data.
        unit = b"".join(b"1\r\n%c\r\n" % (0x61 + i % 26) for i in range(26))
        return CHUNKED_HEAD, (unit * (MIB // len(unit) + 1))[: MIB - MIB % 6]
    raise ValueError(shape)


def serve(conn, mode, args):
    try:
        request = read_request(conn)
        if mode == "echo":
            conn.sendall(HEAD + request)
        elif mode == "stream":
            count, gap = int(args[0]), int(args[1]) / 1000.0
            conn.sendall(HEAD)
            for i in range(count):
                time.sleep(gap)
                conn.sendall(b"line %d\r\n" % i)
        elif mode == "keepopen":
            conn.sendall(HEAD + b"kept open")
            wait_for_close(conn)
        elif mode == "silent":
            wait_for_close(conn)
        elif mode == "hangup":
            pass
        elif mode == "nul":
            conn.sendall(HEAD + b"before\0after")
        elif mode == "flood":
            total = int(args[0])
            pause = int(args[1]) / 1000.0 if len(args) > 1 else 0.0
            head, block = flood_block(args[2] if len(args) > 2 else "lines")
            conn.sendall(head)
            while total > 0:
                piece = block[:total]
                conn.sendall(piece)
                total -= len(piece)
                if pause:
                    time.sleep(pause)
    except OSError:
        pass  # the client went away; nothing to report
    finally:
        conn.close()


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode, args), daemon=True).start()


if __name__ == "__main__":
    main()
