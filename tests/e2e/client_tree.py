"""The small tree the real-client tests move around, and a server set up for them."""

import os
import shutil
import tempfile

from harness import Server

# Three levels deep, with a non-ASCII name, names with spaces, an empty file and a 65536-byte
# file (exactly one full chunk and one byte more than a chunk of the transfer loop).
TREE = {
    "readme.txt": b"vorsend tree\r\n",
    "empty": b"",
    "donn\u00e9es \u6587\u4ef6/blob 64k.bin": bytes((i * 7 + i // 256) % 256 for i in range(65536)),
    "donn\u00e9es \u6587\u4ef6/\u6587\u4ef6.txt": "\u6587\u4ef6\n".encode(),
    "with space/sub dir/deep.txt": b"deep\n",
}

ACCOUNT = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}


def utf8_server(values=None):
    """A vorsendd whose code page is UTF-8, with the read/write account bob/Secret."""
    merged = dict(ACCOUNT)
    merged.update(values or {})
    return Server(merged, acp="65001")


def make_tree(root, tree=TREE):
    for relative, data in tree.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_tree(root):
    """Every file under `root`: relative path -> content."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class Scratch:
    """A temporary folder for a client's local side, removed at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vorsend-client-")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
