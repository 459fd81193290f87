"""control_window_screens.py VORSEND OUT.png ADDRESS: on the X server of DISPLAY, runs vorsend on
a fresh device directory and takes a picture of the screen while it serves: one client (ftplib)
has downloaded and uploaded the largest count of bytes, 4294967295, so that both counters read
"4194.3 Mb", and is still connected. ADDRESS is where the client connects (an address of this
machine); the device directory holds a sparse file for the download and the upload while it runs.
Run by control-window-screenshots.sh."""

import ftplib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

LARGEST = 4294967295
PORT = 2121
CHUNK = 1 << 20


class Zeros:
    """A file of `size` zero bytes, read in chunks: the upload."""

    def __init__(self, size):
        self.left = size
        self.block = bytes(CHUNK)

    def read(self, n):
        n = min(n, self.left, CHUNK)
        self.left -= n
        return self.block[:n]


def png_of_xwd(xwd):
    """A PNG of an xwd dump of a TrueColor screen of 24 or 32 bits per pixel in ZPixmap form."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    colours = fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit("control_window_screens: a screen of %d bits per pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    pixels = xwd[header_size + 12 * colours:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + step * width]
        # Where red, green and blue lie in a pixel: least significant byte first it is blue,
        # green, red (and an unused byte in 32 bits); most significant first the other way round.
        offsets = (2, 1, 0) if byte_order == 0 else (step - 3, step - 2, step - 1)
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = (line[i::step] for i in offsets)
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def connect(address, deadline, program):
    while True:
        if program.poll() is not None:
            raise SystemExit("control_window_screens: vorsend ended with %d" % program.returncode)
        try:
            client = ftplib.FTP()
            client.connect(address, PORT, timeout=60)
            return client
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def main():
    vorsend, out, address = sys.argv[1:4]
    device = tempfile.mkdtemp(prefix="vorsend-screens-")
    program = None
    try:
        storage = os.path.join(device, "storage")
        os.mkdir(storage)
        with open(os.path.join(storage, "largest.bin"), "wb") as f:
            f.truncate(LARGEST)
        with open(os.path.join(device, "registry.reg"), "w", encoding="utf-8") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n")
            for name, value in (("port", PORT), ("autolisten", 1), ("anonym", 1), ("logmode", 1),
                                ("poweron", 0), ("logsize", 100)):
                f.write('"%s"=dword:%08x\r\n' % (name, value))
        program = subprocess.Popen([vorsend], env=dict(os.environ, VORSEND_DEVICE_DIR=device),
                                   stdout=subprocess.DEVNULL)
        client = connect(address, time.time() + 30, program)
        client.login()
        client.voidcmd("TYPE I")
        downloaded = []
        client.retrbinary("RETR largest.bin", lambda b: downloaded.append(len(b)), blocksize=CHUNK)
        if sum(downloaded) != LARGEST:
            raise SystemExit("control_window_screens: %d bytes downloaded" % sum(downloaded))
        os.remove(os.path.join(storage, "largest.bin"))
        client.storbinary("STOR upload.bin", Zeros(LARGEST), blocksize=CHUNK)
        os.remove(os.path.join(storage, "upload.bin"))
        client.voidcmd("NOOP")  # the user log then shows the client's last command
        time.sleep(1.5)
        xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout
        with open(out, "wb") as f:
            f.write(png_of_xwd(xwd))
        client.quit()
    finally:
        if program:
            program.terminate()
            program.wait(10)
        shutil.rmtree(device, ignore_errors=True)


if __name__ == "__main__":
    main()
