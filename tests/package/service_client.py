"""An FTP client's round through a served account, run inside the booted tree with Python's ftplib:
  service_client.py PORT USER PASSWORD FOLDER   (an empty USER tries anonymous login; FOLDER is
                                                 made, entered and left in place)
It prints one JSON object with what each step answered, for the test outside to check."""

import ftplib
import io
import json
import os
import sys


def main():
    port, user, password, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    out = {}
    # The listing's owner and group texts are not ASCII; the names the round uses are.
    ftp = ftplib.FTP(encoding="latin-1")
    ftp.connect("127.0.0.1", port, timeout=20)
    out["greeting"] = ftp.getwelcome()
    try:
        out["login"] = ftp.login(user or "anonymous", password or "guest@example.com")
    except ftplib.error_perm as e:
        out["login"] = str(e)
        print(json.dumps(out))
        return
    payload = os.urandom(300_000)
    try:
        out["stor"] = ftp.storbinary("STOR upload.bin", io.BytesIO(payload))
        got = io.BytesIO()
        out["retr"] = ftp.retrbinary("RETR upload.bin", got.write)
        out["same_bytes"] = got.getvalue() == payload
        out["nlst"] = sorted(ftp.nlst())
        lines = []
        ftp.retrlines("LIST", lines.append)
        out["list"] = lines
        out["mkd"] = ftp.mkd(folder)
        out["cwd"] = ftp.cwd(folder)
        out["pwd"] = ftp.pwd()
        out["stor_inside"] = ftp.storbinary("STOR inner.txt", io.BytesIO(b"inner\n"))
        out["nlst_inside"] = ftp.nlst()
        out["cwd_up"] = ftp.cwd("..")
        out["rename"] = ftp.rename("upload.bin", "renamed.bin")
        out["size"] = ftp.size("renamed.bin")
        out["dele"] = ftp.delete("renamed.bin")
        out["nlst_end"] = sorted(ftp.nlst())
    except ftplib.all_errors as e:
        out["error"] = str(e)
    ftp.quit()
    print(json.dumps(out))


if __name__ == "__main__":
    main()
