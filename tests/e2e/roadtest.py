"""Road-test harness: drives the real quorvel window through the accessibility tree.

A road test is a Python file with functions named test_*, each taking the running App.
`roadtest.main()` gives the process its own X server (Xvfb), AT-SPI bus and data
directory (the caller provides the private D-Bus session: CTest wraps the script in
dbus-run-session), starts quorvel, runs the tests in file order against the one window,
then ends the app with SIGTERM and requires a clean exit.

Run with Debian's /usr/bin/python3: pyatspi is a Debian package that a pyenv or venv
python does not see. Usage:

    dbus-run-session -- /usr/bin/python3 tests/e2e/test_frame.py \
        --app build/src/host/quorvel --artifacts build/e2e-artifacts

On a failure the test's screenshot and the accessible tree it saw are written to the
artifacts directory, and the tree is printed.
"""

import argparse
import contextlib
import inspect
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

pyatspi = None  # imported once the accessibility bus runs: it connects on import

# The role name AT-SPI gives Qt's static texts.
TEXT = "label"

DEFAULT_TIMEOUT = 20.0   # seconds; generous, a loaded 2-core machine is slow
POLL = 0.1


class RoadTestFailure(AssertionError):
    pass


class AppGone(RoadTestFailure):
    """The application ended: no point in waiting for anything more."""


def poll(what, check, timeout=DEFAULT_TIMEOUT):
    """Calls check() until it returns something true; returns that, or raises."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = check()
            if value:
                return value
        except AppGone:
            raise
        except Exception as e:  # the tree changes under us while it is walked
            last_error = e
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise RoadTestFailure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL)


# ---------------------------------------------------------------- accessible objects

def role_of(acc):
    return acc.getRoleName()


def name_of(acc):
    return acc.name or ""


def children(acc):
    try:
        return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]
    except Exception:
        return []


def walk(acc):
    stack = [acc]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children(node)))


def states(acc):
    s = acc.getState()
    return {pyatspi.stateToString(x) for x in s.getStates()}


def actions(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def text_of(acc):
    """The text an object shows: its Text interface, else its name."""
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return name_of(acc)


def describe(acc):
    flags = sorted(states(acc) & {"checked", "selected", "focused", "sensitive", "showing", "focusable"})
    acts = actions(acc)
    return f"[{role_of(acc)}] {name_of(acc)!r}" + (f" actions={acts}" if acts else "") + f" {flags}"


def tree_text(acc, depth=0, limit=600):
    lines = []

    def rec(node, d):
        if len(lines) >= limit:
            return
        try:
            lines.append("  " * d + describe(node))
        except Exception as e:
            lines.append("  " * d + f"<gone: {e!r}>")
            return
        for c in children(node):
            rec(c, d + 1)

    rec(acc, depth)
    return "\n".join(lines)


# ---------------------------------------------------------------- the application

class App:
    def __init__(self, launch, artifacts, data_dir):
        self.launch = launch
        self.proc = launch()
        self.artifacts = artifacts
        self.data_dir = data_dir
        self.root = None
        self.current_test = "start"

    def restart(self):
        """Ends quorvel as a session manager does (SIGTERM, which must end it cleanly) and
        starts it again on the same data directory: what was done before must still be there."""
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(30)
        if code != 0:
            raise RoadTestFailure(f"quorvel ended with code {code} on SIGTERM before the restart")
        self.proc = self.launch()
        self.root = None
        self.await_start()

    def await_start(self, timeout=60):
        """Waits for a fresh start's window on the accessibility bus (the first start after a
        build is slow). A start that never shows up there is reported, with where it stood,
        and made once more: on a loaded CI machine one start in many runs never appeared
        there, and what the tests check is the window, not that one start."""
        try:
            return self.application(timeout)
        except AppGone:
            raise
        except RoadTestFailure as e:
            print(f"NOTE {e}; starting quorvel once more. Where the first start stood:\n"
                  f"{stuck_report(self.proc.pid)}", flush=True)
        stop(self.proc, timeout=30)
        self.proc = self.launch()
        self.root = None
        return self.application(timeout)

    # The application as the accessibility registry lists it.
    def application(self, timeout=DEFAULT_TIMEOUT):
        def find():
            if self.proc.poll() is not None:
                raise AppGone(f"quorvel exited early with code {self.proc.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                if name_of(app) == "Quorvel":
                    try:
                        if app.get_process_id() != self.proc.pid:
                            continue
                    except Exception:
                        pass
                    return app
            return None
        self.root = poll("the application 'Quorvel' on the accessibility bus", find, timeout)
        return self.root

    def find_all(self, role=None, name=None, within=None, predicate=None):
        base = within or self.application()
        found = []
        for node in walk(base):
            try:
                if role is not None and role_of(node) != role:
                    continue
                if name is not None and name_of(node) != name:
                    continue
                if predicate is not None and not predicate(node):
                    continue
            except Exception:
                continue
            found.append(node)
        return found

    def find(self, role=None, name=None, within=None, predicate=None):
        hits = self.find_all(role, name, within, predicate)
        return hits[0] if hits else None

    def wait_for(self, role=None, name=None, within=None, predicate=None, timeout=DEFAULT_TIMEOUT):
        """The first object with that role and name; on a time-out the tree is printed."""
        what = f"[{role}] {name!r}"
        try:
            return poll(what, lambda: self.find(role, name, within, predicate), timeout)
        except RoadTestFailure as e:
            raise RoadTestFailure(f"{e}\n--- accessible tree seen:\n{self.tree()}") from None

    def wait_gone(self, role=None, name=None, within=None, timeout=DEFAULT_TIMEOUT):
        what = f"[{role}] {name!r} to disappear"
        try:
            return poll(what, lambda: self.find(role, name, within,
                                                lambda n: "showing" in states(n)) is None, timeout)
        except RoadTestFailure as e:
            raise RoadTestFailure(f"{e}\n--- accessible tree seen:\n{self.tree()}") from None

    def tree(self):
        try:
            return tree_text(self.root or self.application(timeout=2))
        except Exception as e:
            return f"<no tree: {e!r}>"

    def press(self, acc, action="Press"):
        """Runs the named action of the object (what a screen reader's "activate" does)."""
        acts = actions(acc)
        if action not in acts:
            raise RoadTestFailure(f"{describe(acc)} has no {action!r} action")
        if not acc.queryAction().doAction(acts.index(action)):
            raise RoadTestFailure(f"{action!r} on {describe(acc)} was refused")

    def focus(self, acc):
        acc.queryComponent().grabFocus()
        poll(f"focus on {describe(acc)}", lambda: "focused" in states(acc), timeout=5)

    def type_text(self, acc, text):
        """Replaces the field's text as a user does (focus, select all, type) and waits
        until the field reads it; through EditableText where a field offers it."""
        try:
            editable = acc.queryEditableText()
            editable.deleteText(0, acc.queryText().characterCount)
            editable.insertText(0, text, len(text))
            poll(f"{describe(acc)} to read {text!r}", lambda: text_of(acc) == text, timeout=3)
            return
        except (NotImplementedError, RoadTestFailure):
            pass
        self.focus(acc)
        with keys_bound_for(text):
            for attempt in range(3):
                self.keys("ctrl+a", "BackSpace")
                poll(f"{describe(acc)} to be empty", lambda: text_of(acc) == "", timeout=5)
                self.keys(text, typed=True)
                try:
                    poll(f"{describe(acc)} to read {text!r}", lambda: text_of(acc) == text, timeout=5)
                    return
                except RoadTestFailure:
                    time.sleep(0.3)
        raise RoadTestFailure(f"{describe(acc)} never read {text!r}; it reads {text_of(acc)!r}")

    def pick_file(self, title, path):
        """Answers the file dialog titled `title` with one file, as a user can: Ctrl+L opens
        its location field, the path is typed, Enter accepts (Qt's own Quick file dialog;
        it takes one file at a time)."""
        dialog = self.wait_for("dialog", title)
        self.focus_window()
        self.keys("ctrl+l")
        field = poll("the dialog's location field has the focus",
                     lambda: (lambda f: f if f is not None and role_of(f) == "text" else None)(self.focused()),
                     timeout=10)
        self.keys("ctrl+a")
        with keys_bound_for(path):
            self.keys(path, typed=True)
            poll(f"the location field to read {path!r}", lambda: text_of(field) == path, timeout=10)
        self.keys("Return")
        self.wait_gone("dialog", title)
        return dialog

    def answer(self, title, button, text, gone=True):
        """Presses `button` in the dialog titled `title` that says `text`. gone=False when a
        dialog of the same title follows at once (a question, then its notice)."""
        dialog = poll(f"the dialog {title!r} saying {text!r}", lambda: next(
            (d for d in self.find_all("dialog", title) if self.find(TEXT, text, within=d)), None))
        self.press(self.wait_for("push button", button, within=dialog))
        if gone:
            self.wait_gone("dialog", title)

    def cancel_file_dialog(self, title):
        """Closes the file dialog titled `title` with Esc (the answer: no files)."""
        self.wait_for("dialog", title)
        self.focus_window()
        self.keys("Escape")
        self.wait_gone("dialog", title)

    def keys(self, *keys, typed=False):
        """xdotool keystrokes to the focused window: keys("Tab"), keys("Escape"), or typed text."""
        if typed:
            cmd = ["xdotool", "type", "--delay", "20", "--", keys[0]]
        else:
            cmd = ["xdotool", "key", "--delay", "30", *keys]
        subprocess.run(cmd, check=True, timeout=30)

    def text(self, acc):
        return text_of(acc)

    def states(self, acc):
        return states(acc)

    def focused(self):
        """The control that has the keyboard focus, or None. Focus scopes around it report
        the focus too: the deepest focused object is the control."""
        hits = self.find_all(predicate=lambda n: role_of(n) not in ("frame", "window")
                             and "focused" in states(n))
        return hits[-1] if hits else None

    def focus_window(self):
        """Gives the window the keyboard focus (there is no window manager to do it)."""
        def window_ids():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True, timeout=10)
            return r.stdout.split()
        ids = poll("quorvel's window on the X server", window_ids)
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=True, timeout=10)

    def screenshot(self, label):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"{label}.png")
        xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=30)
        png = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True, timeout=30)
        out = subprocess.run(["pnmtopng"], input=png.stdout, capture_output=True, timeout=30)
        with open(path, "wb") as f:
            f.write(out.stdout)
        return path


# ---------------------------------------------------------------- environment

@contextlib.contextmanager
def keys_bound_for(text):
    """Gives each character of `text` that the keyboard map lacks a key of its own while
    the block runs. Left to itself, xdotool binds such a character to a spare key, presses
    it and unbinds it at once; an app whose main thread reads the press late (busy drawing,
    a loaded machine) looks the key up in the map as it then stands and types nothing.
    A binding that outlives the press takes that race away."""
    chars = sorted({c for c in text if not " " <= c <= "~"})
    if not chars:
        yield
        return
    listing = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True, timeout=10).stdout
    free = [int(line.split()[1]) for line in listing.splitlines()
            if line.startswith("keycode") and len(line.split()) == 3]
    # The lowest spare keys stay free for xdotool's own use.
    if len(free) < len(chars) + 2:
        raise RoadTestFailure(f"only {len(free)} spare keys for {len(chars)} characters")
    keycodes = free[-len(chars):]

    def xmodmap(expressions):
        subprocess.run(["xmodmap", *[a for e in expressions for a in ("-e", e)]], check=True, timeout=10)

    xmodmap([f"keycode {k} = U{ord(c):04X}" for k, c in zip(keycodes, chars)])
    try:
        yield
    finally:
        xmodmap([f"keycode {k} =" for k in keycodes])


def start_x_server():
    """Xvfb on a free display (it picks the number and writes it to us)."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as r:
        number = r.readline().strip()
    if not number:
        raise RoadTestFailure("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    return proc


def start_accessibility_bus():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise RoadTestFailure("no D-Bus session bus: run the road test inside dbus-run-session")
    launcher = shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    proc = subprocess.Popen([launcher, "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def registered():
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                           capture_output=True, text=True, timeout=10)
        return r.returncode == 0
    poll("the AT-SPI bus", registered, timeout=30)
    return proc


def stuck_report(pid):
    """Whether the accessibility registry knows the process at all, and where each of its
    threads waits: enough to tell a lost registration from a start that hangs."""
    lines = []
    try:
        from gi.repository import Gio, GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def call(conn, dest, path, iface, method, args=None):
            return conn.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

        address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0]
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        listed = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                      "GetChildren")[0]
        pids = [call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0] for name, _ in listed]
        lines.append(f"the registry lists processes {pids}; quorvel ({pid}) "
                     f"{'is' if pid in pids else 'is not'} among them")
    except Exception as e:
        lines.append(f"the registry did not answer: {e}")
    try:
        for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            base = f"/proc/{pid}/task/{tid}"
            with open(f"{base}/comm") as f:
                comm = f.read().strip()
            with open(f"{base}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"{base}/wchan") as f:
                wchan = f.read().strip()
            lines.append(f"thread {tid} {comm}: state {state}, waits in {wchan or '-'}")
    except OSError as e:
        lines.append(f"no threads: {e}")
    if shutil.which("gdb"):
        try:
            r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 25"],
                               capture_output=True, text=True, timeout=45)
            lines.append(r.stdout.strip() or r.stderr.strip())
        except subprocess.TimeoutExpired:
            lines.append("gdb did not attach within 45 s")
    return "\n".join(lines)


def stop(proc, timeout=10):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main(app_args=(), env=None, prepare=None):
    """Runs the calling file's test_* functions in order against one quorvel window.
    `prepare(data_dir)` runs before the app first starts (a sign-in with quorvel-cli...)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the quorvel executable")
    parser.add_argument("--artifacts", default="e2e-artifacts", help="screenshots and trees of failures")
    parser.add_argument("-k", dest="only", help="run only the tests whose name contains this")
    parser.add_argument("--dump", action="store_true", help="print the accessible tree once up, run nothing")
    opts = parser.parse_args()

    caller = inspect.getmodule(inspect.stack()[1][0])
    tests = [(n, f) for n, f in vars(caller).items() if n.startswith("test_") and callable(f)]
    tests.sort(key=lambda nf: nf[1].__code__.co_firstlineno)
    if opts.only:
        tests = [(n, f) for n, f in tests if opts.only in n]
    if opts.dump:
        tests = []
    suite = os.path.splitext(os.path.basename(caller.__file__))[0]
    artifacts = os.path.join(os.path.abspath(opts.artifacts), suite)
    shutil.rmtree(artifacts, ignore_errors=True)

    xvfb = bus = None
    try:
        xvfb = start_x_server()
        bus = start_accessibility_bus()
        global pyatspi
        import pyatspi as _pyatspi
        pyatspi = _pyatspi
        failures = run_tests(opts, tests, suite, artifacts, app_args, env, prepare)
    finally:
        stop(bus)
        stop(xvfb)
    print(f"{len(tests)} tests, {failures} failures", flush=True)
    sys.exit(1 if failures else 0)


def run_tests(opts, tests, suite, artifacts, app_args, env, prepare=None):
    """Starts quorvel, runs the tests, ends it with SIGTERM; returns the failure count."""
    data_dir = tempfile.mkdtemp(prefix="quorvel-e2e-")
    app_env = dict(os.environ)
    app_env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
        "QUORVEL_DATA_DIR": data_dir,
        # The start-up's steps with their times, printed with quorvel's output on a failure.
        "QT_LOGGING_RULES": ";".join(filter(None, [os.environ.get("QT_LOGGING_RULES"),
                                                   "quorvel.startup.debug=true"])),
    })
    app_env.update(env or {})
    if prepare:
        prepare(data_dir)
    log = tempfile.TemporaryFile("w+")
    app = App(lambda: subprocess.Popen([opts.app, *app_args], env=app_env, stdout=log, stderr=subprocess.STDOUT),
              artifacts, data_dir)

    failures = 0
    try:
        app.await_start()
        if opts.dump:
            time.sleep(2)   # let the first screens settle (a look for a person, not a test)
            print(app.tree(), flush=True)
        for name, fn in tests:
            app.current_test = name
            started = time.monotonic()
            try:
                fn(app)
                print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception:
                failures += 1
                print(f"FAIL {name}", flush=True)
                traceback.print_exc()
                try:
                    shot = app.screenshot(name)
                    with open(os.path.join(artifacts, f"{name}.tree.txt"), "w") as f:
                        f.write(app.tree())
                    print(f"     screenshot and tree: {shot}", flush=True)
                except Exception as e:
                    print(f"     no screenshot: {e!r}", flush=True)
                if app.proc.poll() is not None:
                    break
    except Exception:
        failures += 1
        traceback.print_exc()
    finally:
        # SIGTERM as a session manager would send it: the app must close in order.
        code = None
        proc = app.proc
        terminated = proc.poll() is None
        if terminated:
            proc.send_signal(signal.SIGTERM)
            try:
                code = proc.wait(30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                print("FAIL quorvel did not end within 30 s of SIGTERM", flush=True)
                failures += 1
        else:
            code = proc.returncode
        if code is not None and code != 0:
            print(f"FAIL quorvel ended with code {code}", flush=True)
            failures += 1
        elif code == 0:
            print("PASS clean exit on SIGTERM" if terminated else "PASS quorvel ended cleanly by itself", flush=True)
        log.seek(0)
        output = log.read()
        log.close()
        if failures and output.strip():
            print("--- quorvel output:\n" + output, flush=True)
        shutil.rmtree(data_dir, ignore_errors=True)
    return failures
