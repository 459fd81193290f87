"""What the FTP over TLS tests share: a control connection spoken byte by byte that can go over to
TLS, Python's FTP_TLS with and without resuming its session on data connections, and the TLS
versions each test runs under."""

import ftplib
import socket
import ssl

from harness import TIMEOUT, Raw, pasv_port

VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


def client_context(version):
    """A client context that takes the server's self-signed certificate, pinned to `version`."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = context.maximum_version = VERSIONS[version]
    return context


class RawTls(Raw):
    """Raw, with AUTH TLS, and data connections protected as the test chooses."""

    def __init__(self, port, version="1.3"):
        super().__init__(port)
        self.context = client_context(version)

    def auth(self, mechanism="TLS"):
        reply = self.cmd("AUTH " + mechanism)
        assert reply.startswith("234 "), reply
        self.sock = self.context.wrap_socket(self.sock)
        self.buf = b""
        return reply

    def protected_data(self, session=None, active=False):
        """A data connection for the next transfer command: passive (connected now) or active
        (listening; `accept()` it after the command). Its TLS starts with `wrap`."""
        if active:
            listener = socket.create_server(("127.0.0.1", 0))
            listener.settimeout(TIMEOUT)
            port = listener.getsockname()[1]
            reply = self.cmd("PORT 127,0,0,1,%d,%d" % (port // 256, port % 256))
            assert reply.startswith("200"), reply
            return listener
        reply = self.cmd("PASV")
        assert reply.startswith("227"), reply
        return socket.create_connection(("127.0.0.1", pasv_port(reply)), TIMEOUT)

    def wrap(self, data, session="own"):
        """TLS on a data connection: resuming this control connection's session ("own"), another
        session object, or none (None)."""
        if session == "own":
            session = self.sock.session
        return self.context.wrap_socket(data, session=session)


class ResumingFtpTls(ftplib.FTP_TLS):
    """FTP_TLS that resumes the control connection's TLS session on each data connection, as
    curl, lftp and FileZilla do (stock ftplib does not)."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session)
        return conn, size


class PlainDataFtpTls(ftplib.FTP_TLS):
    """FTP_TLS whose data connections are never wrapped: how a client sounds that sends PROT P and
    then speaks in clear, or whose data connection is taken over by someone else."""

    def ntransfercmd(self, cmd, rest=None):
        return ftplib.FTP.ntransfercmd(self, cmd, rest)


def ftp_tls(port, version, cls=ResumingFtpTls, passive=True):
    """A logged-in anonymous FTP_TLS session with PROT P."""
    ftp = cls(context=client_context(version), timeout=TIMEOUT)
    ftp.connect("127.0.0.1", port)
    ftp.login()
    ftp.prot_p()
    ftp.set_pasv(passive)
    return ftp
