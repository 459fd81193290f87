"""A real FTP client (Python's ftplib) driven line by line from standard input, so that a test
can hold sessions open while it looks at the window. Each command answers one line: "ok ..." or
"error ..."."""

import ftplib
import ssl
import sys
import time

port = int(sys.argv[1])
ftp = ftplib.FTP()
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        if words[0] == "connect":
            # "connect SOURCE" connects from that loopback address.
            source = (words[1], 0) if len(words) > 1 else None
            print("ok", ftp.connect("127.0.0.1", port, timeout=20, source_address=source))
        elif words[0] == "connect_to":
            # "connect_to ADDRESS" connects to that address of the server.
            print("ok", ftp.connect(words[1], port, timeout=20))
        elif words[0] == "connect_tls":
            # FTP over TLS, taking the server's self-signed certificate.
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            ftp = ftplib.FTP_TLS(context=context)
            ftp.connect("127.0.0.1", port, timeout=20)
            print("ok", ftp.auth())
        elif words[0] == "login":
            print("ok", ftp.login(words[1], words[2] if len(words) > 2 else ""))
        elif words[0] == "retr":
            received = bytearray()
            ftp.retrbinary("RETR " + words[1], received.extend)
            print("ok", len(received))
        elif words[0] == "retr_slow":
            # Reads the data connection slowly: "started" once the transfer runs, then the end.
            received = 0
            conn = ftp.transfercmd("RETR " + words[1])
            print("started")
            sys.stdout.flush()
            try:
                while True:
                    block = conn.recv(65536)
                    if not block:
                        break
                    received += len(block)
                    time.sleep(float(words[2]) / 1000)
            finally:
                conn.close()
            print("ok", received, ftp.voidresp())
        elif words[0] == "stor_slow":
            # Sends blocks without end until the server ends the upload: "started", then its reply.
            conn = ftp.transfercmd("STOR " + words[1])
            print("started")
            sys.stdout.flush()
            try:
                while True:
                    conn.sendall(b"n" * 65536)
                    time.sleep(0.02)
            except OSError:
                pass
            finally:
                conn.close()
            print("ok", ftp.voidresp())
        elif words[0] == "cmd":
            print("ok", ftp.sendcmd(" ".join(words[1:])))
        elif words[0] == "quit":
            print("ok", ftp.quit())
            break
    except Exception as e:  # the test reads what went wrong
        print("error", repr(e).replace("\n", " "))
    sys.stdout.flush()
sys.stdout.flush()
