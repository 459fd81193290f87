"""The control window on a real X server (Xvfb, the xcb platform; Xvnc where the screen turns),
read the way a screen reader reads it (AT-SPI on a private session bus) and driven through the
same accessible actions:

- the window opens serving; a real client logs in and the user log shows it, then not after it
  has gone; every text of the window reaches the reader (labels, the group box, the notice line,
  radio buttons as radio buttons, the About box); a screenshot of the screen is written;
- the reader's own actions on buttons do what a click does, once: the radio buttons' Toggle
  switches the log shown (and back), a push button's Press stops the server and starts it again,
  a settings check box's Toggle, with the sheet's OK pressed, turns anonymous login off;
- the reader's press on what opens a modal window (the notice line, File > 设置..., Help >
  关于...) returns while the window is open, which the reader then reads and closes with its own
  取消 or 确定, once;
- the keep-awake step: the X server's idle time stays under 12 s while serving with the power
  setting on, and passes 15 s once the server is stopped, or while serving with the setting off;
- a session manager of the test's own (XSMP): a checkpoint of the session leaves the program
  serving, the end of the session ends it as its Exit does (status 0, the settings saved);
- the system's low-memory warning (on a private system bus) turns both counters to MEMLOW;
- one program per device directory: a second vorsend brings the hidden first one back and ends
  with 0, also after 500 connections to its socket that never sent a request, which it closes
  within a few seconds; vorsendd refuses the directory vorsend holds, and vorsend refuses the one vorsendd holds
  with a message box the reader can read ("确定" from Qt's own Chinese texts) and status 1;
- a screen that turns at run time (Xvnc and xrandr) turns the window's arrangement with it, and
  back; a screenshot of each;
- the connection window (a click on the address field): the URL and its QR code decoded from a
  screenshot (zbarimg), in both arrangements, its controls inside it and apart; the state of FTP
  over TLS (offered, required, off) and the fingerprint as the reader reads them, the fingerprint
  equal to openssl's of tls/cert.pem; its check box, ticked by a real click and unticked by the
  reader's action, switching the running server (a login in clear refused with 530, then taken)
  and saved in the hive at the end;
- Help opens vorsend.htm (the one next to the program) with the desktop's handler; without a
  handler, or without the file, nothing is reported and the window goes on."""

import glob
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import x_test_support
from x_test_support import free_port
import harness  # noqa: E402  (tests/e2e, on the path x_test_support sets)
import private_avahi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from control_window_screens import png_of_xwd  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
VORSEND = os.environ.get("VORSEND", os.path.join(HERE, "../../build/vorsend"))
VORSENDD = os.environ.get("VORSENDD", os.path.join(os.path.dirname(VORSEND), "vorsendd"))
SCREENSHOTS = os.environ.get("VORSEND_SCREENSHOTS", tempfile.gettempdir())
# pyatspi and GLib's bindings come with the system's Python, whatever runs the tests.
SYSTEM_PYTHON = "/usr/bin/python3"
PROBE = os.path.join(HERE, "atspi_probe.py")
SESSION_MANAGER = os.path.join(HERE, "session_manager_standin.py")
TIMEOUT = 40
TITLE = "Brivo FTP"
REQUIRE_TLS = "Require TLS for every login"

HIVE_HEAD = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"

# Owns the low-memory monitor's name on the given bus and sends its warning every half second.
LOW_MEMORY_MONITOR = r"""
import sys, time
from gi.repository import Gio, GLib
flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
         Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", GLib.Variant("(su)", ("org.freedesktop.LowMemoryMonitor", 0)),
              None, 0, -1, None)
while True:
    bus.emit_signal(None, "/org/freedesktop/LowMemoryMonitor", "org.freedesktop.LowMemoryMonitor",
                    "LowMemoryWarning", GLib.Variant("(y)", (50,)))
    bus.flush_sync(None)
    time.sleep(0.5)
"""


def wait_for(predicate, timeout=TIMEOUT):
    return x_test_support.wait_for(predicate, timeout, 0.2)


class WindowOnX(unittest.TestCase):
    NEEDS_RESIZABLE_SCREEN = ("test_the_window_turns_with_the_screen",
                              "test_the_connection_window_shows_the_url_as_a_qr_code_and_turns")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorsend-x-")
        self.processes = []
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        # A handler for "open this document" that writes down what it was given.
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        self.opened = os.path.join(self.dir, "opened")
        handler = os.path.join(self.bin, "xdg-open")
        with open(handler, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % self.opened)
        os.chmod(handler, stat.S_IRWXU)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        PATH=self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "BROWSER"):
            self.env.pop(name, None)
        self.env.update(self.start_display())
        # Private session and system buses: the accessibility bus starts from the session bus.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_bus()
        self.device = os.path.join(self.dir, "device")
        os.makedirs(os.path.join(self.device, "storage"))
        self.port = free_port()

    def tearDown(self):
        x_test_support.stop_processes(self.processes)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_display(self):
        """Starts the display server; returns what names it to a program."""
        if self._testMethodName in self.NEEDS_RESIZABLE_SCREEN:
            # Xvnc's screen can change its size at run time (RandR), a handheld-sized one here.
            self.start_with_fd(["Xvnc", "-displayfd", "{fd}", "-geometry", "480x640",
                                "-depth", "24", "-SecurityTypes", "None",
                                "-rfbport", "-1", "-nolisten", "tcp"])
        else:
            self.start_with_fd(["Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                "480x800x24", "-nolisten", "tcp"])
        return {"DISPLAY": ":" + self.xvfb_display, "QT_QPA_PLATFORM": "xcb"}

    # --- Processes ---

    def start(self, args, env=None, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(args, env=env, **kw)
        self.processes.append(p)
        return p

    def start_with_fd(self, args, env=None):
        """Starts a server that writes its address on a pipe ({fd} in args); the address is kept
        in self.xvfb_display or returned by start_bus."""
        read_end, write_end = os.pipe()
        p = self.start([a.replace("{fd}", str(write_end)) for a in args], env=env,
                       pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            line = f.readline().strip()
        self.assertTrue(line, "%s gave no address" % args[0])
        self.xvfb_display = line
        return p

    def start_bus(self):
        saved = getattr(self, "xvfb_display", None)
        # The bus gets the test's own runtime folder: the accessibility bus it starts puts its
        # socket there, not in the home folder that every other test on the machine shares.
        self.start_with_fd(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
                           env=self.env)
        address, self.xvfb_display = self.xvfb_display, saved
        return address

    def write_hive(self, **values):
        settings = dict(port=self.port, autolisten=1, anonym=1, logmode=1, poweron=1)
        settings.update(values)
        with open(os.path.join(self.device, "registry.reg"), "w", encoding="utf-8") as f:
            f.write(HIVE_HEAD + "".join('"%s"=dword:%08x\r\n' % kv for kv in settings.items()))

    def hive(self):
        with open(os.path.join(self.device, "registry.reg"), "rb") as f:
            return f.read()

    def start_vorsend(self, program=VORSEND, env=None, **kw):
        return self.start([program], env=dict(env or self.env, VORSEND_DEVICE_DIR=self.device),
                          **kw)

    def run_vorsend(self, **kw):
        return subprocess.run([VORSEND], env=dict(self.env, VORSEND_DEVICE_DIR=self.device),
                              capture_output=True, text=True, timeout=TIMEOUT, **kw)

    # --- The X server ---

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout

    def ways_to_close_a_window(self):
        """Its 确定, and the Escape key (X input)."""
        return ("确定", "Escape")

    def shown_windows(self):
        return self.x("xdotool", "search", "--onlyvisible", "--name", TITLE).split()

    def idle_ms(self):
        return int(self.x("xprintidle").strip())

    def idle_peak_while(self, seconds):
        peak, end = 0, time.time() + seconds
        while time.time() < end:
            peak = max(peak, self.idle_ms())
            time.sleep(0.5)
        return peak

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name)
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent"], env=self.env, stdout=f, check=True)
        return path

    def check_screenshot(self, path):
        self.assertGreater(os.path.getsize(path), 480 * 800)

    # --- The screen reader's view ---

    def tree(self, program):
        r = subprocess.run([SYSTEM_PYTHON, PROBE, "tree", str(program.pid)], env=self.env,
                           capture_output=True, text=True, timeout=4 * TIMEOUT)
        return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else []

    def press(self, program, name, action=None, within=None):
        """Runs the node's first action, or the one called `action` ("Press", "Toggle"); with
        `within` (seconds), the reader's call must have returned by then."""
        # Until the node is there and takes the action (a window still opening has not got it).
        args = ["press", str(program.pid), name] if action is None else [
            "act", str(program.pid), name, action]
        if within is not None:
            args.append(str(within))
        r = None
        deadline = time.time() + 2 * TIMEOUT
        while r is None or (r.returncode not in (0, 3) and time.time() < deadline):
            r = subprocess.run([SYSTEM_PYTHON, PROBE] + args,
                               env=self.env, capture_output=True, text=True, timeout=2 * TIMEOUT)
            if r.returncode not in (0, 3):
                time.sleep(0.5)
        self.assertEqual(r.returncode, 0, "%s: %s%s" % (name, r.stdout, r.stderr))

    def states(self, program, name, role):
        """The states of the first node of that name and role (empty when there is none)."""
        return next((set(n["states"]) for n in self.tree(program)
                     if n["name"] == name and n["role"] == role), set())

    def where(self, program, name, role=None):
        """The node's rectangle on the screen (x, y, width, height); the first of that role when
        given."""
        box = wait_for(lambda: subprocess.run(
            [SYSTEM_PYTHON, PROBE, "where", str(program.pid), name] + ([role] if role else []),
            env=self.env,
            capture_output=True, text=True, timeout=4 * TIMEOUT).stdout.split())
        self.assertEqual(len(box), 4, "%s is not on the screen" % name)
        return tuple(map(int, box))

    def click(self, program, name):
        """A real click (X input) on the node."""
        x, y, w, h = self.where(program, name)
        self.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")

    def tick(self, program, name):
        """A real click on a check box's mark, at its left end."""
        x, y, w, h = self.where(program, name)
        self.x("xdotool", "mousemove", str(x + h // 2), str(y + h // 2), "click", "1")

    def find(self, program, timeout=TIMEOUT, **wanted):
        """The first accessible node whose fields match `wanted` (a text field by regex)."""
        def match(node):
            return all(re.fullmatch(v, node[k] or "") if isinstance(v, str) else node[k] == v
                       for k, v in wanted.items())
        return wait_for(lambda: next((n for n in self.tree(program) if match(n)), None), timeout)

    def assert_box_says(self, program, text):
        """A message box of a program just started shows `text` (a regex) as a readable label. A
        program under a sanitizer on a loaded machine takes a while to reach the bus, and a box
        that comes while the window opens has no shown window to wait for first: hence the longer
        wait. A failure names what the reader saw."""
        if self.find(program, timeout=3 * TIMEOUT, role="label", name=text):
            return
        seen = [(n["role"], n["name"]) for n in self.tree(program)]
        self.fail("no readable message box; the reader sees %r; the program %s" % (
            seen, "is running" if program.poll() is None else "ended with %s" % program.poll()))

    def open_window(self, env=None, **hive):
        self.write_hive(**hive)
        program = self.start_vorsend(env=env)
        self.assertTrue(wait_for(self.shown_windows), "no control window")
        self.assertTrue(self.find(program, role="filler", name="Brivo FTP 服务器"),
                        "the window does not reach the accessibility bus")
        return program

    def exit_window(self, program):
        self.press(program, "退出")
        self.assertEqual(program.wait(TIMEOUT), 0)

    # --- The tests ---

    def test_a_client_in_the_user_log_every_text_readable_and_the_display_kept_awake(self):
        import ftplib
        program = self.open_window()
        nodes = self.tree(program)
        seen = {(n["name"], n["role"]) for n in nodes}
        for label in ("IP 地址：", "接收：", "发送：", "状态：", "匿名登录已开启"):
            self.assertIn((label, "label"), seen)
        self.assertIn("服务器状态", {name for name, _ in seen})  # the group box
        for button in ("停止", "后台", "退出"):
            self.assertIn((button, "push button"), seen)
        for item in ("设置...", "退出", "用户日志", "流量统计", "帮助主题...", "关于..."):
            self.assertIn((item, "menu item"), seen)
        self.assertIn(("活动日志", "radio button"), seen)
        self.assertIn(("用户日志", "radio button"), seen)
        self.assertIn("checked", next(n for n in nodes if n["name"] == "用户日志")["states"])
        # Each value field is named after its label, and reads its value.
        self.assertTrue(self.find(program, role="text", name="状态", text="在线"), "state field")
        for field in ("IP 地址", "接收", "发送"):
            self.assertIn((field, "text"), seen)

        client = ftplib.FTP()
        client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
        client.login()
        line = r"anonym\t\w+\t127\.0\.0\.1"
        self.assertTrue(self.find(program, role="list item", name=line), "no user log line")
        self.assertTrue(self.find(program, role="list item", name=r"User\tCmd\tIP"))
        self.check_screenshot(self.screenshot("vorsend-xvfb-serving.xwd"))
        client.quit()
        self.assertTrue(wait_for(lambda: not any(
            re.fullmatch(line, n["name"]) for n in self.tree(program))), "the line stayed")

        # The About box reads like the window: its line and its button.
        self.click(program, "帮助")
        self.click(program, "关于...")
        self.assertTrue(self.find(program, role="label", name="Brivo FTP 服务器， 版本 1.0"))
        self.press(program, "确定")
        self.assertTrue(wait_for(lambda: not any(
            n["name"] == "Brivo FTP 服务器， 版本 1.0" for n in self.tree(program))))

        self.check_kept_awake_while_serving(program)
        self.press(program, "停止")
        self.assertTrue(self.find(program, role="push button", name="开始"))
        self.assertTrue(self.find(program, role="text", text="离线"))
        self.check_let_fall_idle(program, "the display was kept awake with the server stopped")
        self.exit_window(program)

    def test_the_readers_actions_on_buttons_do_what_a_click_does(self):
        program = self.open_window(logmode=0)

        def user_log_shown():
            return any(n["role"] == "list item" and n["name"] == "User\tCmd\tIP"
                       for n in self.tree(program))

        # The log view switch: each radio button's own action switches the log, and the check
        # marks follow (the window checks the one of the view it shows, on every refresh).
        self.assertFalse(user_log_shown())
        for radio, other, user_log in (("用户日志", "活动日志", True), ("活动日志", "用户日志", False)):
            with self.subTest(radio):
                self.press(program, radio, "Toggle")
                self.assertTrue(wait_for(lambda: user_log_shown() == user_log),
                                "the log did not switch")
                readable = {"focusable", "enabled", "showing"}

                def marks():
                    return [self.states(program, name, "radio button") & (readable | {"checked"})
                            for name in (radio, other)]

                self.assertTrue(wait_for(lambda: marks() == [readable | {"checked"}, readable]),
                                marks())
        # Back to the user log: the view the exit saves.
        self.press(program, "用户日志", "Toggle")
        self.assertTrue(wait_for(user_log_shown))

        # A push button: one press is one click (the server stops, and stays stopped).
        self.press(program, "停止", "Press")
        self.assertTrue(self.find(program, role="push button", name="开始"))
        time.sleep(1)  # a second click would have started it again by now
        self.assertTrue(self.find(program, role="text", name="状态", text="离线", timeout=0))
        self.press(program, "开始", "Press")
        self.assertTrue(self.find(program, role="text", name="状态", text="在线"))

        # A check box of the settings sheet: its action unticks it as a tap does, and the
        # setting is taken with the sheet's OK (pressed too): anonymous login off.
        self.click(program, "文件")
        self.click(program, "设置...")
        box = "允许匿名登录"
        self.assertTrue(self.find(program, role="check box", name=box), "no settings sheet")
        self.assertTrue(wait_for(lambda: self.states(program, box, "check box") >= {
            "checked", "focusable"}))
        self.press(program, box, "Toggle")
        self.assertTrue(wait_for(lambda: self.states(program, box, "check box") & {
            "checked", "focusable"} == {"focusable"}), "the check box stayed ticked")
        time.sleep(1)  # one action, one change: not ticked again by a second click
        self.assertTrue(wait_for(lambda: self.states(program, box, "check box") & {
            "checked", "focusable"} == {"focusable"}), "ticked again")
        self.press(program, "确定", "Press")
        self.assertTrue(wait_for(lambda: not any(n["name"] == "匿名登录已开启"
                                                 for n in self.tree(program))),
                        "the notice line still says anonymous login is on")
        self.exit_window(program)
        hive = self.hive()
        self.assertIn(b'"anonym"=dword:00000000', hive)
        self.assertIn(b'"logmode"=dword:00000001', hive)

    def test_the_readers_actions_that_open_a_modal_window_return_while_it_is_open(self):
        program = self.open_window()
        # The notice line and File > 设置... open the settings sheet: the reader's call returns
        # while the sheet is open, the sheet reads as usual, and its 取消 closes it through the
        # reader too. One action is one sheet: none opens again once it has closed.
        sheet = "允许匿名登录"
        for opener in ("匿名登录已开启", "设置..."):
            with self.subTest(opener):
                self.press(program, opener, "Press", within=10)
                self.assertTrue(self.find(program, role="check box", name=sheet),
                                "no settings sheet")
                self.press(program, "取消", "Press", within=10)
                self.assertTrue(wait_for(lambda: not self.find(
                    program, role="check box", name=sheet, timeout=0)), "the sheet stayed open")
                time.sleep(1)
                self.assertFalse(self.find(program, role="check box", name=sheet, timeout=0),
                                 "a second sheet opened")
        # Help > 关于... the same way, with the About box's 确定.
        about = "Brivo FTP 服务器， 版本 1.0"
        self.press(program, "关于...", "Press", within=10)
        self.assertTrue(self.find(program, role="label", name=about), "no About box")
        self.press(program, "确定", "Press", within=10)
        self.assertTrue(wait_for(lambda: not self.find(program, role="label", name=about,
                                                       timeout=0)), "the About box stayed open")
        # Cancelled: anonymous login is still on, and the window goes on as before.
        self.assertTrue(self.find(program, role="label", name="匿名登录已开启"))
        self.exit_window(program)
        self.assertIn(b'"anonym"=dword:00000001', self.hive())

    def check_kept_awake_while_serving(self, program):
        # Serving with the power setting on: the idle time keeps going back to 0. The reader's
        # actions are no input to the X server, so only the keep-awake step resets it.
        self.assertLess(self.idle_peak_while(24), 12000)

    def check_let_fall_idle(self, program, why):
        self.assertTrue(wait_for(lambda: self.idle_ms() > 15000, 30), why)

    def test_a_stop_signal_ends_as_the_exit_does_also_with_the_settings_sheet_open(self):
        import signal
        program = self.open_window()
        self.click(program, "文件")
        self.click(program, "设置...")
        self.assertTrue(self.find(program, role="push button", name="取消"), "no settings sheet")
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(TIMEOUT), 0)
        self.assertIn(b'"logsize"=dword:', self.hive())  # saved: the test's hive had none

    def test_a_session_checkpoint_keeps_the_window_and_the_session_end_ends_it_as_the_exit_does(self):
        # A session manager of the test's own (XSMP), which the program registers with.
        record = os.path.join(self.dir, "session")
        manager = self.start([sys.executable, SESSION_MANAGER, record], stdin=subprocess.PIPE)
        self.addCleanup(manager.stdin.close)

        def lines():
            try:
                with open(record) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        listening = wait_for(lambda: [l for l in lines() if l.startswith("listening ")])
        self.assertTrue(listening, "no session manager")
        env = dict(self.env, SESSION_MANAGER=listening[0].split(" ", 1)[1],
                   ICEAUTHORITY=os.path.join(self.dir, "iceauthority"))
        program = self.open_window(env=env)
        self.assertTrue(wait_for(lambda: "registered" in lines()), "the program did not register")
        # A setting changed in the window since the start: the log it shows.
        self.assertTrue(self.find(program, role="list item", name=r"User\tCmd\tIP"))
        self.press(program, "流量统计")
        self.assertTrue(wait_for(lambda: not any(
            n["name"] == "User\tCmd\tIP" for n in self.tree(program))), "still the user log")

        def ask(request, answers):
            manager.stdin.write(request.encode() + b"\n")
            manager.stdin.flush()
            self.assertTrue(wait_for(lambda: lines().count("save-yourself-done 1") == answers),
                            "no answer to the %s" % request)

        # A checkpoint saves the session and it goes on: so does the program, serving.
        ask("checkpoint", 1)
        time.sleep(2)
        self.assertIsNone(program.poll(), "a checkpoint ended the program")
        self.assertTrue(self.find(program, role="text", name="状态", text="在线"))
        # The end of the session (a logout): the program ends as its Exit does.
        ask("logout", 2)
        self.assertEqual(program.wait(TIMEOUT), 0)
        hive = self.hive()
        self.assertIn(b'"logmode"=dword:00000000', hive)
        self.assertIn(b'"logsize"=dword:', hive)

    def test_serving_with_the_power_setting_off_lets_the_display_fall_idle(self):
        program = self.open_window(poweron=0)
        self.assertTrue(self.find(program, role="text", text="在线"))
        self.check_let_fall_idle(program, "the display was kept awake with the power setting off")
        self.exit_window(program)

    def test_the_low_memory_warning_turns_both_counters_to_memlow(self):
        import ftplib
        # The monitor runs before the program, as the system's does.
        self.start([SYSTEM_PYTHON, "-c", LOW_MEMORY_MONITOR, self.env["DBUS_SYSTEM_BUS_ADDRESS"]],
                   env=self.env)
        bus = self.env["DBUS_SYSTEM_BUS_ADDRESS"]
        self.assertTrue(wait_for(lambda: "org.freedesktop.LowMemoryMonitor" in subprocess.run(
            ["dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
            capture_output=True, text=True).stdout), "the monitor did not take its name")
        program = self.open_window()

        def counters():
            # Each client's traffic drains the log, which writes the counters.
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
                client.login()
            texts = [n["text"] for n in self.tree(program) if n["role"] == "text"]
            return texts.count("MEMLOW") == 2

        self.assertTrue(wait_for(counters), "the counters do not read MEMLOW")
        self.exit_window(program)

    def test_a_second_vorsend_brings_back_the_hidden_first_and_ends_with_0(self):
        program = self.open_window()
        self.press(program, "后台")
        self.assertTrue(wait_for(lambda: not self.shown_windows()), "the window did not hide")
        second = self.run_vorsend()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(len(wait_for(self.shown_windows)), 1)
        self.assertIsNone(program.poll())

        # vorsendd cannot have the directory vorsend holds.
        hive = self.hive()
        r = subprocess.run([VORSENDD], env=dict(self.env, VORSEND_DEVICE_DIR=self.device),
                           capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 1)
        self.assertIn("vorsendd: the device directory %s is in use by vorsend (process %d)."
                      % (self.device, program.pid), r.stderr)
        self.assertEqual(self.hive(), hive)
        self.exit_window(program)

    def test_connections_that_never_ask_are_closed_and_a_hand_over_still_works(self):
        program = self.open_window()
        path, = glob.glob(os.path.join(self.env["XDG_RUNTIME_DIR"], "vorsend-*.sock"))

        def descriptors():
            return len(os.listdir("/proc/%d/fd" % program.pid))

        baseline = descriptors()
        idle = []
        for i in range(500):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            if i % 50 == 0:
                s.sendall(b"sho")  # the start of a request that never ends
            idle.append(s)
        try:
            self.assertTrue(wait_for(lambda: descriptors() >= baseline + 500, 10),
                            "the connections were not taken: %d, %d" % (baseline, descriptors()))
            # Closed by the program within a few seconds, while the clients still hold them.
            self.assertTrue(wait_for(lambda: descriptors() <= baseline, 20),
                            "still open: %d, baseline %d" % (descriptors(), baseline))
            idle[0].settimeout(TIMEOUT)
            self.assertEqual(idle[0].recv(16), b"")
        finally:
            for s in idle:
                s.close()
        self.press(program, "后台")
        self.assertTrue(wait_for(lambda: not self.shown_windows()), "the window did not hide")
        second = self.run_vorsend()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(len(wait_for(self.shown_windows)), 1)
        self.exit_window(program)

    def test_vorsend_refuses_the_directory_vorsendd_serves_with_a_readable_box(self):
        self.write_hive()
        server = self.start([VORSENDD], env=dict(self.env, VORSEND_DEVICE_DIR=self.device),
                            stdout=subprocess.PIPE)
        first = server.stdout.readline().decode("utf-8")
        if first.rstrip("\n") == harness.LAN_NOTICE:  # a machine without an Avahi daemon
            first = server.stdout.readline().decode("utf-8")
        self.assertIn("已就绪", first)
        hive = self.hive()
        program = self.start_vorsend(stderr=subprocess.PIPE)
        text = r"vorsend: the device directory .* is in use by vorsendd \(process %d\)\." % server.pid
        self.assert_box_says(program, text)
        self.assertFalse(any(n["name"] == "Brivo FTP 服务器" for n in self.tree(program)))
        self.press(program, "确定")  # Qt's own button text, in Chinese
        self.assertEqual(program.wait(TIMEOUT), 1)
        self.assertRegex(program.stderr.read().decode("utf-8"), text)
        self.assertEqual(self.hive(), hive)
        self.assertIsNone(server.poll())

    def test_a_start_that_cannot_bind_says_why_in_a_box_on_the_screen(self):
        blocker = socket.socket()
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("0.0.0.0", self.port))
        blocker.listen(1)
        try:
            # The box comes while the window opens (autolisten), before the window is shown.
            self.write_hive(autolisten=1)
            program = self.start_vorsend()
            text = (r"Cannot bind to port\nport %d is in use by another program: stop it or choose "
                    r"another port; the port is set on the 网络 page of 文件 > 设置\.\.\." % self.port)
            self.assert_box_says(program, text)
            self.press(program, "确定")
            self.assertTrue(wait_for(self.shown_windows), "no control window")
            self.assertTrue(self.find(program, role="text", text="离线"), "the state is not 离线")
            self.exit_window(program)
        finally:
            blocker.close()

    def test_a_first_start_without_the_privilege_of_port_21_takes_2121(self):
        if shutil.which("setpriv") is None or os.geteuid() != 0:
            self.skipTest("needs root and setpriv to run as a process without the privilege")
        with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
            expected = 21 if int(f.read()) <= 21 else 2121
        with open(os.path.join(self.device, "registry.reg"), "w", encoding="utf-8") as f:
            f.write(HIVE_HEAD + '"autolisten"=dword:00000000\r\n')
        program = self.start(["setpriv", "--bounding-set=-net_bind_service", "--inh-caps=-all",
                              VORSEND], env=dict(self.env, VORSEND_DEVICE_DIR=self.device))
        self.assertTrue(wait_for(self.shown_windows), "no control window")
        self.assertTrue(self.find(program, role="filler", name="Brivo FTP 服务器"))
        self.exit_window(program)
        self.assertIn(b'"port"=dword:%08x' % expected, self.hive())

    def turn_screen(self, width, height):
        mode = "%dx%d" % (width, height)
        output = re.search(r"^(\S+) connected", self.x("xrandr"), re.M).group(1)
        if mode not in self.x("xrandr"):
            self.x("xrandr", "--newmode", mode, "30", str(width), str(width + 1), str(width + 2),
                   str(width + 3), str(height), str(height + 1), str(height + 2), str(height + 3))
            self.x("xrandr", "--addmode", output, mode)
        self.x("xrandr", "--output", output, "--mode", mode)
        self.assertIn("current %d x %d" % (width, height), self.x("xrandr"))

    def test_the_window_turns_with_the_screen(self):
        if shutil.which("Xvnc") is None or shutil.which("xrandr") is None:
            self.skipTest("Xvnc or xrandr not installed")
        program = self.open_window()

        def arrangement():
            # Portrait: the buttons lie below the group box; landscape: at its right.
            gx, gy, gw, gh = self.where(program, "服务器状态")
            bx, by, _, _ = self.where(program, "后台")
            if by >= gy + gh and bx < gx + gw:
                return "portrait"
            if bx >= gx + gw and by < gy + gh:
                return "landscape"
            return "neither"

        self.assertEqual(arrangement(), "portrait")
        self.screenshot("vorsend-xvnc-portrait.xwd")
        self.turn_screen(640, 480)
        self.assertTrue(wait_for(lambda: arrangement() == "landscape"), "did not turn")
        # The window fills the handheld-sized screen it now has.
        _, _, width, height = self.where(program, "Brivo FTP 服务器")
        self.assertGreater(width, height)
        self.screenshot("vorsend-xvnc-landscape.xwd")
        self.turn_screen(480, 640)
        self.assertTrue(wait_for(lambda: arrangement() == "portrait"), "did not turn back")
        self.exit_window(program)

    def open_connection_window(self, program, url):
        """A click (or a reader's press) on the address field, until the window shows the code
        named by the URL: on a loaded machine a click that reaches the control window while the
        last modal window is still going away is lost, as a tap on a phone would be."""
        for _ in range(3):
            self.click(program, "IP 地址")
            if self.find(program, TIMEOUT / 2, role="image", name=re.escape(url)):
                return
        self.fail("no connection window, or its QR code is not named by its URL")

    def test_the_connection_window_shows_the_url_as_a_qr_code_and_turns(self):
        if shutil.which("Xvnc") is None or shutil.which("zbarimg") is None:
            self.skipTest("Xvnc or zbarimg not installed")
        program = self.open_window()
        address = self.find(program, role="text", name="IP 地址")["text"]
        url = "ftp://%s:%d/" % (address, self.port)
        for close in self.ways_to_close_a_window():
            with self.subTest(closed_with=close):
                self.open_connection_window(program, url)
                self.assertTrue(self.find(program, role="label", name=re.escape(url)), "no URL")
                self.assertEqual(decoded_qr_codes(self.screenshot("vorsend-xvnc-connection.xwd")),
                                 ["QR-Code:" + url])
                if close == "Escape":
                    self.x("xdotool", "key", "Escape")
                else:
                    self.press(program, "确定")
                self.assertTrue(wait_for(lambda: not any(
                    n["role"] == "image" and n["name"] == url for n in self.tree(program))),
                    "the connection window stayed open")

        # It follows the screen: the code beside the URL, the state of TLS, the fingerprint and
        # the check box in landscape, below them in portrait, and readable in both; no two of
        # them on each other, all inside the window.
        def arrangement():
            ux, uy, _, uh = self.where(program, url, "label")
            qx, qy, qw, qh = self.where(program, url, "image")
            fingerprint = self.fingerprint_lines(self.tree(program))
            boxes = [self.where(program, name, role) for name, role in (
                (url, "label"), (url, "image"), (fingerprint, "label"),
                (REQUIRE_TLS, "check box"), ("确定", "push button"))]
            wx, wy, ww, wh = self.where(program, "连接", "filler")
            for i, (x, y, w, h) in enumerate(boxes):
                if not (wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh):
                    return "outside the window: %r of %r" % (boxes[i], (wx, wy, ww, wh))
                for (x2, y2, w2, h2) in boxes[i + 1:]:
                    if x < x2 + w2 and x2 < x + w and y < y2 + h2 and y2 < y + h:
                        return "overlapping: %r" % boxes
            fx, fy = boxes[2][:2]
            if qy >= uy + uh and fy >= qy + qh:
                return "portrait"
            if ux >= qx + qw and fx >= qx + qw:
                return "landscape"
            return "neither"

        self.open_connection_window(program, url)
        self.assertEqual(arrangement(), "portrait")
        self.turn_screen(640, 480)
        self.assertTrue(wait_for(lambda: arrangement() == "landscape"), "did not turn")
        self.assertEqual(decoded_qr_codes(self.screenshot("vorsend-xvnc-connection-landscape.xwd")),
                         ["QR-Code:" + url])
        self.turn_screen(480, 640)
        self.assertTrue(wait_for(lambda: arrangement() == "portrait"), "did not turn back")
        self.assertEqual(decoded_qr_codes(self.screenshot("vorsend-xvnc-connection-portrait.xwd")),
                         ["QR-Code:" + url])
        self.press(program, "确定")
        self.exit_window(program)

    def openssl_fingerprint(self):
        """The device certificate's SHA-256 fingerprint as openssl x509 writes it."""
        out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                              os.path.join(self.device, "tls", "cert.pem")],
                             capture_output=True, text=True, check=True).stdout
        return out.strip().split("=", 1)[1]

    def login_in_clear(self):
        """A real client's login without TLS: its answer, or the refusal it got."""
        import ftplib
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
            try:
                return client.login()
            except ftplib.error_perm as refused:
                return str(refused)

    def login_over_tls(self):
        import ftplib
        import ssl
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        with ftplib.FTP_TLS(context=context) as client:
            client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
            return client.login()

    def connection_window_tls(self, program):
        """What the reader reads of TLS in the connection window: the state line, the
        fingerprint (its lines joined), and the check box's states."""
        nodes = self.tree(program)
        state = next((n["name"] for n in nodes if n["role"] == "label"
                      and n["name"].startswith("FTP over TLS is ")), None)
        lines = self.fingerprint_lines(nodes)
        box = next((set(n["states"]) for n in nodes
                    if n["role"] == "check box" and n["name"] == REQUIRE_TLS), None)
        return state, lines and lines.replace("\n", ""), box

    def fingerprint_lines(self, nodes):
        """The fingerprint label's name, lines of eight pairs each."""
        return next((n["name"] for n in nodes if n["role"] == "label" and re.fullmatch(
            r"([0-9A-F]{2}:){7}[0-9A-F]{2}(:\n([0-9A-F]{2}:){7}[0-9A-F]{2})*", n["name"])), None)

    def test_the_connection_window_shows_tls_and_its_check_box_switches_the_server(self):
        offered = "FTP over TLS is offered; TLS certificate SHA-256 fingerprint"
        required = "FTP over TLS is required; TLS certificate SHA-256 fingerprint"
        refused = "530 Log in over TLS only: send AUTH TLS first."
        # TLS offered (the default): a click ticks the box, and the server refuses a login in
        # clear at once, as "tls" 2 does; one over TLS is taken; the end saves "tls" 2.
        program = self.open_window()
        address = self.find(program, role="text", name="IP 地址")["text"]
        url = "ftp://%s:%d/" % (address, self.port)
        self.open_connection_window(program, url)
        fingerprint = self.openssl_fingerprint()
        self.assertRegex(fingerprint, r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertTrue(wait_for(lambda: self.connection_window_tls(program)[0] == offered),
                        self.connection_window_tls(program))
        state, shown, box = self.connection_window_tls(program)
        self.assertEqual(shown, fingerprint)
        self.assertEqual(box & {"checked", "enabled"}, {"enabled"})
        self.check_screenshot(self.screenshot("vorsend-xvfb-connection-tls.xwd"))
        self.assertTrue(self.login_in_clear().startswith("230"))
        # A loaded machine may lose a click that comes right after the window opened, as a
        # phone may lose a tap: clicked again only once the first has plainly gone.
        for _ in range(3):
            self.tick(program, REQUIRE_TLS)
            if wait_for(lambda: self.connection_window_tls(program)[0] == required, TIMEOUT / 2):
                break
        self.assertEqual(self.connection_window_tls(program)[0], required,
                         "the click did not require TLS")
        self.assertIn("checked", self.connection_window_tls(program)[2])
        self.assertEqual(self.login_in_clear(), refused)
        self.assertTrue(self.login_over_tls().startswith("230"))
        self.press(program, "确定")
        self.exit_window(program)
        self.assertIn(b'"tls"=dword:00000002', self.hive())

        # TLS required from the hive: the reader's own action unticks the box, and the login
        # in clear is taken again; the end saves "tls" 1. The certificate is the same.
        program = self.start_vorsend()
        self.assertTrue(self.find(program, role="filler", name="Brivo FTP 服务器"))
        self.open_connection_window(program, url)
        self.assertTrue(wait_for(lambda: self.connection_window_tls(program)[0] == required))
        state, shown, box = self.connection_window_tls(program)
        self.assertEqual(shown, fingerprint)
        self.assertIn("checked", box)
        self.assertEqual(self.login_in_clear(), refused)
        self.press(program, REQUIRE_TLS, "Toggle")
        self.assertTrue(wait_for(lambda: self.connection_window_tls(program)[0] == offered),
                        "the reader's action did not make TLS offered")
        self.assertNotIn("checked", self.connection_window_tls(program)[2])
        self.assertTrue(self.login_in_clear().startswith("230"))
        self.press(program, "确定")
        self.exit_window(program)
        self.assertIn(b'"tls"=dword:00000001', self.hive())

        # TLS off: said so, no fingerprint, and the box cannot turn it on.
        program = self.open_window(tls=0)
        self.open_connection_window(program, url)
        self.assertTrue(wait_for(lambda: self.connection_window_tls(program)[0] ==
                                 "FTP over TLS is off"))
        state, shown, box = self.connection_window_tls(program)
        self.assertIsNone(shown)
        self.assertEqual(box & {"checked", "enabled"}, set())
        self.check_screenshot(self.screenshot("vorsend-xvfb-connection-tls-off.xwd"))
        self.press(program, "确定")
        self.exit_window(program)
        self.assertIn(b'"tls"=dword:00000000', self.hive())

    def test_the_server_is_announced_on_the_network_while_serving(self):
        why = private_avahi.missing()
        if why:
            self.skipTest(why)
        with private_avahi.PrivateAvahi(self.env["DBUS_SYSTEM_BUS_ADDRESS"]) as avahi:
            program = self.open_window()
            announced = [(private_avahi.HOST_NAME, self.port, '"path=/"')]
            self.assertTrue(wait_for(lambda: avahi.browse() == announced), avahi.last_browse)
            self.press(program, "停止")
            self.assertTrue(wait_for(lambda: avahi.browse() == []), avahi.last_browse)
            self.press(program, "开始")
            self.assertTrue(wait_for(lambda: avahi.browse() == announced), avahi.last_browse)
            self.exit_window(program)

    def test_help_opens_the_help_file_and_is_silent_without_a_handler_or_the_file(self):
        program = self.open_window()
        self.press(program, "帮助主题...")
        help_file = os.path.join(os.path.dirname(os.path.realpath(VORSEND)), "vorsend.htm")
        self.assertTrue(wait_for(lambda: os.path.exists(self.opened)), "no handler was started")
        with open(self.opened) as f:
            self.assertEqual(f.read().split(), ["file://" + help_file])
        self.exit_window(program)
        os.remove(self.opened)

        cases = []
        # No handler: the PATH holds no xdg-open and the X session names no desktop.
        cases.append(("no handler", VORSEND, dict(self.env, PATH="/nonexistent")))
        # No help file: the same program where no vorsend.htm lies next to it or in a data folder.
        alone = os.path.join(self.dir, "alone")
        os.mkdir(alone)
        shutil.copy(VORSEND, alone)
        cases.append(("no file", os.path.join(alone, "vorsend"),
                      dict(self.env, XDG_DATA_HOME=alone, XDG_DATA_DIRS=alone)))
        for name, binary, env in cases:
            with self.subTest(name):
                program = self.start_vorsend(binary, env)
                self.assertTrue(self.find(program, role="filler", name="Brivo FTP 服务器"))
                self.press(program, "帮助主题...")
                time.sleep(2)
                # Nothing opened, no box: the window is the only one, and it still answers.
                self.assertFalse(os.path.exists(self.opened))
                self.assertEqual([n["role"] for n in self.tree(program) if n["depth"] == 1],
                                 ["filler"])
                self.exit_window(program)


def run_with(tools):
    """Runs the tests of the calling script, or skips them (status 77) when a display tool or the
    accessibility bindings are missing."""
    missing = [p for p in tools if shutil.which(p) is None]
    if subprocess.run([SYSTEM_PYTHON, "-c", "import pyatspi, gi"], capture_output=True).returncode:
        missing.append("python3-pyatspi")
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(77)
    unittest.main()


def decoded_qr_codes(screenshot):
    """What zbarimg reads in a screenshot, an X server's xwd dump (kept as a PNG beside it) or a
    PNG: one "QR-Code:TEXT" per code."""
    png_path = screenshot
    if screenshot.endswith(".xwd"):
        png_path = screenshot[:-len(".xwd")] + ".png"
        with open(screenshot, "rb") as f:
            png = png_of_xwd(f.read())
        with open(png_path, "wb") as f:
            f.write(png)
    r = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", png_path],
                       capture_output=True, text=True)
    return ["QR-Code:" + line for line in r.stdout.splitlines()]


if __name__ == "__main__":
    run_with(("Xvfb", "xdotool", "xprintidle", "xwd", "dbus-daemon"))
