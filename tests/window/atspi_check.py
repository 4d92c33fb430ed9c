#!/usr/bin/python3
"""The program as a screen reader sees it, through the real accessibility bus.

Starts a private session bus, the accessibility bus launcher and registry, a
virtual X server and the program, all in a network namespace of its own (so
the program's receivers do not take the machine's ports 1080 and 162). Then,
as a screen reader would, it runs one check:

  about      finds the About item on the bus and calls its action: the call
             must be answered while the box is open, the box must show the
             version, and its OK closes it.
  last-data  pushes requests to the program's push receiver and follows
             "Last data" by the text-changed events the bus brings, as a
             screen reader keeps its copy of a text: the copy must always
             match the memo's text, and the program must live on.

Each check ends the program by File > Exit. Everything started here is
stopped by process id.

    atspi_check.py CHECK LSAN_SUPPRESSIONS PROGRAM [ARGS...]

PROGRAM may be an emulator's command line ending in the program. The
program's leak check, under AddressSanitizer, reads LSAN_SUPPRESSIONS.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

INNER = "ATSPI_ABOUT_CHECK_INNER"
PR_SET_CHILD_SUBREAPER = 36
# Ceilings for what must come, not waits: a loaded machine may take long.
APPEAR_CEILING_S = 60.0
# The action call's answer; the box it opens stays open far longer.
ACTION_CEILING_MS = 10000

TITLE = "Discovery for Kelvara modules"
VERSION_TEXT = re.compile(
    re.escape("MIVOLT - Finds Kelvara I/O modules on the network and helps debug them\r\n"
              "Version: 0.9.14.66, Compiled: ") +
    r"20\d\d-[01]\d-[0-3]\d at [0-2]\d:[0-5]\d:[0-5]\d" +
    re.escape("\r\nCopyright (C) 2026 Kelvara\r\nKelvara\n\nQt 6."))


class Failure(Exception):
    pass


def enter_own_network():
    """Runs this script again in a network namespace with only loopback up."""
    if os.environ.get(INNER):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, **{INNER: "1"})
    unshare = ["unshare", "--net", "--"] if os.geteuid() == 0 else ["unshare", "--net", "--map-root-user", "--"]
    os.execvpe(unshare[0], unshare + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)


class Started:
    """The processes this script started, stopped by their ids in reverse.

    This script is their subreaper, so a process one of them started and
    left behind (the launcher's own bus daemon) comes back here to be
    stopped and reaped too, by its id."""

    def __init__(self, log):
        self.processes = []
        self.log = log
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")

    def start(self, name, argv, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append((name, process))
        return process

    def stop_all(self):
        for name, process in reversed(self.processes):
            stop(name, process.pid, process.poll() is None, lambda timeout: process.wait(timeout=timeout))
        for pid in left_behind():
            stop(f"pid {pid}", pid, True, lambda timeout, pid=pid: wait_pid(pid, timeout))


def stop(name, pid, running, wait):
    if running:
        os.kill(pid, signal.SIGTERM)
    try:
        wait(30)
    except subprocess.TimeoutExpired:
        print(f"{name} (pid {pid}) did not end on SIGTERM; killed", file=sys.stderr)
        os.kill(pid, signal.SIGKILL)
        wait(None)


def left_behind():
    """The children of this script that it did not start itself."""
    me = str(os.getpid())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[1] == me:
            found.append(int(entry))
    return found


def wait_pid(pid, timeout):
    deadline = None if timeout is None else time.monotonic() + timeout
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if deadline is not None and time.monotonic() > deadline:
            raise subprocess.TimeoutExpired(str(pid), timeout)
        time.sleep(0.05)


def read_line(stream, ceiling_s, what):
    """One line from a child's pipe, or a failure once the ceiling passes."""
    deadline = time.monotonic() + ceiling_s
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise Failure(f"{what}: nothing within {ceiling_s:.0f} s")
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            raise Failure(f"{what}: ended before it said anything")
        data += chunk
    return data.decode().strip()


def session_bus_config(work):
    """A session bus that starts no service of its own: a name asked for
    before its owner is up would otherwise start a copy nobody stops."""
    path = os.path.join(work, "session.conf")
    with open(path, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={work}/session_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    return path


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    check = CHECKS[sys.argv[1]]
    suppressions = os.path.abspath(sys.argv[2])
    command = sys.argv[3:]
    enter_own_network()

    work = tempfile.mkdtemp(prefix="atspi-check-")
    os.chmod(work, 0o700)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    for name in ("AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # Settings from memory, not from a settings service on the bus; what the
    # toolkit may keep in a user's configuration folder stays in the check's.
    env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"), GSETTINGS_BACKEND="memory",
               GIO_USE_VFS="local")
    program_log = os.path.join(work, "program.log")
    helpers_log = open(os.path.join(work, "helpers.log"), "wb")
    started = Started(helpers_log)
    failed = True
    try:
        bus = started.start(
            "dbus-daemon",
            ["dbus-daemon", "--config-file=" + session_bus_config(work), "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, env=env)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, APPEAR_CEILING_S, "the session bus")

        # The accessibility bus is found through the session bus, as a
        # desktop session's programs find it. Started with no X display, the
        # launcher leaves no address on the display's root window: Qt would
        # connect through that one before it listens for the connection.
        launcher = started.start("at-spi-bus-launcher",
                                 ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                                 env=env)
        a11y_address = wait_for_a11y_bus(env, launcher)
        registry = started.start("at-spi2-registryd", ["/usr/libexec/at-spi2-registryd"],
                                 env=dict(env, AT_SPI_BUS_ADDRESS=a11y_address))
        wait_for_name(env, a11y_address, "org.a11y.atspi.Registry", registry)

        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise Failure("Xvfb (Debian package xvfb) is not installed")
        read_end, write_end = os.pipe()
        started.start("Xvfb", [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                      pass_fds=[write_end], env=env)
        os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as display:
            env["DISPLAY"] = ":" + read_line(display, APPEAR_CEILING_S, "Xvfb")

        program_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        lsan = program_env.get("LSAN_OPTIONS", "")
        program_env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + "suppressions=" + suppressions
        with open(program_log, "wb") as log:
            app = started.start("program", command + ["-platform", "xcb"], stdout=log, stderr=subprocess.STDOUT,
                                env=program_env)

        os.environ.update({k: env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR",
                                                "GSETTINGS_BACKEND", "GIO_USE_VFS")})
        os.environ["AT_SPI_BUS_ADDRESS"] = a11y_address
        reader = ScreenReader(app)
        check(reader)
        # The program ends as a user ends it, so that a leak check runs.
        reader.call_action(reader.poll('the menu item "File" > "Exit"', lambda: reader.menu_item("File", "Exit")),
                           '"Exit"')
        try:
            status = app.wait(timeout=APPEAR_CEILING_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {APPEAR_CEILING_S:.0f} s of Exit")
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        failed = False
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        started.stop_all()
        helpers_log.close()
        shown = [("The program's output", program_log)]
        if failed:
            shown.append(("The buses' and the X server's output", helpers_log.name))
        for title, path in shown:
            if os.path.exists(path):
                with open(path, "rb") as log:
                    text = log.read().decode(errors="replace")
                if text.strip():
                    print(f"{title}:\n{text}", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


def dbus_call(env, address, destination, path, interface, method, signature_args=()):
    """One method call with dbus-send; its reply's text, or None on an error."""
    result = subprocess.run(["dbus-send", "--bus=" + address, "--print-reply=literal", "--reply-timeout=10000",
                             "--dest=" + destination, path, interface + "." + method, *signature_args],
                            env=env, capture_output=True, text=True, timeout=60)
    return result.stdout.strip() if result.returncode == 0 else None


def poll(what, probe, alive=None, ceiling_s=APPEAR_CEILING_S):
    """Probe's first true value, asked again until the ceiling passes."""
    deadline = time.monotonic() + ceiling_s
    while True:
        value = probe()
        if value:
            return value
        if alive is not None and alive.poll() is not None:
            raise Failure(f"{what}: the process ended with status {alive.returncode}")
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {ceiling_s:.0f} s")
        time.sleep(0.1)


def wait_for_a11y_bus(env, launcher):
    address = env["DBUS_SESSION_BUS_ADDRESS"]
    return poll("the accessibility bus's address",
                lambda: dbus_call(env, address, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                launcher)


def wait_for_name(env, address, name, owner):
    poll(f"{name} on the bus",
         lambda: dbus_call(env, address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", ["string:" + name]) == "boolean true", owner)


# --- the screen reader's side ---------------------------------------------

class ScreenReader:
    """What a screen reader does on the bus, for the program App."""

    def __init__(self, app):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi, self.GLib = Atspi, GLib
        self.app = app
        Atspi.init()
        # Generous answers while the tree is looked at; action calls get
        # their own ceiling.
        Atspi.set_timeout(APPEAR_CEILING_S * 1000, APPEAR_CEILING_S * 1000)
        self.context = GLib.MainContext.default()
        self.desktop = Atspi.get_desktop(0)
        self.application = self.poll("the program on the accessibility bus", self.our_application)

    def pump(self):
        """Lets the bus's news in: new windows, applications and events."""
        while self.context.iteration(False):
            pass

    def poll(self, what, probe, ceiling_s=APPEAR_CEILING_S):
        """Probe's first true value, asked afresh while the program lives."""
        def run():
            self.pump()
            try:
                return probe()
            except self.GLib.Error:
                return None
        return poll(what, run, self.app, ceiling_s)

    def children(self, node):
        node.clear_cache()
        return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c is not None]

    def find(self, node, test, depth=0):
        if test(node):
            return node
        if depth > 12:
            return None
        for child in self.children(node):
            found = self.find(child, test, depth + 1)
            if found is not None:
                return found
        return None

    def our_application(self):
        for child in self.children(self.desktop):
            if child.get_process_id() == self.app.pid:
                return child
        return None

    def menu_item(self, *path):
        """The menu bar's item at Path, through the menus between."""
        Role = self.Atspi.Role
        frames = [c for c in self.children(self.application) if c.get_role() == Role.FRAME]
        node = next((c for f in frames for c in self.children(f) if c.get_role() == Role.MENU_BAR), None)
        for name in path:
            if node is None:
                return None
            if node.get_role() == Role.MENU_ITEM:
                node = next((c for c in self.children(node) if c.get_role() == Role.POPUP_MENU), None)
                if node is None:
                    return None
            node = next((c for c in self.children(node)
                         if c.get_role() == Role.MENU_ITEM and c.get_name() == name), None)
        return node

    def call_action(self, node, what):
        """The node's first action, called as a screen reader calls it: it
        waits for the answer, up to the action ceiling. The seconds it took."""
        if node.get_n_actions() < 1:
            raise Failure(f"{what} offers no action")
        self.Atspi.set_timeout(ACTION_CEILING_MS, ACTION_CEILING_MS)
        began = time.monotonic()
        try:
            node.do_action(0)
        except self.GLib.Error as error:
            raise Failure(f"the action call on {what} got no answer within "
                          f"{ACTION_CEILING_MS / 1000:.0f} s ({error.message})")
        finally:
            self.Atspi.set_timeout(APPEAR_CEILING_S * 1000, APPEAR_CEILING_S * 1000)
        return time.monotonic() - began


def check_about(reader):
    Role = reader.Atspi.Role

    def ok_button(window):
        return next((c for c in reader.children(window)
                     if c.get_role() == Role.PUSH_BUTTON and c.get_name() == "OK"), None) or \
            reader.find(window, lambda n: n.get_role() == Role.PUSH_BUTTON and n.get_name() == "OK")

    def box():
        for window in reader.children(reader.application):
            if window.get_role() in (Role.DIALOG, Role.ALERT) and ok_button(window) is not None:
                return window
        return None

    item = reader.poll('the menu item "About"', lambda: reader.menu_item("About"))
    reader.pump()
    if box() is not None:
        raise Failure("a box is open before the item's action was called")

    # The box runs until it is closed; the call that opened it must not.
    answered_s = reader.call_action(item, '"About"')
    about = reader.poll("the About box on the bus after the action call returned", box)
    if about.get_name() != TITLE:
        raise Failure(f"the box's title is {about.get_name()!r}, not {TITLE!r}")

    def shown_text():
        label = reader.find(about, lambda n: n.get_role() == Role.LABEL and "Version:" in (n.get_name() or ""))
        return label.get_name() if label is not None else None

    text = reader.poll("the version text in the box", shown_text)
    if not VERSION_TEXT.match(text):
        raise Failure(f"the box shows {text!r}")

    reader.call_action(ok_button(about), "the box's OK")
    reader.poll("the box gone after OK", lambda: box() is None)
    print(f'"About" answered its action call in {answered_s:.2f} s; the box showed the version and closed on OK.')


PUSH_PORT = 1080


def push(reader, path, body):
    """One request to the push receiver, as a module sends it; its answer read
    to the end. What "Last data" then shows: the request, CR LF as LF."""
    request = f"POST {path} HTTP/1.1\r\nContent-Length: {len(body.encode())}\r\n\r\n{body}"

    def connect():
        try:
            return socket.create_connection(("127.0.0.1", PUSH_PORT), timeout=APPEAR_CEILING_S)
        except ConnectionRefusedError:
            return None  # the receiver is not listening yet
    with reader.poll(f"a connection to the push receiver on port {PUSH_PORT}", connect) as connection:
        connection.sendall(request.encode())
        while connection.recv(4096):
            pass
    return request.replace("\r\n", "\n")


def check_last_data(reader):
    Atspi = reader.Atspi
    events = []  # (source, kind, offset, length, text) of every text change on the bus
    listener = Atspi.EventListener.new(
        lambda e: events.append((e.source, e.type, e.detail1, e.detail2, e.any_data)))
    listener.register("object:text-changed")

    def text_of(node):
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))

    def memo_showing(shown):
        return reader.find(reader.application,
                           lambda n: n.get_role() == Atspi.Role.TEXT and text_of(n) == shown)

    # The memo, found by what the first push shows; then pushes until the
    # program sends the memo's changes (it learns of the listener on its own
    # time), so that the copy below starts from a text the bus has told.
    shown = push(reader, "/first", "first")
    memo = reader.poll('"Last data" showing the first push', lambda: memo_showing(shown))
    deadline = time.monotonic() + APPEAR_CEILING_S
    for n in range(1, 1000000):
        shown = push(reader, f"/sync{n}", f"sync {n}")
        try:
            reader.poll(f"a change of \"Last data\" on the bus for push {n}",
                        lambda: any(e[0] == memo and e[1].endswith(":insert") and e[4] == shown for e in events),
                        ceiling_s=1)
            break
        except Failure:
            if reader.app.poll() is not None or time.monotonic() > deadline:
                raise

    reader.poll("the memo's text after the last sync push", lambda: text_of(memo) == shown)
    copy = shown
    del events[:]
    for n, (path, body) in enumerate([("/a", "first\u2028part"), ("/b", "second"), ("/c", "")]):
        shown = push(reader, path, body).replace("\u2028", " ")

        def followed():
            nonlocal copy
            while events:
                source, kind, offset, length, text = events.pop(0)
                if source != memo:
                    continue
                if kind.endswith(":delete"):
                    copy = copy[:offset] + copy[offset + length:]
                elif kind.endswith(":insert"):
                    if len(text) != length:
                        raise Failure(f"an insert of {length} characters brought {len(text)}")
                    copy = copy[:offset] + text + copy[offset:]
            return copy == shown and text_of(memo) == shown

        try:
            reader.poll(f"the copy of \"Last data\" following push {path}", followed)
        except Failure as failure:
            raise Failure(f"{failure}: the copy is {copy!r}, the memo shows {text_of(memo)!r}")
    print(f'"Last data" was followed over the bus through {n + 1} pushes; the program lives on.')


CHECKS = {"about": check_about, "last-data": check_last_data}


if __name__ == "__main__":
    sys.exit(main())
