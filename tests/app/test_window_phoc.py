"""The control window on a phone's compositor: phoc run headless (Qt's Wayland platform), with one
output of 720x1440 pixels at scale 2, a phone's screen. Every check of the X window test that does
not need X itself runs here too, read and driven over the accessibility bus the same way; keeping
awake is an idle inhibition there, taken from a stand-in desktop portal on the private session bus
(portal_standin.py) that records each Inhibit and each Close of its request. The window is also
closed as a phone's app switcher closes it, through the compositor (foreign_toplevel.py).
Screenshots (grim) land in the build's screenshots folder."""

import ftplib
import os
import re
import subprocess
import sys
import time

import test_window_xvfb
# Only the module: its test class imported by name would run here as well.
from test_window_xvfb import HERE, SYSTEM_PYTHON, PROBE, SCREENSHOTS, TIMEOUT, wait_for

PORTAL = os.path.join(HERE, "portal_standin.py")
TOPLEVELS = os.path.join(HERE, "foreign_toplevel.py")
OUTPUT = "HEADLESS-1"
WINDOW_NAME = "Brivo FTP 服务器"
PHONE = {"width": 720, "height": 1440, "scale": 2}
DESKTOP = {"width": 1280, "height": 800, "scale": 1}


class PhoneCompositor:
    """phoc, headless, in a runtime folder of the test's own; `env` names it to a program. Its
    one output is a phone's screen, or `output`'s."""

    def __init__(self, test, runtime, output=PHONE):
        config = os.path.join(runtime, "phoc.ini")
        with open(config, "w") as f:
            f.write("[output:%s]\nmode = %dx%d\nscale = %d\n"
                    % (OUTPUT, output["width"], output["height"], output["scale"]))
        self.env = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-0",
                    "QT_QPA_PLATFORM": "wayland"}
        compositor_env = dict(os.environ, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                              WLR_LIBINPUT_NO_DEVICES="1", XDG_RUNTIME_DIR=runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            compositor_env.pop(name, None)
        test.start(["phoc", "-C", config], env=compositor_env)
        socket = os.path.join(runtime, "wayland-0")
        test.assertTrue(wait_for(lambda: os.path.exists(socket) and self.outputs(), 20),
                        "phoc did not start")

    def run(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, **self.env), capture_output=True,
                              text=False, timeout=30)

    def outputs(self):
        r = self.run("wlr-randr")
        return r.returncode == 0 and OUTPUT.encode() in r.stdout

    def transform(self, degrees):
        r = self.run("wlr-randr", "--output", OUTPUT, "--transform",
                     "normal" if degrees == 0 else str(degrees))
        assert r.returncode == 0, r.stderr

    def screenshot(self, path):
        r = self.run("grim", path)
        assert r.returncode == 0, r.stderr
        return path

    def close_window(self, title):
        """What a phone's app switcher does to a window: the compositor asks it to close."""
        r = self.run(sys.executable, TOPLEVELS, "close", title)
        assert r.returncode == 0, r.stderr


class WindowOnPhoc(test_window_xvfb.WindowOnX):
    NEEDS_RESIZABLE_SCREEN = ()
    def setUp(self):
        super().setUp()
        # The desktop portal, before the program as a session's is.
        self.portal_record = os.path.join(self.dir, "portal")
        self.start([SYSTEM_PYTHON, PORTAL, self.env["DBUS_SESSION_BUS_ADDRESS"],
                    self.portal_record], env=self.env)
        self.assertTrue(wait_for(lambda: "ready" in self.portal_lines()), "no stand-in portal")

    def portal_lines(self):
        try:
            with open(self.portal_record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def inhibitions(self):
        """The inhibitions taken (request path -> its Inhibit line) and the paths closed."""
        lines = self.portal_lines()
        taken = {line.split()[1]: line for line in lines if line.startswith("Inhibit ")}
        closed = {line.split()[1] for line in lines if line.startswith("Close ")}
        return taken, closed

    def start_display(self):
        self.compositor = PhoneCompositor(self, self.runtime)
        return self.compositor.env

    # --- The compositor: what the X test asks of the X server ---

    def ways_to_close_a_window(self):
        # The headless compositor has no keyboard to press Escape on.
        return ("确定",)

    def shown_windows(self):
        # A hidden window leaves the accessibility bus; a shown one is there and showing.
        return [p.pid for p in self.processes if p.poll() is None and any(
            n["depth"] == 1 and n["name"] == WINDOW_NAME and "showing" in n["states"]
            for n in self.tree(p))]

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for x_name in ("xvfb", "xvnc"):
            name = name.replace(x_name, "phoc")
        return self.compositor.screenshot(os.path.join(SCREENSHOTS, name.replace(".xwd", ".png")))

    def check_screenshot(self, path):
        # The whole output, in device pixels: a PNG's size is in its header.
        with open(path, "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        size = (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big"))
        self.assertIn(size, ((PHONE["width"], PHONE["height"]), (PHONE["height"], PHONE["width"])))

    def click(self, program, name):
        # The node's action, not waiting for its answer: what opens a modal window answers only
        # when that window has closed.
        self.processes.append(subprocess.Popen(
            [SYSTEM_PYTHON, PROBE, "press", str(program.pid), name], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)

    def tick(self, program, name):
        # A tap is the reader's press here too.
        self.click(program, name)

    def turn_screen(self, width, height):
        self.compositor.transform(0 if height > width else 90)

    def check_kept_awake_while_serving(self, program):
        # Serving with the power setting on: one idle inhibition through the portal, held.
        self.assertTrue(wait_for(lambda: self.inhibitions()[0], 15), "no inhibition taken")
        time.sleep(12)  # a keep-awake step later: still the one, still held
        taken, closed = self.inhibitions()
        self.assertEqual(len(taken), 1, taken)
        self.assertEqual(closed, set())
        self.assertRegex(next(iter(taken.values())), r"^Inhibit \S+ 8 - vorsend is serving")

    def check_let_fall_idle(self, program, why):
        # Every inhibition taken is closed, and none is taken again a keep-awake step later.
        self.assertTrue(wait_for(lambda: set(self.inhibitions()[0]) == self.inhibitions()[1], 15),
                        why)
        time.sleep(11)
        taken, closed = self.inhibitions()
        self.assertEqual(set(taken), closed, why)

    def test_the_inhibition_ends_with_the_program(self):
        program = self.open_window()
        self.assertTrue(wait_for(lambda: self.inhibitions()[0], 15), "no inhibition taken")
        self.exit_window(program)
        taken, closed = self.inhibitions()
        self.assertEqual(set(taken), closed)

    def restart_portal(self, answer_after):
        """The stand-in portal again, from an empty record, answering each Inhibit late."""
        standin = next(p for p in self.processes if PORTAL in p.args)
        standin.terminate()
        standin.wait()
        self.processes.remove(standin)
        os.remove(self.portal_record)
        self.start([SYSTEM_PYTHON, PORTAL, self.env["DBUS_SESSION_BUS_ADDRESS"],
                    self.portal_record, str(answer_after)], env=self.env)
        self.assertTrue(wait_for(lambda: "ready" in self.portal_lines()), "no stand-in portal")

    def test_a_portal_answering_late_gives_one_inhibition_closed_also_when_stopped_before(self):
        # Each answer comes 5 s late, after a call waited for would have given up on it.
        self.restart_portal(answer_after=5)
        program = self.open_window()
        # Stopped while the answer is still to come: the inhibition is closed once it has come.
        self.assertTrue(wait_for(lambda: self.inhibitions()[0], 15), "no inhibition asked for")
        self.press(program, "停止")
        self.assertTrue(self.find(program, role="push button", name="开始"))
        self.assertTrue(wait_for(lambda: self.inhibitions()[1], 15), "the late inhibition stayed")
        # Serving again: one more, held from its late answer on, also a keep-awake step later.
        self.press(program, "开始")
        self.assertTrue(wait_for(lambda: len(self.inhibitions()[0]) == 2, 15), "none asked again")
        time.sleep(5 + 12)
        taken, closed = self.inhibitions()
        self.assertEqual(len(taken), 2, taken)
        self.assertEqual(len(closed), 1, closed)
        self.exit_window(program)
        taken, closed = self.inhibitions()
        self.assertEqual(set(taken), closed)

    def test_a_session_checkpoint_keeps_the_window_and_the_session_end_ends_it_as_the_exit_does(self):
        # Qt's session-management client (XSMP) is part of its X platform alone: on Wayland the
        # program never registers, and a Wayland session ends its programs with SIGTERM.
        self.skipTest("no session manager client on Qt's Wayland platform; SIGTERM is tested")

    def test_the_window_closed_by_the_compositor_ends_as_the_exit_does(self):
        program = self.open_window()
        # A setting changed in the window since the start: the log it shows (the user log's
        # header line goes with it).
        self.assertTrue(self.find(program, role="list item", name=r"User\tCmd\tIP"))
        self.press(program, "流量统计")
        self.assertTrue(wait_for(lambda: not any(
            n["name"] == "User\tCmd\tIP" for n in self.tree(program))), "still the user log")
        self.assertTrue(wait_for(lambda: self.inhibitions()[0], 15), "no inhibition taken")
        self.compositor.close_window(WINDOW_NAME)
        self.assertEqual(program.wait(TIMEOUT), 0)
        # Serving ended and the settings were saved: the change, and what the hive had not held.
        hive = self.hive()
        self.assertIn(b'"logmode"=dword:00000000', hive)
        self.assertIn(b'"logsize"=dword:', hive)
        taken, closed = self.inhibitions()
        self.assertEqual(set(taken), closed)

    # --- What only a phone's screen shows ---

    def test_the_window_fills_the_phone_screen_in_both_arrangements_with_its_texts(self):
        program = self.open_window()
        # The opening texts: the start/stop button and the notice line follow the state at once.
        self.assertTrue(self.find(program, role="push button", name="停止"), "start/stop button")
        self.assertTrue(self.find(program, role="label", name="匿名登录已开启"), "notice line")
        # A client logged in, for the user log in both pictures.
        client = ftplib.FTP()
        client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
        self.addCleanup(client.close)
        client.login()
        line = r"anonym\t\w+\t127\.0\.0\.1"
        self.assertTrue(self.find(program, role="list item", name=line), "no user log line")
        # The layout grows with the screen: the log list spans the width in portrait (its header
        # line is as wide as the list), the arrangement reaches down the height in landscape.
        _, _, width, height = self.where(program, WINDOW_NAME)
        # The whole screen: the window draws no title bar of its own there.
        self.assertEqual((width, height),
                         (PHONE["width"] / PHONE["scale"], PHONE["height"] / PHONE["scale"]))
        _, _, line_width, _ = self.where(program, "User\tCmd\tIP")
        self.assertGreaterEqual(line_width, 0.85 * width)
        # The log list takes the room the template leaves below the controls, down to the menu
        # bar: it lies below every other control and is more than twice as high as the group box
        # (its template place: 54 of the box's 66 dialog units).
        _, box_top, _, box_height = self.where(program, "服务器状态")
        _, radio_top, _, radio_height = self.where(program, "用户日志")
        _, list_top, _, list_height = self.where(program, "", "list")
        self.assertGreaterEqual(list_top, radio_top + radio_height)
        self.assertGreater(list_height, 2 * box_height)
        self.assertGreaterEqual(list_top + list_height, 0.85 * height)
        _, menu_top, _, _ = self.where(program, "文件")
        self.assertLessEqual(list_top + list_height, menu_top)
        self.screenshot("vorsend-phone-portrait.png")
        self.compositor.transform(90)
        self.assertTrue(wait_for(lambda: self.where(program, WINDOW_NAME)[2] > width), "no turn")
        _, _, width, height = self.where(program, WINDOW_NAME)
        _, radio_top, _, radio_height = self.where(program, "用户日志")
        self.assertGreaterEqual(radio_top + radio_height, 0.75 * height)
        self.assertTrue(self.find(program, role="list item", name=line), "the line was lost")
        # The band beside the landscape arrangement is narrower than the list: the list stays in
        # its template place, below the group box and as wide as it.
        box_x, box_top, box_width, box_height = self.where(program, "服务器状态")
        list_x, list_top, list_width, _ = self.where(program, "", "list")
        self.assertGreaterEqual(list_top, box_top + box_height - 4)
        self.assertLessEqual(abs(list_width - box_width), 0.05 * box_width)
        self.screenshot("vorsend-phone-landscape.png")

    def test_the_log_list_shows_as_many_lines_as_its_room_holds(self):
        # The activity log of a client's commands, more lines than the list shows.
        program = self.open_window(logmode=0)
        client = ftplib.FTP()
        client.connect("127.0.0.1", self.port, timeout=TIMEOUT)
        self.addCleanup(client.close)
        client.login()
        for _ in range(40):
            client.voidcmd("NOOP")
        self.assertTrue(self.find(program, role="list item", name="NOOP"), "no activity log")

        def lines_shown():
            nodes = [n for n in self.tree(program) if n["role"] == "list item"]
            return len(nodes), sum("showing" in n["states"] for n in nodes)

        self.assertTrue(wait_for(lambda: lines_shown()[0] >= 80), "the log lost lines")
        # Portrait, in the room below the controls; landscape, in the list's template place.
        for arrangement, at_least in (("portrait", 12), ("landscape", 3)):
            with self.subTest(arrangement):
                if arrangement == "landscape":
                    self.compositor.transform(90)
                    self.assertTrue(wait_for(lambda: self.where(program, WINDOW_NAME)[2] >
                                             self.where(program, WINDOW_NAME)[3]), "no turn")
                _, _, _, list_height = self.where(program, "", "list")
                _, _, _, line_height = self.where(program, "OK", "list item")
                # Every line the list's inside holds whole, and one it holds in part at the top.
                shown = lines_shown()[1]
                self.assertGreaterEqual(shown, list_height // line_height - 1)
                self.assertLessEqual(shown, list_height // line_height + 1)
                self.assertGreater(shown, at_least)
                self.screenshot("vorsend-phone-activity-%s.png" % arrangement)

    def test_the_connection_window_fills_the_screen_in_both_arrangements(self):
        # The compositor maximises it; after a turn it keeps the screen it was given, in the
        # landscape arrangement and back.
        program = self.open_window()
        address = self.find(program, role="text", name="IP 地址")["text"]
        self.open_connection_window(program, "ftp://%s:%d/" % (address, self.port))
        screen = (PHONE["width"] / PHONE["scale"], PHONE["height"] / PHONE["scale"])
        self.assertEqual(self.where(program, "连接")[2:], screen)
        for degrees, size in ((90, screen[::-1]), (0, screen)):
            with self.subTest(degrees=degrees):
                self.compositor.transform(degrees)
                self.assertTrue(wait_for(lambda: self.where(program, "连接")[2:] == size),
                                "%s, not the screen's %s" % (self.where(program, "连接"), size))
        self.press(program, "确定")
        self.exit_window(program)

    def decoration_requests(self, log):
        """The window geometries the program set on its surfaces (x, y, width, height): a window
        that draws its own title bar and frame sets one larger than its contents."""
        with open(log, errors="replace") as f:
            return [tuple(map(int, m)) for m in re.findall(
                r"xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)",
                f.read())]

    def open_traced_window(self, log, env):
        """The window with Wayland's trace of every request it makes written to `log`."""
        self.write_hive()
        with open(log, "w") as trace:
            program = self.start_vorsend(env=dict(env, WAYLAND_DEBUG="client"), stderr=trace)
        self.assertTrue(self.find(program, role="filler", name=WINDOW_NAME), "no window")
        return program

    def test_on_the_phone_the_window_draws_no_title_bar_and_on_a_desktop_it_does(self):
        # What the program asks of the compositor, from Wayland's own trace of its requests.
        log = os.path.join(self.dir, "wayland-phone.log")
        program = self.open_traced_window(log, self.env)
        _, _, width, height = self.where(program, WINDOW_NAME)
        self.exit_window(program)
        self.assertEqual((width, height),
                         (PHONE["width"] / PHONE["scale"], PHONE["height"] / PHONE["scale"]))
        self.assertFalse([g for g in self.decoration_requests(log)
                          if g[2] > width or g[3] > height])
        # A desktop-sized screen: the window keeps Qt's title bar, a surface larger than the
        # window's contents.
        runtime = os.path.join(self.dir, "runtime-desktop")
        os.mkdir(runtime, 0o700)
        desktop = PhoneCompositor(self, runtime, DESKTOP)
        log = os.path.join(self.dir, "wayland-desktop.log")
        program = self.open_traced_window(log, dict(self.env, **desktop.env))
        _, _, width, height = self.where(program, WINDOW_NAME)
        self.assertTrue(wait_for(lambda: [g for g in self.decoration_requests(log)
                                          if g[3] > height]),
                        "no title bar on the desktop: %s" % self.decoration_requests(log))
        self.exit_window(program)


if __name__ == "__main__":
    test_window_xvfb.run_with(("phoc", "grim", "wlr-randr", "dbus-daemon"))
