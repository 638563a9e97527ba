#!/usr/bin/python3
"""End-to-end tests of the program as a user meets it: the real program in a real X server
(Xvfb) with a window manager (openbox), against the simulated device, read through the
accessibility bus (AT-SPI) and the window properties that the window manager sees.

    ProgramEndToEndTest.py BUILD_DIR

BUILD_DIR is a build tree (a program root with bin/ostrana and the simulated device).
Exits with 77 (skipped) when the X server, the window manager or the accessibility tools are
missing or the X server cannot start. Pictures of what was checked go to
BUILD_DIR/screenshots/ when ImageMagick's "import" is there.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SKIPPED = 77
WAIT_CAPTION = "Übertrage, bitte warten..."
TOOLS = ("Xvfb", "openbox", "dbus-daemon", "xprop", "xdotool")
BUILD = None  # set by main()


# How long a test waits for what it expects: generous, as a sanitized program on a loaded
# machine is slow; a wait ends as soon as the thing waited for is there.
WAIT = 120.0


def wait_for(condition, timeout=WAIT, interval=0.1):
    """Polls until condition() gives a true value and returns it; None after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(interval)


class XSession:
    """Xvfb with its own session bus (the accessibility bus starts on demand) and openbox,
    in a folder of its own that also serves as the user's home."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ostrana-e2e-")
        self.processes = []
        self.env = {}

    def start(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                            "QT_SCALE_FACTOR", "SESSION_MANAGER", "XDG_CURRENT_DESKTOP")}
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "run")
        messages = os.path.join(self.folder, "ipc")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        os.makedirs(messages, mode=0o700)
        # The program's messages (its single instance) stay in the session's own folder:
        # the user's running program and other tests use theirs.
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), OSTRANA_IPC_FOLDER=messages,
                   TMPDIR=self.folder)
        read_end, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-dpi", "96",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            return False
        env["DISPLAY"] = ":" + number.decode().strip()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:dir=" + self.folder], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.env = env
        return bool(wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root")))

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def wm_fence(self):
        """Returns once the window manager has handled what was sent to it before (a close,
        say): it answers a frame-extents request for a window of the test's own, and it
        handles what it gets in order. False when it never answered."""
        from Xlib import X, display, protocol
        dpy = display.Display(self.env["DISPLAY"])
        try:
            window = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
            extents = dpy.intern_atom("_NET_FRAME_EXTENTS")
            event = protocol.event.ClientMessage(window=window,
                                                 client_type=dpy.intern_atom("_NET_REQUEST_FRAME_EXTENTS"),
                                                 data=(32, [0, 0, 0, 0, 0]))
            dpy.screen().root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
            dpy.sync()
            answered = wait_for(lambda: window.get_full_property(extents, X.AnyPropertyType))
            window.destroy()
            dpy.sync()
            return bool(answered)
        finally:
            dpy.close()

    def run(self, *args):
        return subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=WAIT).stdout

    def xprop(self, *args):
        return self.run("xprop", *args)


class Program:
    """The program under test with its windows, accessible objects and keys."""

    def __init__(self, session, profile_changes):
        self.session = session
        folder = tempfile.mkdtemp(prefix="run-", dir=session.folder)
        with open(os.path.join(SOURCE, "tools", "devsim", "profiles", "demo.json"), encoding="utf-8") as f:
            profile = json.load(f)
        profile_changes(profile)
        self.profile = os.path.join(folder, "device.json")
        with open(self.profile, "w", encoding="utf-8") as f:
            json.dump(profile, f)
        env = dict(session.env)
        env.update(OSTRANA_FTD2XX=os.path.join(BUILD, "bin", "libostrana_devsim.so"),
                   OSTRANA_DEVSIM_PROFILE=self.profile,
                   # Nothing leaves the machine: the services are a closed port here.
                   OSTRANA_UPDATE_URL="http://127.0.0.1:9/", OSTRANA_QC_REPORT_URL="http://127.0.0.1:9/",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   ASAN_OPTIONS="detect_leaks=0")
        self.log = os.path.join(folder, "program.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen([os.path.join(BUILD, "bin", "ostrana")], env=env, stdout=log,
                                            stderr=subprocess.STDOUT)
        self.main = wait_for(lambda: self.window("Ostrana") or self.process.poll() is not None)
        if self.main is True:
            # A program that ends at once failed, or handed its command line to a running
            # instance (one per user; the session's folder of messages keeps out the user's own).
            self.main = None
            with open(self.log, "a") as log:
                log.write("the program ended at once with code %d\n" % self.process.returncode)

    def log_tail(self):
        with open(self.log, errors="replace") as f:
            return "".join(line for line in f.readlines()[-30:] if "QAccessibleTable" not in line)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    # Windows, as the window manager sees them.

    def windows(self):
        """The program's windows the window manager manages (mapped), as {id: caption}."""
        result = {}
        listing = self.session.xprop("-root", "_NET_CLIENT_LIST")
        ids = listing.split("#", 1)[1].replace(",", " ").split() if "#" in listing else []
        for window in ids:
            props = self.session.xprop("-id", window, "_NET_WM_PID", "_NET_WM_NAME")
            if "= %d" % self.process.pid not in props:
                continue
            name = props.split("_NET_WM_NAME(UTF8_STRING) = ", 1)[-1].strip()
            result[window] = json.loads(name) if name.startswith('"') else ""
        return result

    def window(self, caption):
        for window, name in self.windows().items():
            if name == caption:
                return window
        return None

    def prop(self, window, name):
        text = self.session.xprop("-id", window, name)
        return text.split("=", 1)[1].strip() if "=" in text else ""

    def wm_close(self, window):
        """Closes a window as its close button does: through the window manager."""
        from Xlib import X, display, protocol
        dpy = display.Display(self.session.env["DISPLAY"])
        target = dpy.create_resource_object("window", int(window, 16))
        event = protocol.event.ClientMessage(window=target, client_type=dpy.intern_atom("_NET_CLOSE_WINDOW"),
                                             data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        dpy.screen().root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        # A round trip before the connection closes: with a flush alone the request now and
        # then never reached the program when the connection closed right after it.
        dpy.sync()
        dpy.close()

    def keys(self, window, *keys):
        self.session.run("xdotool", "windowactivate", "--sync", window)
        self.session.run("xdotool", "key", *keys)

    def picture(self, name):
        if shutil.which("import"):
            folder = os.path.join(BUILD, "screenshots")
            os.makedirs(folder, exist_ok=True)
            self.session.run("import", "-window", "root", os.path.join(folder, "e2e-%s.png" % name))

    # Accessible objects.

    def application(self):
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def find(self, role, name=None, within=None, showing=True):
        """The first accessible of that role (and name) below within (the application);
        with showing, only shown objects and only below shown ones."""
        root = within if within is not None else self.application()
        if root is None:
            return None
        return next((child for child in descendants(root, showing)
                     if child.getRoleName() == role and (name is None or child.name == name)), None)

    def window_object(self, caption):
        """The accessible of a shown dialog (any top-level window but the main one) whose
        name the caption begins with (a window system may append to a caption)."""
        app = self.application()
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window is not None and window.name and caption and caption.startswith(window.name) and \
                    window.getRoleName() != "frame" and has_state(window, "STATE_SHOWING"):
                return window
        return None

    @staticmethod
    def names(role, within):
        """The names of the shown accessibles of that role below within."""
        return [child.name for child in descendants(within) if child.getRoleName() == role]

    @staticmethod
    def press(accessible):
        """Runs the first action (a click). An action that opens a modal dialog answers only
        when the dialog closes, so the answer is not waited for."""
        from gi.repository import Atspi, GLib
        Atspi.set_timeout(1500, 30000)
        try:
            accessible.queryAction().doAction(0)
        except GLib.GError:
            pass
        finally:
            Atspi.set_timeout(25000, 30000)

    def grab(self, x, y, width, height):
        """Luminance rows of a part of the screen."""
        from Xlib import X, display
        dpy = display.Display(self.session.env["DISPLAY"])
        data = dpy.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        dpy.close()
        return [[(data[o + 2] * 299 + data[o + 1] * 587 + data[o] * 114) // 1000
                 for o in range(row * width * 4, (row + 1) * width * 4, 4)] for row in range(height)]


def has_state(accessible, state):
    """Whether the accessible is in the state of that name ("STATE_SHOWING", ...)."""
    import pyatspi
    return getattr(pyatspi, state) in accessible.getState().getStates()


def descendants(node, showing=True):
    """The accessibles below node, depth first, each before its own; with showing, only
    shown ones and only below shown ones."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None or (showing and not has_state(child, "STATE_SHOWING")):
            continue
        yield child
        yield from descendants(child, showing)


def text_span(rows, limit=None):
    """Width in pixels of the text drawn in rows: from the first to the last column that
    differs clearly from the background (the most common value); columns from limit on are
    left out."""
    values = sorted(v for row in rows for v in row)
    background = values[len(values) // 2]
    columns = [i for i in range(len(rows[0]) if limit is None else limit)
               if any(abs(row[i] - background) > 90 for row in rows)]
    return columns[-1] - columns[0] + 1 if columns else 0


def extents(accessible):
    import pyatspi
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


class ProgramTestCase(unittest.TestCase):
    """One program for the tests of a class, run in the order of their names; the X session
    is shared by all."""

    program = None
    profile_changes = staticmethod(lambda profile: None)

    @classmethod
    def setUpClass(cls):
        cls.program = Program(SESSION, cls.profile_changes)
        if not cls.program.main:
            log = cls.program.log_tail()
            cls.program.stop()
            raise AssertionError("the main window did not appear:\n" + log)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()

    def other_window(self, timeout=WAIT):
        """A window of the program other than the main window and the wait dialog, as
        (window, caption); (None, None) when none appears."""
        def other():
            for window, caption in self.program.windows().items():
                if window != self.program.main and not caption.startswith(WAIT_CAPTION):
                    return window, caption
            return None
        return wait_for(other, timeout) or (None, None)

    def press(self, name, within=None, role="push button"):
        button = wait_for(lambda: self.program.find(role, name, within))
        self.assertIsNotNone(button, "no %s %r" % (role, name))
        self.program.press(button)


class DeviceRoad(ProgramTestCase):
    """A device that carries a newer specification than the installation and answers slowly:
    a question, the notices of a new layer, the ribbon, the save dialog, a slow read."""

    @staticmethod
    def profile_changes(profile):
        profile["identity"]["embeddedSpec"]["revision"] = "1.3.0"
        profile["commands"] = ["delay 200"]

    def test_1_a_standard_question_speaks_german(self):
        program = self.program
        program.keys(program.main, "F4")  # "Neu": the device offers a newer specification
        window, caption = self.other_window()
        self.assertIsNotNone(window, "no question after F4")
        # A box that names no caption has the program's, with nothing appended.
        question = wait_for(lambda: program.window_object(caption))
        self.assertIsNotNone(question)
        buttons = program.names("push button", question)
        program.picture("question")
        # No: a layer with the installation's specification (the tests after this use it).
        self.press("No" if "No" in buttons else "Nein", question)
        self.assertTrue(wait_for(lambda: window not in program.windows()))
        self.assertEqual(caption, "Ostrana")
        self.assertEqual(sorted(buttons), ["Abbrechen", "Ja", "Nein"])

    def test_2_a_notice_has_its_own_caption(self):
        program = self.program
        captions = []
        for _ in range(3):
            window, caption = self.other_window()
            self.assertIsNotNone(window, "notice %d did not appear" % (len(captions) + 1))
            captions.append(caption)
            if len(captions) == 1:
                program.picture("notice")
                program.keys(window, "ctrl+shift+F12")  # skips the countdown
            self.press("Ok", program.window_object(captions[-1]))
            self.assertTrue(wait_for(lambda: window not in program.windows()))
        self.assertEqual(captions, ["Hinweis zur Firmware 2.0", "Füllstandskennlinie", "Mitteilung"])

    def device_box(self):
        box = wait_for(lambda: self.program.find("combo box", "Dosiersteuerung DX 3001"))
        self.assertIsNotNone(box, "no device box naming the device on the ribbon")
        return box

    def test_3_the_ribbon_names_the_device(self):
        self.device_box()

    def test_4_the_ribbon_shows_the_whole_device_name(self):
        box = self.device_box()
        x, y, width, height = extents(box)
        # The name as drawn in the box, up to its arrow, against the name drawn whole in the
        # entry of its list.
        shown = text_span(self.program.grab(x, y, width, height), width - height)
        self.program.press(box)
        entry = wait_for(lambda: self.program.find("list item", "Dosiersteuerung DX 3001", box))
        self.assertIsNotNone(entry)
        # The entry as far as its list shows it.
        ex, ey, ew, eh = extents(entry)
        lx, ly, lw, lh = extents(entry.parent)
        left, top = max(ex, lx), max(ey, ly)
        right, bottom = min(ex + ew, lx + lw), min(ey + eh, ly + lh)
        whole = text_span(self.program.grab(left, top, right - left, bottom - top))
        self.program.keys(self.program.main, "Escape")
        self.assertGreater(whole, 0)
        self.assertGreaterEqual(shown + 2, whole, "%d of %d pixels of the name shown" % (shown, whole))

    def test_5_the_file_dialog_speaks_german(self):
        program = self.program
        save = wait_for(lambda: program.find("push button", "Speichern"))
        self.assertIsNotNone(save)
        item = program.find("menu item", "Speichern unter...", save, showing=False)
        self.assertIsNotNone(item)
        program.press(item)
        window, caption = self.other_window()
        self.assertIsNotNone(window, "no save dialog")
        dialog = wait_for(lambda: program.window_object(caption))
        self.assertIsNotNone(dialog)
        labels = program.names("label", dialog)
        buttons = program.names("push button", dialog)
        program.picture("save-dialog")
        self.press("Cancel" if "Cancel" in buttons else "Abbrechen", dialog)
        self.assertTrue(wait_for(lambda: window not in program.windows()))
        self.assertEqual(caption, "Speichern unter...")
        for label in ("Suchen in:", "Dateiname:", "Dateien des Typs:"):
            self.assertIn(label, labels)
        for button in ("Speichern", "Abbrechen"):
            self.assertIn(button, buttons)

    def test_6_the_wait_dialog_and_a_close_during_it(self):
        program = self.program
        program.keys(program.main, "F11")  # a slow read
        window = wait_for(lambda: next((w for w, c in program.windows().items() if c.startswith(WAIT_CAPTION)),
                                       None))
        self.assertIsNotNone(window, "no wait dialog; windows: %r" % program.windows())
        program.picture("wait-dialog")
        caption = program.windows().get(window)
        motif = [int(v, 0) for v in program.prop(window, "_MOTIF_WM_HINTS").split(",")]
        frame = program.prop(window, "_NET_FRAME_EXTENTS").replace(" ", "")
        dialog = wait_for(lambda: program.window_object(caption))
        labels = program.names("label", dialog) if dialog else []

        # The window manager closes the disabled main window: it stays, and so does the
        # wait; Escape then cancels the read, and the window is still there. The close
        # reaches the program before the key however slow the window manager is: it has
        # passed the close on before it answers the fence. (The second lets a wrong close
        # show before the key.)
        program.wm_close(program.main)
        self.assertTrue(self.program.session.wm_fence(), "the window manager does not answer")
        time.sleep(1)
        windows_after_close = program.windows()
        program.keys(window, "Escape")
        self.assertTrue(wait_for(lambda: window not in program.windows()), "the wait dialog stayed")
        time.sleep(0.5)
        self.assertIn(program.main, windows_after_close)
        self.assertIn(window, windows_after_close)
        self.assertIn(program.main, program.windows())
        self.assertIsNone(program.process.poll())

        # No frame of the window manager, so no buttons to minimise, maximise or close:
        # the dialog shows its caption itself.
        self.assertEqual(caption, WAIT_CAPTION)
        self.assertTrue(motif[0] & 2 and motif[2] == 0, "window manager decorations: %r" % motif)
        self.assertEqual(frame, "0,0,0,0")
        self.assertIn(WAIT_CAPTION, labels)

    def test_7_closing_the_main_window_ends_the_program(self):
        program = self.program
        program.wm_close(program.main)
        try:
            code = program.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the program still runs after its main window closed; windows: %r\n%s"
                      % (program.windows(), program.log_tail()))
        self.assertEqual(code, 0, program.log_tail())


class NoAnswer(ProgramTestCase):
    """The converter is not there: a read ends in an error, shown without the wait dialog."""

    @staticmethod
    def profile_changes(profile):
        profile["commands"] = ["unplug"]

    def test_a_read_without_a_device_shows_its_error_alone(self):
        program = self.program
        program.keys(program.main, "F11")

        window, caption = self.other_window()
        self.assertIsNotNone(window, "no error; windows: %r" % program.windows())
        dialog = wait_for(lambda: program.window_object(caption))
        self.assertIsNotNone(dialog)
        program.picture("no-answer")
        self.assertIn("Das Gerät antwortet nicht.", self.all_text(dialog))
        self.assertFalse([c for c in program.windows().values() if c.startswith(WAIT_CAPTION)],
                         "the wait dialog is still on screen")
        self.press("Ok", dialog)

    @staticmethod
    def all_text(node):
        """The text of every text object below node."""
        result = []
        for child in descendants(node, showing=False):
            try:
                result.append(child.queryText().getText(0, -1))
            except NotImplementedError:
                pass
        return " ".join(result)


class Reachable(ProgramTestCase):
    """Every command named and reachable through the accessibility bus, and an action there
    doing what a click does."""

    def test_1_the_ribbons_commands_are_named(self):
        program = self.program
        frame = wait_for(lambda: program.find("frame", "Ostrana"))
        self.assertIsNotNone(frame)
        ribbon = frame.getChildAtIndex(0)
        unnamed = []
        named = set()
        for child in descendants(ribbon, showing=False):
            if child.getRoleName() in ("push button", "check box", "menu item", "combo box"):
                (named.add(child.name) if child.name else unnamed.append(child.getRoleName()))
        self.assertEqual(unnamed, [])
        for command in ("Ostrana", "Neu", "Schließen", "Lesen", "Schreiben", "Starten", "Stoppen",
                        "USB-Verbindung", "Aktualisieren", "Rettungsmodus", "Einstellungen",
                        "Sprache ändern", "Nach Updates suchen", "Über Ostrana", "Inhaltsverzeichnis",
                        "Beenden"):
            self.assertIn(command, named)
        button = program.find("push button", "Ostrana", ribbon)
        actions = button.queryAction()
        self.assertIn("Press", [actions.getName(i) for i in range(actions.nActions)])
        self.assertEqual(program.find("menu item", "Beenden", button, showing=False).description,
                         "Beendet die Anwendung.")

    def test_2_the_expert_view_through_the_bus_shows_its_tabs(self):
        program = self.program
        program.keys(program.main, "F4")  # "Neu": a layer with its notices
        for _ in range(3):
            window, caption = self.other_window()
            self.assertIsNotNone(window, "a notice did not appear")
            program.keys(window, "ctrl+shift+F12")  # skips the countdown
            self.press("Ok", program.window_object(caption))
            self.assertTrue(wait_for(lambda: window not in program.windows()))
        expert = wait_for(lambda: program.find("check box", "Expertenansicht"))
        self.assertIsNotNone(expert)
        tab = program.find("page tab", "Sensoren", showing=False)
        self.assertIsNotNone(tab)
        hidden_before = not has_state(tab, "STATE_VISIBLE") and not has_state(tab, "STATE_SHOWING")
        expert.queryAction().doAction(0)  # Toggle
        shown = wait_for(lambda: has_state(tab, "STATE_SHOWING"))
        checked = has_state(expert, "STATE_CHECKED")
        program.picture("expert-view")
        expert.queryAction().doAction(0)
        hidden_again = wait_for(lambda: not has_state(tab, "STATE_VISIBLE"))
        self.assertTrue(hidden_before, "the hidden tab is reported visible")
        self.assertTrue(shown, "the tab did not show after the toggle")
        self.assertTrue(checked)
        self.assertTrue(hidden_again)

    def test_3_the_recovery_mode_through_the_bus_asks_first(self):
        program = self.program
        self.press("Allgemein", role="page tab")
        recovery = wait_for(lambda: program.find("check box", "Rettungsmodus"))
        self.assertIsNotNone(recovery)
        program.press(recovery)
        window, caption = self.other_window()
        self.assertIsNotNone(window, "no warning before the recovery mode")
        program.picture("recovery-warning")
        program.keys(window, "Escape")
        self.assertTrue(wait_for(lambda: window not in program.windows()))
        unchecked_after_escape = not has_state(recovery, "STATE_CHECKED")
        program.press(recovery)
        window, caption = self.other_window()
        self.assertIsNotNone(window, "no warning the second time")
        self.press("Ignorieren", program.window_object(caption))
        self.assertTrue(wait_for(lambda: window not in program.windows()))
        checked = wait_for(lambda: has_state(recovery, "STATE_CHECKED"))
        self.assertTrue(unchecked_after_escape, "the tick stayed although the warning was refused")
        self.assertTrue(checked, "the recovery mode did not start")


SESSION = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def missing():
    """What the tests need and this machine lacks."""
    lacking = [tool for tool in TOOLS if not shutil.which(tool)]
    for module in ("pyatspi", "Xlib"):
        try:
            __import__(module)
        except ImportError:
            lacking.append("python3 module " + module)
    return lacking


def main():
    global BUILD, SESSION
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    BUILD = os.path.abspath(sys.argv.pop(1))
    lacking = missing()
    if lacking:
        print("skipped: missing " + ", ".join(lacking))
        return SKIPPED
    SESSION = XSession()
    try:
        if not SESSION.start():
            print("skipped: the X server or the window manager did not start")
            return SKIPPED
        os.environ.update(SESSION.env)  # the accessibility bus of the session
        # pyatspi warns of its own deprecated calls.
        result = unittest.main(argv=sys.argv, exit=False, verbosity=2, warnings="ignore").result
        return 0 if result.wasSuccessful() else 1
    finally:
        SESSION.stop()


if __name__ == "__main__":
    sys.exit(main())
