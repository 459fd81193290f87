"""The tray icon on a real X server (Xvfb) with a real tray host (trayer): the icon docks, a click
on it brings the hidden control window back, a tray host killed and started again gets the icon
back by itself, and the icon goes when the program ends."""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import x_test_support
from x_test_support import free_port

VORSEND = os.environ.get("VORSEND", os.path.join(os.path.dirname(__file__), "../../build/vorsend"))
TIMEOUT = 15
TITLE = "Brivo FTP"

# Button centres in the portrait template's dialog units (x, y, width, height), and the dialog
# base units of its font (6 x 13): a dialog unit is 6/4 pixels across and 13/8 down.
BACKGROUND_BUTTON = (55, 72, 46, 14)
EXIT_BUTTON = (108, 72, 41, 14)


def centre(rect):
    x, y, cx, cy = rect
    return round((x + cx / 2) * 6 / 4), round((y + cy / 2) * 13 / 8)


def wait_for(predicate, timeout=TIMEOUT):
    return x_test_support.wait_for(predicate, timeout, 0.1)


class Display:
    """Asks the X server who owns a selection (libX11 through ctypes)."""

    def __init__(self, name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + name)

    def selection_owner(self, selection):
        atom = self.x11.XInternAtom(self.display, selection.encode(), 0)
        return self.x11.XGetSelectionOwner(self.display, atom)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class TrayOnX(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorsend-tray-")
        self.processes = []
        # Xvfb picks a free display and writes its number on the pipe.
        read_end, write_end = os.pipe()
        self.xvfb = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "480x800x24",
                                "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        self.assertTrue(number.isdigit(), "Xvfb gave no display")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb")
        # No session bus: Qt takes the X tray (XEmbed), which trayer is.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.display = Display(self.env["DISPLAY"])
        self.device = os.path.join(self.dir, "device")
        os.makedirs(os.path.join(self.device, "storage"))
        with open(os.path.join(self.device, "registry.reg"), "w", encoding="utf-8") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
                    '"port"=dword:%08x\r\n"autolisten"=dword:00000001\r\n' % free_port())

    def tearDown(self):
        self.display.close()
        x_test_support.stop_processes(self.processes)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args, env=None, stderr=subprocess.DEVNULL, **kw):
        p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=stderr, **kw)
        self.processes.append(p)
        return p

    def program_errors(self):
        with open(self.program_stderr, encoding="utf-8", errors="replace") as f:
            return f.read()[-8000:]

    def x(self, *args):
        r = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        return r.stdout

    def tray_host_running(self):
        # A tray host on screen 0 owns this selection (the XEmbed system tray protocol).
        return self.display.selection_owner("_NET_SYSTEM_TRAY_S0") != 0

    def start_tray_host(self):
        host = self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                           "pixel", "--width", "100", "--height", "24"], env=self.env)
        self.assertTrue(wait_for(self.tray_host_running), "trayer did not take the tray")
        return host

    def docked_icons(self):
        """The centres of the program's icons inside trayer's panel. An icon is a window of the
        program's class embedded in the panel, carrying the embedding protocol's info."""
        icons = []
        for panel in self.x("xdotool", "search", "--name", "^panel$").split():
            tree = self.x("xwininfo", "-tree", "-id", panel)
            for m in re.finditer(r'(0x[0-9a-f]+) "vorsend": \("vorsend" "vorsend"\)\s+(\d+)x(\d+)'
                                 r'\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', tree):
                if "_XEMBED_INFO(" in self.x("xprop", "-id", m.group(1), "_XEMBED_INFO"):
                    w, h, x, y = map(int, m.groups()[1:])
                    icons.append((x + w // 2, y + h // 2))
        return icons

    def docked_icon(self):
        """The centre of the program's one icon in the panel, or None; fails on a second icon."""
        icons = self.docked_icons()
        self.assertLessEqual(len(icons), 1, "the icon is docked more than once")
        return icons[0] if icons else None

    def window_shown(self):
        return bool(self.x("xdotool", "search", "--onlyvisible", "--name", TITLE).split())

    def click(self, point):
        self.x("xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1")

    def hide_with_background_button(self):
        self.click(centre(BACKGROUND_BUTTON))
        self.assertTrue(wait_for(lambda: not self.window_shown()), "the window did not hide")

    def test_icon_docks_brings_the_window_back_and_survives_a_host_restart(self):
        host = self.start_tray_host()
        self.program_stderr = os.path.join(self.dir, "vorsend.stderr")
        with open(self.program_stderr, "w") as errors:
            program = self.start([VORSEND], env=dict(self.env, VORSEND_DEVICE_DIR=self.device),
                                 stderr=errors)
        self.assertTrue(wait_for(self.window_shown), "no control window")
        icon = wait_for(self.docked_icon)
        self.assertTrue(icon, "the icon did not dock")

        self.hide_with_background_button()
        self.click(icon)
        self.assertTrue(wait_for(self.window_shown), "a click on the icon did not show the window")

        # The tray host goes and comes back: the icon docks in the new one by itself.
        host.terminate()
        host.wait(5)
        self.assertTrue(wait_for(lambda: not self.tray_host_running()))
        self.assertTrue(wait_for(lambda: self.docked_icon() is None))
        time.sleep(1)  # long enough for the program to see the tray gone
        self.start_tray_host()
        icon = wait_for(self.docked_icon)
        self.assertTrue(icon, "the icon did not come back to the restarted tray host")
        self.hide_with_background_button()
        self.click(icon)
        self.assertTrue(wait_for(self.window_shown), "the icon in the new host did not work")
        self.assertEqual(len(self.docked_icons()), 1)

        # The program's end takes the icon away.
        self.click(centre(EXIT_BUTTON))
        self.assertEqual(program.wait(TIMEOUT), 0, self.program_errors())
        self.assertIsNone(self.docked_icon())


if __name__ == "__main__":
    missing = [p for p in ("Xvfb", "trayer", "xdotool", "xwininfo") if shutil.which(p) is None]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(77)
    unittest.main()
