// One step of Node's basic-ftp over a tree: upload, download or remove, in a session of its own.
// Usage: node walk_tree.js PORT STEP LOCAL REMOTE [TLS-VERSION]
// With a TLS version ("TLSv1.2", "TLSv1.3") the session is explicit FTP over TLS at that version,
// taking the server's self-signed certificate.
"use strict";
const ftp = require("basic-ftp");

async function main() {
  const [port, step, local, remote, tlsVersion] = process.argv.slice(2);
  const client = new ftp.Client(10000);
  const secure = tlsVersion
    ? {
        secure: true,
        secureOptions: { rejectUnauthorized: false, minVersion: tlsVersion, maxVersion: tlsVersion },
      }
    : {};
  try {
    await client.access({
      host: "127.0.0.1",
      port: Number(port),
      user: "bob",
      password: "Secret",
      ...secure,
    });
    if (step === "upload") {
      await client.uploadFromDir(local, remote);
    } else if (step === "download") {
      await client.downloadToDir(local, remote);
    } else if (step === "remove") {
      await client.removeDir(remote);
    } else {
      throw new Error("unknown step " + step);
    }
    // Every step ends where it began.
    console.log(await client.pwd());
  } finally {
    client.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
