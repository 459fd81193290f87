"""An FTP over TLS client's round through a served account, run inside the booted tree with Python's
FTP_TLS:
  service_tls_client.py PORT USER PASSWORD FOLDER
AUTH TLS, login, PBSZ 0 and PROT P, then an upload, a listing and a download in FOLDER (made and
left in place), each data connection resuming the control connection's session as the server
requires. The server's certificate is taken as it comes (self-signed) and its SHA-256 fingerprint
reported. It prints one JSON object with what each step answered, for the test outside to check."""

import ftplib
import hashlib
import io
import json
import os
import ssl
import sys


class ResumingFtpTls(ftplib.FTP_TLS):
    """FTP_TLS that resumes the control connection's session on its data connections (stock ftplib
    starts a new one, which the server refuses), and keeps whether each one did."""

    resumed = []

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        self.resumed.append(conn.session_reused)
        return conn, size


def fingerprint(der):
    return ":".join("%02X" % b for b in hashlib.sha256(der).digest())


def main():
    port, user, password, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    out = {}
    ftp = ResumingFtpTls(context=context, encoding="latin-1")
    ftp.connect("127.0.0.1", port, timeout=20)
    try:
        out["auth"] = ftp.auth()
        out["tls"] = [ftp.sock.version(), ftp.sock.cipher()[0]]
        out["fingerprint"] = fingerprint(ftp.sock.getpeercert(binary_form=True))
        out["login"] = ftp.login(user, password)
        out["pbsz"] = ftp.voidcmd("PBSZ 0")
        out["prot"] = ftp.voidcmd("PROT P")
        ftp._prot_p = True
        ftp.mkd(folder)
        out["cwd"] = ftp.cwd(folder)
        payload = os.urandom(200_000)
        out["stor"] = ftp.storbinary("STOR secret.bin", io.BytesIO(payload))
        lines = []
        ftp.retrlines("LIST", lines.append)
        out["list"] = lines
        got = io.BytesIO()
        out["retr"] = ftp.retrbinary("RETR secret.bin", got.write)
        out["same_bytes"] = got.getvalue() == payload
        out["resumed"] = ftp.resumed
        ftp.quit()
    except ftplib.all_errors as e:  # ssl.SSLError is an OSError
        out["error"] = str(e)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
