"""A fresh headless Firefox driven over WebDriver BiDi: JSON messages on a websocket, the
client's side of which is written out here (the handshake, masked frames out, text frames in).
The profile is a folder of its own, removed when the browser closes, whose preferences keep
the browser from reaching out to the network."""
import base64
import hashlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from support import tools
from support.waiting import wait_for

# Nothing at start-up, no updates, reports, lists or settings fetched, no connectivity probes;
# and a proxy that is not there for anything that would go out all the same.
PREFERENCES = {
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.newtabpage.activity-stream.feeds.system.topsites": False,
    "browser.newtabpage.activity-stream.feeds.section.topstories": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.search.update": False,
    "browser.region.update.enabled": False,
    "browser.region.network.url": "",
    "browser.ping-centre.telemetry": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.archive.enabled": False,
    "toolkit.telemetry.server": "data:,",
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "services.settings.server": "data:,",
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "media.gmp-manager.url": "data:,",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "captivedetect.canonicalURL": "",
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.http.speculative-parallel-limit": 0,
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.socks_remote_dns": True,
    "browser.sessionstore.resume_from_crash": False,
    "toolkit.startup.max_resumed_crashes": -1,
}

# The key the server's accept answer is derived from (RFC 6455).
WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class BiDiError(Exception):
    """The browser ended, gave an error, or did not answer in time."""


class Firefox:
    def __init__(self, deadline):
        self.deadline = deadline
        self.folder = tempfile.mkdtemp(prefix="vorlan-firefox-")
        profile = os.path.join(self.folder, "profile")
        os.mkdir(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in PREFERENCES.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        log = os.path.join(self.folder, "stderr")
        # Its messages go to a file, which nothing then has to keep reading.
        with open(log, "wb") as err:
            self.proc = subprocess.Popen(
                ["firefox-esr", "--headless", "--remote-debugging-port=0", "--profile", profile,
                 "--no-remote", "about:blank"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                env={**os.environ, "MOZ_CRASHREPORTER_DISABLE": "1",
                     # Without it the remote settings' server preference is not heeded.
                     "MOZ_REMOTE_SETTINGS_DEVTOOLS": "1"})
        self.sock = None
        self.pending = b""
        self.next_id = 0
        self.events = []
        try:
            def address():
                if self.proc.poll() is not None:
                    raise BiDiError(f"the browser ended: {self.log()}")
                found = re.search(r"WebDriver BiDi listening on ws://([^:/\s]+):(\d+)", self.log())
                return found and (found[1], int(found[2]))
            host, port = wait_for("the browser's websocket address", address, deadline, 0.05,
                                  shown=self.log)
            self.connect(host, port)
            self.send("session.new", capabilities={})
        except BaseException:
            self.close()
            raise

    def log(self):
        with open(os.path.join(self.folder, "stderr"), errors="replace") as f:
            return f.read()

    def close(self):
        if self.sock is not None:
            self.sock.close()
        tools.stop(self.proc, self.deadline)
        shutil.rmtree(self.folder, ignore_errors=True)

    def connect(self, host, port):
        """Opens the websocket of the BiDi session endpoint."""
        self.sock = socket.create_connection((host, port), timeout=self.deadline)
        key = base64.b64encode(os.urandom(16))
        self.sock.sendall(b"GET /session HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                          b"Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                          b"Sec-WebSocket-Version: 13\r\n\r\n" % (host.encode(), port, key))
        end = time.monotonic() + self.deadline
        while b"\r\n\r\n" not in self.pending:
            self.pending += self.receive(end)
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        accept = base64.b64encode(hashlib.sha1(key + WEBSOCKET_GUID).digest())
        lines = head.split(b"\r\n")
        headers = {k.strip().lower(): v.strip() for k, _, v in
                   (line.partition(b":") for line in lines[1:])}
        if b" 101 " not in lines[0] + b" " or headers.get(b"sec-websocket-accept") != accept:
            raise BiDiError(f"no websocket: {head.decode(errors='replace')}")

    def receive(self, end):
        """Some bytes from the socket, waiting no later than `end`."""
        left = end - time.monotonic()
        if left <= 0:
            raise BiDiError(f"no answer in {self.deadline:.0f} s")
        self.sock.settimeout(left)
        try:
            data = self.sock.recv(1 << 16)
        except socket.timeout:
            raise BiDiError(f"no answer in {self.deadline:.0f} s") from None
        if not data:
            raise BiDiError("the browser closed the connection")
        return data

    def take(self, n, end):
        while len(self.pending) < n:
            self.pending += self.receive(end)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def frame(self, opcode, payload):
        """Writes one frame, masked as a client's must be."""
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 1 << 16:
            head += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def message(self, end):
        """The next text message, its fragments joined; pings answered on the way."""
        text = b""
        while True:
            first, second = self.take(2, end)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack("!H", self.take(2, end))[0]
            elif n == 127:
                n = struct.unpack("!Q", self.take(8, end))[0]
            mask = self.take(4, end) if second & 0x80 else b"\0" * 4
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.take(n, end)))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise BiDiError("the browser closed the session")
            if opcode == 0x9:
                self.frame(0xA, payload)
            elif opcode in (0x0, 0x1):
                text += payload
                if first & 0x80:
                    return json.loads(text)

    def send(self, method, **params):
        """The result of a command; events met on the way are kept in `events`."""
        self.next_id += 1
        self.frame(0x1, json.dumps({"id": self.next_id, "method": method,
                                    "params": params}).encode())
        end = time.monotonic() + self.deadline
        while True:
            reply = self.message(end)
            if reply.get("type") == "event":
                self.events.append(reply)
            elif reply.get("id") == self.next_id:
                if reply.get("type") == "error":
                    raise BiDiError(f"{method}: {reply['error']}: {reply.get('message')}")
                return reply["result"]
