"""Drives a program through the accessibility interface, as a screen reader would.

A Session starts an X server, a session bus and the accessibility bus of its own, then the
program, and finds the program's controls as a user does: by their role and their name (the
caption or the field's label) or the label beside them. Every wait is bounded and every process
the session started is stopped again, also when a check fails.

One Session per Python process: pyatspi binds to the session bus of the first one.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

WAIT = 10.0  # seconds for any one thing to appear or change
POLL = 0.05
STOP_GRACE = 3.0

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

_pyatspi = None
_bound_bus = None


class CheckFailed(Exception):
    pass


def plain(caption):
    """A caption as accessible names carry it: mnemonic markers dropped, "&&" kept as "&"."""
    return caption.replace("&&", "\0").replace("&", "").replace("\0", "&")


def wait_for(predicate, what, timeout=WAIT):
    """Polls predicate until it gives a true value and returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            value = predicate()
            if value:
                return value
        except CheckFailed:
            raise
        except Exception as error:  # the tree changes under us while the program works
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise CheckFailed(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(POLL)


def pump():
    """Delivers the accessibility events that have arrived."""
    if _pyatspi is None:
        return
    from gi.repository import GLib

    context = GLib.MainContext.default()
    for _ in range(1000):
        if not context.iteration(False):
            break


def role(name):
    """The AT-SPI role called name ("PUSH_BUTTON", "LABEL" ...); needs a started Session."""
    return getattr(_pyatspi, "ROLE_" + name)


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def _child_setup():
    # The harness may be killed by a test runner's timeout: take the children with it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def read_line(fd, what, timeout=WAIT):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise CheckFailed(f"timed out after {timeout:g} s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise CheckFailed(f"{what}: the process ended before it answered")
            data += chunk
    return data.decode().strip()


def bus_has_owner(address, name):
    """Whether name has an owner on the bus at address."""
    from gi.repository import Gio, GLib

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        reply = connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
            Gio.DBusCallFlags.NONE, 2000, None)
        return reply.unpack()[0]
    finally:
        connection.close_sync(None)


def end_process(process):
    """Ends a process started in a session of its own, and what its group started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(STOP_GRACE)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # what the group started on its own
    except (ProcessLookupError, PermissionError):
        pass
    try:
        process.wait(STOP_GRACE)
    except subprocess.TimeoutExpired:
        pass


def sweep(marker):
    """Kills every process whose environment holds marker (NAME=value): what our processes
    started in sessions of their own, by bus activation."""
    marker = marker.encode()
    for _ in range(2):
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        if not found:
            return
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.2)


class Dialog:
    """A modal box as it stands: its caption, the texts it shows and its buttons."""

    def __init__(self, session, accessible):
        self.session = session
        self.accessible = accessible
        self.caption = accessible.name
        nodes = list(session.walk(accessible))
        self.texts = [n.name for n in nodes if n.getRole() == role("LABEL") and n.name]
        self.buttons = [n for n in nodes if n.getRole() == role("PUSH_BUTTON")]
        self.button_names = [plain(b.name) for b in self.buttons]
        # The text of a box is its one label with a name; its picture is an image.
        self.message = self.texts[0] if len(self.texts) == 1 else None

    def buttons_left_to_right(self):
        """The button captions in the order the box shows them."""
        placed = sorted(self.buttons, key=lambda b: self.session.extents(b)[0])
        return [plain(b.name) for b in placed]

    def button(self, caption):
        for b in self.buttons:
            if plain(b.name) == plain(caption):
                return b
        raise CheckFailed(
            f'dialog "{self.caption}" has no button "{caption}", only {self.button_names}'
        )

    def answer(self, caption):
        self.session.press(self.button(caption))

    def __repr__(self):
        return (f"Dialog(caption={self.caption!r}, message={self.message!r}, "
                f"texts={self.texts!r}, buttons={self.button_names!r})")


class Session:
    def __init__(self, program, workdir=None, args=(), screen="1024x768x24",
                 window_manager=False, program_env=None):
        self.program = os.path.abspath(program)
        self.window_manager = window_manager  # frames and title bars, as a desktop has
        self.workdir = os.path.abspath(workdir or os.getcwd())
        self.args = list(args)
        # Variables set for the program alone; None unsets one.
        self.program_env = dict(program_env or {})
        self.screen = screen
        self.tag = uuid.uuid4().hex
        self.tmp = None
        self.config = None
        self.display = None
        self.bus_address = None
        self.processes = []  # (what, Popen), in start order
        self.app_process = None
        self.app = None
        self.log_path = None
        self.popups = []  # popup menus seen showing; Qt lists none of them as a window

    # --- life cycle -------------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        for tool in ("Xvfb", "dbus-daemon", "xdotool"):
            expect(shutil.which(tool), f"{tool} is not installed (run scripts/deps.sh)")
        expect(os.access(AT_SPI_BUS_LAUNCHER, os.X_OK), f"{AT_SPI_BUS_LAUNCHER} is missing")
        expect(os.access(self.program, os.X_OK), f"no program at {self.program}")
        self.tmp = tempfile.mkdtemp(prefix="scourly-e2e-")
        os.chmod(self.tmp, 0o700)
        self.log_path = os.path.join(self.tmp, "program.log")
        # A settings folder of the session's own, never the user's.
        self.config = os.path.join(self.tmp, "config")
        os.mkdir(self.config, 0o700)

        read_fd, write_fd = os.pipe()
        try:
            self._spawn(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,),
            )
            os.close(write_fd)
            write_fd = -1
            self.display = ":" + self._answer("Xvfb", read_fd, "Xvfb to pick a display")
        finally:
            if write_fd >= 0:
                os.close(write_fd)
            os.close(read_fd)

        read_fd, write_fd = os.pipe()
        try:
            self._spawn(
                "dbus-daemon",
                ["dbus-daemon", "--session", "--nofork", f"--print-address={write_fd}"],
                pass_fds=(write_fd,),
            )
            os.close(write_fd)
            write_fd = -1
            self.bus_address = self._answer("dbus-daemon", read_fd,
                                            "the session bus address")
        finally:
            if write_fd >= 0:
                os.close(write_fd)
            os.close(read_fd)

        if self.window_manager:
            expect(shutil.which("openbox"), "openbox is not installed (run scripts/deps.sh)")
            self._spawn("openbox", ["openbox", "--sm-disable"])
            wait_for(self._window_manager_running, "the window manager")

        self._spawn("at-spi-bus-launcher", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
        wait_for(lambda: bus_has_owner(self.bus_address, "org.a11y.Bus"), "the accessibility bus")

        # pyatspi finds the buses through the environment, so it comes in only now.
        os.environ.update(self.env())
        global _pyatspi, _bound_bus
        # libatspi keeps its first accessibility bus for the life of the process.
        expect(_bound_bus is None, "a process can drive one Session only")
        _bound_bus = self.bus_address
        if _pyatspi is None:
            import pyatspi

            _pyatspi = pyatspi
            from gi.repository import Atspi

            # A call waits a little longer than the library's 0.8 s: the program may be busy.
            Atspi.set_timeout(3000, 15000)
        # Registered before the program starts, so that it sends these from its first window on.
        _pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:showing")

        env = self.env()
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QT_QPA_PLATFORM="xcb")
        for key, value in self.program_env.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        with open(self.log_path, "wb") as log:
            self.app_process = self._spawn(
                "program", [self.program] + self.args, env=env, cwd=self.workdir,
                stdout=log, stderr=subprocess.STDOUT,
            )
        self.app = wait_for(self._find_app,
                            f"{os.path.basename(self.program)} on the accessibility bus")
        try:
            # Read every property fresh: the program changes them faster than events arrive.
            from gi.repository import Atspi

            self.app.set_cache_mask(Atspi.Cache.NONE)
        except Exception:
            pass

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                            "DBUS_SESSION_BUS_PID", "AT_SPI_BUS_ADDRESS")}
        env.update(DISPLAY=self.display or "", DBUS_SESSION_BUS_ADDRESS=self.bus_address or "",
                   XDG_RUNTIME_DIR=self.tmp, XDG_CONFIG_HOME=self.config or "",
                   SCOURLY_E2E_SESSION=self.tag)
        return env

    def _spawn(self, what, argv, env=None, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        if env is None:
            env = self.env() if self.display else dict(os.environ, SCOURLY_E2E_SESSION=self.tag)
        log = None
        if "stdout" not in kwargs:
            log = kwargs["stdout"] = open(self._log_file(what), "wb")
            kwargs["stderr"] = subprocess.STDOUT
        try:
            process = subprocess.Popen(argv, env=env, start_new_session=True,
                                       preexec_fn=_child_setup, **kwargs)
        finally:
            if log:
                log.close()
        self.processes.append((what, process))
        return process

    def _log_file(self, what):
        return os.path.join(self.tmp, f"{what}.log")

    def _answer(self, what, fd, question):
        try:
            return read_line(fd, question)
        except CheckFailed as failure:
            try:
                with open(self._log_file(what), "rb") as f:
                    output = f.read().decode(errors="replace").strip()
            except OSError:
                output = ""
            raise CheckFailed(f"{failure}\n{output}" if output else str(failure)) from None

    def _window_manager_running(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
        return result.returncode == 0 and b"window id" in result.stdout

    def _on_event(self, event):
        try:
            source = event.source
            if event.detail1 and source not in self.popups and source.getRole() in (
                    _pyatspi.ROLE_POPUP_MENU, _pyatspi.ROLE_MENU):
                self.popups.append(source)
        except Exception:
            pass

    def _find_app(self):
        if self.app_process.poll() is not None:
            raise CheckFailed(
                f"the program ended with exit code {self.app_process.returncode} before it "
                f"showed up{self.log_tail()}")
        # Under GNOME or Xfce, the GTK platform theme's toolkit registers an application of
        # its own for the process, with no windows; the program's windows are Qt's.
        desktop = _pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if (app is not None and app.get_process_id() == self.app_process.pid
                    and app.get_toolkit_name() == "Qt"):
                return app
        return None

    def stop(self):
        """Stops every process of the session: the program first, the X server last."""
        if _pyatspi is not None:
            try:
                _pyatspi.Registry.deregisterEventListener(self._on_event,
                                                          "object:state-changed:showing")
            except Exception:
                pass
        for what, process in reversed(self.processes):
            end_process(process)
        self.processes = []
        sweep(f"SCOURLY_E2E_SESSION={self.tag}")  # what bus activation started
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def log_tail(self, lines=20):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace").splitlines()[-lines:]
        except (OSError, TypeError):
            return ""
        return ("\n--- program output ---\n" + "\n".join(text)) if text else ""

    # --- the program ----------------------------------------------------------------------

    def running(self):
        return self.app_process is not None and self.app_process.poll() is None

    def wait_exit(self, timeout=WAIT):
        """The program's exit code once it has ended on its own."""
        try:
            return self.app_process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"the program did not end within {timeout:g} s")

    # --- the accessible tree ----------------------------------------------------------------

    def walk(self, root=None):
        """Every accessible below root (the program by default), depth first, root included."""
        stack = [root or self.app]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            try:
                count = node.childCount
            except Exception:
                continue
            children = []
            for i in range(count):
                try:
                    children.append(node.getChildAtIndex(i))
                except Exception:
                    pass
            stack.extend(reversed(children))

    def top_levels(self):
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def find_all(self, predicate, root=None):
        result = []
        for node in self.walk(root):
            try:
                if predicate(node):
                    result.append(node)
            except Exception:
                pass
        return result

    def find_first(self, roles, name=None, root=None):
        """The first control of one of the roles ("PUSH_BUTTON" or a tuple of them) whose name,
        mnemonic markers dropped, is name (any name when None); or None."""
        wanted = {role(r) for r in ((roles,) if isinstance(roles, str) else roles)}
        for node in self.walk(root):
            try:
                if node.getRole() in wanted and (name is None or plain(node.name) == name):
                    return node
            except Exception:
                pass
        return None

    def find(self, roles, name=None, root=None, timeout=WAIT):
        """As find_first, waiting for the control to appear."""
        what = f'a {"/".join((roles,) if isinstance(roles, str) else roles).lower()}'
        if name is not None:
            what += f' called "{name}"'
        return wait_for(lambda: self.find_first(roles, name, root), what, timeout)

    def button(self, caption, root=None):
        return self.find("PUSH_BUTTON", caption, root)

    def field(self, name, root=None):
        """A text field or combo box, by the name its label gives it."""
        return self.find(("ENTRY", "TEXT", "COMBO_BOX"), name, root)

    def status_line(self, window):
        """The main window's status line: the label that its hint describes."""

        def find():
            for node in self.walk(window):
                try:
                    if node.getRole() == role("LABEL") and \
                            node.description == "Shows the search path":
                        return node
                except Exception:
                    pass
            return None

        return wait_for(find, "the status line")

    def labels_of(self, target):
        """The names of the controls that label target (its labelled-by relation)."""
        names = []
        for relation in target.getRelationSet():
            if relation.getRelationType() == _pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def labelled(self, label, root=None, timeout=WAIT):
        """The control that the label with that text labels."""

        def find():
            for node in self.walk(root):
                try:
                    if label in [n.strip() for n in self.labels_of(node)]:
                        return node
                except Exception:
                    pass
            return None

        return wait_for(find, f'the control labelled "{label}"', timeout)

    def describe(self, target):
        """A control as a message names it: its role and its name."""
        try:
            return f'{target.getRoleName()} "{target.name}"'
        except Exception:
            return repr(target)

    def window(self, title, timeout=WAIT):
        """The showing top-level window whose title is title."""

        def find():
            for w in self.top_levels():
                if w is not None and w.name == title and self.is_showing(w):
                    return w
            return None

        return wait_for(find, f'a window titled "{title}"', timeout)

    def _resolve(self, target):
        expect(not isinstance(target, str), f"find {target!r} by its role and name first")
        return target

    # --- reading ------------------------------------------------------------------------------

    def state(self, target, state):
        return self._resolve(target).getState().contains(state)

    def is_enabled(self, target):
        acc = self._resolve(target)
        states = acc.getState()
        return states.contains(_pyatspi.STATE_ENABLED) and states.contains(_pyatspi.STATE_SENSITIVE)

    def is_checked(self, target):
        return self.state(target, _pyatspi.STATE_CHECKED)

    def is_selected(self, target):
        return self.state(target, _pyatspi.STATE_SELECTED)

    def is_showing(self, target):
        return self.state(target, _pyatspi.STATE_SHOWING)

    def name_of(self, target):
        return self._resolve(target).name

    def role_of(self, target):
        return self._resolve(target).getRole()

    def text_of(self, target):
        """What a control shows: its text content, an edit child's text, or else its name."""
        acc = self._resolve(target)
        for node in [acc] + [acc.getChildAtIndex(i) for i in range(acc.childCount)]:
            try:
                text = node.queryText()
            except NotImplementedError:
                continue
            if node is acc or node.getRole() in (_pyatspi.ROLE_TEXT, _pyatspi.ROLE_ENTRY):
                return text.getText(0, -1)
        return acc.name

    def list_items(self, target):
        """The item accessibles of a list, or of the list inside a combo box, in order."""
        acc = self._resolve(target)
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        items = [c for c in children if c.getRole() == _pyatspi.ROLE_LIST_ITEM]
        if not items:
            for c in children:
                if c.getRole() == _pyatspi.ROLE_LIST:
                    return self.list_items(c)
        return items

    def wait_text(self, target, expected, timeout=WAIT):
        seen = []

        def matches():
            seen[:] = [self.text_of(target)]
            return seen[0] == expected

        try:
            wait_for(matches, f'"{expected}" in {self.describe(target)}', timeout)
        except CheckFailed:
            shown = repr(seen[0]) if seen else "nothing"
            raise CheckFailed(f"{self.describe(target)} shows {shown}, expected {expected!r}")

    def extents(self, target):
        """(x, y, width, height) on the screen."""
        box = self._resolve(target).queryComponent().getExtents(_pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def centre(self, target):
        x, y, w, h = self.extents(target)
        expect(w > 0 and h > 0, f"{self.describe(target)} has no area on the screen")
        return x + w // 2, y + h // 2

    # --- acting ------------------------------------------------------------------------------

    def press(self, target):
        """Runs the control's "Press" action, as a screen reader's activation does."""
        self.do_action(target, "Press")

    def do_action(self, target, wanted):
        """Runs the control's action called wanted ("Press", "Toggle" ...)."""
        acc = self._resolve(target)
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for i, name in enumerate(names):
            if name.lower() == wanted.lower():
                action.doAction(i)
                return
        raise CheckFailed(f"{self.describe(acc)} offers no {wanted} action, only {names}")

    def set_text(self, target, text):
        acc = self._resolve(target)
        for node in [acc] + [acc.getChildAtIndex(i) for i in range(acc.childCount)]:
            try:
                editable = node.queryEditableText()
            except NotImplementedError:
                continue
            expect(editable.setTextContents(text), f"{self.describe(acc)} refused the text {text!r}")
            return
        raise CheckFailed(f"{self.describe(acc)} has no editable text")

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
        expect(result.returncode == 0,
               f"xdotool {' '.join(map(str, args))} failed: {result.stderr.decode().strip()}")

    def click_at(self, x, y, button=1, repeat=1):
        self.xdotool("mousemove", x, y, "click", "--repeat", repeat, button)

    def click(self, target, button=1, repeat=1):
        self.click_at(*self.centre(target), button=button, repeat=repeat)

    def double_click(self, target):
        """Double-clicks near the start of the target: a list line may be wider than its list."""
        x, y, w, h = self.extents(target)
        expect(w > 0 and h > 0, f"{self.describe(target)} has no area on the screen")
        self.click_at(x + min(w // 2, 20), y + h // 2, repeat=2)

    def right_click(self, target):
        self.click(target, button=3)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def screenshot(self, path, target=None, margin=8):
        """The whole screen, or only target with a margin around it."""
        argv = ["import", "-window", "root"]
        if target is not None:
            x, y, w, h = self.extents(target)
            x, y = max(0, x - margin), max(0, y - margin)
            argv += ["-crop", f"{w + 2 * margin}x{h + 2 * margin}+{x}+{y}", "+repage"]
        result = subprocess.run(argv + [path], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
        expect(result.returncode == 0, f"screenshot failed: {result.stderr.decode().strip()}")

    def keep_view(self, name, target=None):
        """With SCOURLY_E2E_SCREENSHOTS set to a folder, saves a screenshot there as name.png."""
        shots = os.environ.get("SCOURLY_E2E_SCREENSHOTS")
        if not shots:
            return None
        os.makedirs(shots, exist_ok=True)
        path = os.path.join(shots, f"{name}.png")
        self.screenshot(path, target)
        return path

    # --- menus ------------------------------------------------------------------------------

    def popup_menu(self):
        """The popup menu that is open now, or None."""
        for w in self.popups + self.top_levels():
            try:
                if w.getRole() in (_pyatspi.ROLE_POPUP_MENU, _pyatspi.ROLE_MENU) and \
                        self.is_showing(w):
                    return w
            except Exception:
                pass
        return None

    def open_popup(self, target):
        """Right-clicks target and returns the menu that opens."""
        self.right_click(target)
        return wait_for(self.popup_menu,
                        f"a popup menu after a right click on {self.describe(target)}")

    def close_popup(self):
        self.key("Escape")
        wait_for(lambda: self.popup_menu() is None, "the popup menu to close")

    def menu_items(self, menu):
        """[(caption, enabled, checked)] of the menu's items in order, separators left out."""
        items = []
        for i in range(menu.childCount):
            item = menu.getChildAtIndex(i)
            if item.getRole() == _pyatspi.ROLE_SEPARATOR:
                continue
            items.append((plain(item.name), self.is_enabled(item), self.is_checked(item)))
        return items

    def menu_item(self, menu, caption):
        for i in range(menu.childCount):
            item = menu.getChildAtIndex(i)
            if item.getRole() != _pyatspi.ROLE_SEPARATOR and plain(item.name) == plain(caption):
                return item
        raise CheckFailed(f'the menu has no item "{caption}"')

    def choose(self, menu, caption):
        """Clicks a menu item the way a user does (its handler may open a modal box)."""
        self.click(self.menu_item(menu, caption))

    # --- modal boxes -----------------------------------------------------------------------

    def active_dialog(self):
        """The showing dialog or alert box, or None."""
        roles = (_pyatspi.ROLE_DIALOG, _pyatspi.ROLE_ALERT, _pyatspi.ROLE_FILE_CHOOSER)
        for w in self.top_levels():
            try:
                if w.getRole() in roles and self.is_showing(w):
                    return Dialog(self, w)
            except Exception:
                pass
        return None

    def wait_dialog(self, caption=None, timeout=WAIT, message=None):
        """The showing dialog with that caption and, when given, that message text."""
        seen = []

        def find():
            d = self.active_dialog()
            if d:
                seen[:] = [d]
            return d if d and (caption is None or d.caption == caption) and (
                message is None or d.message == message) else None

        what = f'a dialog captioned "{caption}"' if caption else "a dialog"
        if message is not None:
            what += f' saying "{message}"'
        try:
            return wait_for(find, what, timeout)
        except CheckFailed as failure:
            raise CheckFailed(f"{failure}; last seen: {seen[0] if seen else 'none'}") from None

    def wait_no_dialog(self, timeout=WAIT):
        wait_for(lambda: self.active_dialog() is None, "the dialog to close", timeout)


START_MESSAGE = "Press ESCAPE or RIGHT MOUSEKEY to cancel search"


def expect_clean_exit(s):
    code = s.wait_exit()
    expect(code == 0, f"the program ended with exit code {code}")


def quit_program(s, window):
    """Quits from the main window's Quit button, answering its question Yes."""
    s.press(s.button("Quit", window))
    s.wait_dialog("Confirm", message="Quit Scourly?").answer("&Yes")
    expect_clean_exit(s)


def start_non_stop(s, window, pattern):
    """Starts a non-stop search for one pattern and answers the start message."""
    field = s.field("1. File to find", window)
    s.set_text(field, pattern)
    s.wait_text(field, pattern)
    s.do_action(s.find("RADIO_BUTTON", "Find non-stop", window), "Toggle")
    wait_for(lambda: s.is_checked(s.find("RADIO_BUTTON", "Find non-stop", window)),
             "Find non-stop")
    s.press(s.button("Start Searching", window))
    s.wait_dialog("Scourly 1.0", message=START_MESSAGE).answer("OK")


def expect_lines(s, status, expected):
    """Waits for the status window's list to read expected, line for line."""
    seen = []

    def matches():
        seen[:] = [item.name for item in s.list_items(s.find("LIST", None, status))]
        return seen == expected

    try:
        wait_for(matches, "the search list")
    except CheckFailed:
        raise CheckFailed("the search list reads\n  " + "\n  ".join(map(repr, seen)) +
                          "\nexpected\n  " + "\n  ".join(map(repr, expected))) from None


def private_mounts_problem():
    """Empty when a mount namespace of a check's own, with private propagation, can be made here;
    otherwise why not (without root; in a chroot whose root is no mount point)."""
    if os.geteuid() != 0:
        return "a mount namespace of its own needs root"
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        return f"no mount namespace of its own here: {probe.stderr.decode().strip()}"
    return ""


def without_letter_notes(text, program, folders=(), cwd=None):
    """text less the notes of a machine with more volumes than drive letters: a folder given on
    the command line, and the volume of the current folder, take the last letter, and the
    program names the volume that gave way. They belong to the machine, not to the program."""
    name = re.escape(os.path.basename(program))
    left = f"{name}: no drive letter is left: [a-z]: .+ is not shown, for "
    notes = [re.compile(left + re.escape(folder) + "\n") for folder in folders]
    here = re.compile(left + "(/.*), which holds the current folder\n")
    cwd = os.path.realpath(cwd) if cwd else None

    def note(line):
        if any(n.fullmatch(line) for n in notes):
            return True
        volume = here.fullmatch(line)
        return bool(volume and cwd and (cwd + "/").startswith(volume.group(1).rstrip("/") + "/"))

    return "".join(line for line in text.splitlines(keepends=True) if not note(line))


def printed(session):
    """What the program printed, less the notes of a machine with more volumes than letters."""
    with open(session.log_path, "rb") as f:
        text = f.read().decode(errors="replace")
    return without_letter_notes(text, session.program, session.args, session.workdir)


def run_check(body, program, workdir=None, limit=100, window_manager=False, args=(),
              program_env=None, screen="1024x768x24"):
    """Runs body(session) against the program: exit code 0 when it passes, 1 with the reason.

    limit bounds the whole check in seconds, so that a hung call still reaches the clean-up.
    With SCOURLY_E2E_SCREENSHOTS set to a folder, a failing check leaves a screenshot there
    (and keep_view saves the views a check asks for).
    """

    def too_long(signum, frame):
        raise CheckFailed(f"the check took longer than {limit} s")

    signal.signal(signal.SIGALRM, too_long)
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))
    signal.alarm(limit)
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    session = Session(program, workdir, window_manager=window_manager, args=args,
                      program_env=program_env, screen=screen)
    try:
        session.start()
        body(session)
    except Exception as failure:
        if not isinstance(failure, CheckFailed):
            traceback.print_exc()
        print(f"FAIL {name}: {failure}{session.log_tail()}", flush=True)
        shots = os.environ.get("SCOURLY_E2E_SCREENSHOTS")
        if shots and session.display:
            try:
                os.makedirs(shots, exist_ok=True)
                session.screenshot(os.path.join(shots, f"{name}.png"))
            except Exception:
                pass
        return 1
    finally:
        signal.alarm(0)
        session.stop()
    print(f"PASS {name}", flush=True)
    return 0
