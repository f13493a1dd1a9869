"""A fresh headless chromium driven over its DevTools pipe: NUL-separated JSON on descriptors
3 and 4. Started with the flags that keep it from reaching out to the network, in a profile of
its own that is removed when it closes."""
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

from support import tools


class ChromiumError(Exception):
    """The browser ended, gave an error, or did not answer in time."""


class Chromium:
    def __init__(self, deadline):
        self.deadline = deadline
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def descriptors():
            # Both are copied out of the way first, since either may already be 3 or 4.
            reads, writes = os.dup(to_browser), os.dup(from_browser)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        self.profile = tempfile.mkdtemp(prefix="vorlan-chromium-")
        self.proc = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
             "about:blank"],
            preexec_fn=descriptors, close_fds=False, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.pending = b""
        self.next_id = 0
        self.events = []

    def close(self):
        os.close(self.commands)
        tools.stop(self.proc, self.deadline)
        os.close(self.replies)
        shutil.rmtree(self.profile, ignore_errors=True)

    def message(self, end):
        """The next message from the browser, or None at the deadline `end`."""
        while b"\0" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.replies], [], [], left)[0]:
                return None
            data = os.read(self.replies, 1 << 20)
            if not data:
                raise ChromiumError("the browser ended")
            self.pending += data
        raw, self.pending = self.pending.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, session=None, **params):
        """The result of a command; events met on the way are kept for wait_event."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        end = time.monotonic() + self.deadline
        while True:
            reply = self.message(end)
            if reply is None:
                raise ChromiumError(f"no reply to {method}")
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise ChromiumError(f"{method}: {reply['error']}")
                return reply["result"]
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method):
        """Waits for the event `method`, perhaps already met."""
        end = time.monotonic() + self.deadline
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method:
                    del self.events[i]
                    return event
            reply = self.message(end)
            if reply is None:
                raise ChromiumError(f"no {method} in {self.deadline:.0f} s")
            if "method" in reply:
                self.events.append(reply)
