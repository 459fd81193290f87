"""Python's aioftp (Debian's python3-aioftp) against a real vorsendd: it finds out whether a path
exists by listing its parent, so stat, download, remove and a tree upload all depend on a listing
that honours its path."""

import asyncio
import os
import pathlib
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, Scratch, make_tree, read_tree, utf8_server  # noqa: E402

try:
    import aioftp
except ImportError:  # the test runs with the system's interpreter, which has Debian's package
    aioftp = None

STEP_SECONDS = 60


@unittest.skipIf(aioftp is None, "python3-aioftp is not installed")
class Aioftp(unittest.TestCase):
    def setUp(self):
        self.server = utf8_server()
        self.local = Scratch()

    def tearDown(self):
        self.server.close()
        self.local.close()

    async def walk(self):
        up = self.local.path("up")
        make_tree(up)
        remote = os.path.join(self.server.storage, "aio")
        async with aioftp.Client.context("127.0.0.1", self.server.port, "bob", "Secret",
                                         socket_timeout=10) as client:
            await client.make_directory("aio")
            await client.upload(up, "aio", write_into=True)
            self.assertEqual(read_tree(remote), TREE)
            # The second upload of the tree finds every folder already there.
            await client.upload(up, "aio", write_into=True)
            self.assertEqual(read_tree(remote), TREE)

            names = sorted((str(path), info["type"]) for path, info in await client.list("aio"))
            self.assertEqual(names, [("aio/donn\u00e9es \u6587\u4ef6", "dir"), ("aio/empty", "file"),
                                     ("aio/readme.txt", "file"), ("aio/with space", "dir")])
            deep = [str(path) for path, _ in await client.list("aio/with space", recursive=True)]
            self.assertEqual(sorted(deep), ["aio/with space/sub dir",
                                            "aio/with space/sub dir/deep.txt"])

            info = await client.stat("aio/donn\u00e9es \u6587\u4ef6/blob 64k.bin")
            self.assertEqual((info["type"], info["size"]), ("file", "65536"))
            self.assertEqual((await client.stat("aio/empty"))["size"], "0")
            self.assertEqual((await client.stat("aio/with space"))["type"], "dir")
            self.assertFalse(await client.exists("aio/missing"))
            self.assertTrue(await client.exists("aio/with space/sub dir/deep.txt"))

            down = self.local.path("down")
            await client.download("aio", down, write_into=True)
            self.assertEqual(read_tree(down), TREE)
            await client.download("aio/readme.txt", self.local.path("one.txt"), write_into=True)
            self.assertEqual(pathlib.Path(self.local.path("one.txt")).read_bytes(),
                             TREE["readme.txt"])

            await client.remove("aio/readme.txt")
            self.assertFalse(os.path.exists(os.path.join(remote, "readme.txt")))
            await client.remove("aio")
            self.assertFalse(os.path.exists(remote))
            self.assertFalse(await client.exists("aio"))

    def test_list_stat_upload_download_remove(self):
        asyncio.run(asyncio.wait_for(self.walk(), STEP_SECONDS))


if __name__ == "__main__":
    unittest.main()
