#!/usr/bin/env python3
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
"""Kestrin as a user runs it: the built program on its own Xvfb display,
driven by keyboard through the real menu, file dialogs and message boxes.

    kestrin_e2e.py FLOW PROGRAM [ARTIFACTS]

Every wait polls with a deadline. The program and the X server are always
stopped at the end; on a failure the last screenshot is kept in ARTIFACTS.
"""

import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TITLE = "Kestrin Ver " + os.environ["KESTRIN_VERSION"]  # the project's version, from CTest
CAPTION_MESSAGE = "Kestrin メッセージ"
OPEN_DIALOG = "Open"  # Qt's own titles under the C locale
SAVE_DIALOG = "Save As"

CLIENT_SIZE = (320, 240)
LINE_HEIGHT = 12
GLYPH_ROWS = 14  # the log font's full height: its glyphs reach 2 rows into the next line
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# The log after start-up: banner, credit, empty line, prompt. "T" a line of
# text, "." an empty line.
STARTUP_LOG = "TT.T"
VERDICT_SHOWN = STARTUP_LOG + ".T"  # blank, verdict: drawn while the box waits
ANALYSED = VERDICT_SHOWN + ".TT."  # blank, the two save prompts, blank
SAVED = ANALYSED + ".T"  # blank, "保存終了。"

# Version text "1.23": still an intact version-1 header (bytes 14 to 17 take
# no part in the comparison), and the restore must turn it into "1.00".
V1_HEADER = (bytes([0x60, 0x1C]) + b"Hudson soft 1.23"
             + bytes([0x04, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0xC0, 0x04, 0xD0,
                      0xFE, 0x02, 0x4F, 0xFA, 0xFF, 0xE0, 0x43, 0xFA]))
RESTORED_V1_HEADER = V1_HEADER[:14] + b"1.00" + V1_HEADER[18:]

# A program run under a slow tool (valgrind) gets this many times longer for
# every wait, and so does one on a machine of fewer than four processors
# (two under the sanitizers take twice as long as four).
TIME_SCALE = (float(os.environ.get("KESTRIN_E2E_TIME_SCALE", "1"))
              * max(1.0, 4.0 / max(1, len(os.sched_getaffinity(0)))))
WAIT = 10.0 * TIME_SCALE  # seconds for anything to show up
EXIT_WAIT = 5.0 * TIME_SCALE  # seconds for the program to end after Exit or the close box


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=WAIT, interval=0.05):
    """Polls probe() until it gives something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class Image:
    """A screenshot as 8-bit RGB."""

    def __init__(self, ppm):
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            if ppm[at:at + 1] == b"#":
                at = ppm.index(b"\n", at)
                continue
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"unexpected screenshot format {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.ppm = ppm
        self.data = ppm[at + 1:]

    def px(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def row(self, y, x0, x1):
        return [self.px(x, y) for x in range(x0, x1)]

    def client_pixels(self):
        x, y, w, h = find_client(self)
        return [self.row(y + dy, x, x + w) for dy in range(h)]


def find_client(img):
    """The log's black area: the black rectangle bounded by the window's edge.

    Its bottom row holds no text, so the longest black run there gives its
    columns; its right column is black up to the top edge at start-up.
    Returns (x, y, width, height)."""
    for y1 in range(img.height - 1, -1, -1):
        best, start = (0, -1), None
        for x in range(img.width + 1):
            black = x < img.width and img.px(x, y1) == BLACK
            if black and start is None:
                start = x
            elif not black and start is not None:
                if x - start > best[1] - best[0] + 1:
                    best = (start, x - 1)
                start = None
        if best[1] - best[0] + 1 >= 100:
            break
    else:
        raise Failure("no black log area in the window")
    x0, x1 = best
    y0 = y1
    while y0 > 0 and img.px(x1, y0 - 1) == BLACK:
        y0 -= 1
    if x0 == 0 or y0 == 0 or x1 == img.width - 1 or y1 == img.height - 1:
        raise Failure("the black area reaches the window's border")
    edges = ([(x0 - 1, y) for y in range(y0, y1 + 1)] + [(x1 + 1, y) for y in range(y0, y1 + 1)]
             + [(x, y0 - 1) for x in range(x0, x1 + 1)] + [(x, y1 + 1) for x in range(x0, x1 + 1)])
    if any(img.px(x, y) == BLACK for x, y in edges):
        raise Failure("the black area is not a rectangle inside the window's edge")
    return x0, y0, x1 - x0 + 1, y1 - y0 + 1


def log_problems(img, log):
    """What differs between the log drawn in img and the pattern log."""
    cx, cy, cw, ch = find_client(img)
    problems = []

    def rows(first, last):
        return range(max(first, 0), min(last, ch - 1) + 1)

    for y in range(ch):
        if any(r != g or g != b for r, g, b in img.row(cy + y, cx, cx + cw)):
            problems.append(f"row {y} has coloured pixels: the log is grey text on black")
            break
    for i, kind in enumerate(log):
        # Only the rows that neither neighbour's glyphs reach tell the line apart.
        top = i * LINE_HEIGHT
        own = rows(top + GLYPH_ROWS - LINE_HEIGHT if i else 0, top + LINE_HEIGHT - 1)
        inked = [y for y in own if img.row(cy + y, cx, cx + cw) != [BLACK] * cw]
        if kind == "T" and not any(WHITE in img.row(cy + y, cx, cx + cw) for y in own):
            problems.append(f"line {i} (rows {own.start}..{own.stop - 1}) has no white text")
        elif kind == "." and inked:
            problems.append(f"empty line {i} has text in row {inked[0]}")
    below = len(log) * LINE_HEIGHT + GLYPH_ROWS - LINE_HEIGHT
    for y in rows(below, ch - 1):
        if img.row(cy + y, cx, cx + cw) != [BLACK] * cw:
            problems.append(f"row {y}, below the last of {len(log)} lines, is not black")
            break
    return problems


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """What a window manager sends when the user clicks the close box."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def _die_with_parent():
    """Children get SIGKILL when this script is killed (a test timeout), so
    no X server or program outlives the test."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Session:
    """One Xvfb display and one run of the program on it."""

    def __init__(self, program, artifacts, flow):
        self.program = program
        self.artifacts = Path(artifacts)
        self.flow = flow
        self.tmp = Path(tempfile.mkdtemp(prefix=f"kestrin-e2e-{flow}-"))
        self.home = self.tmp / "home"
        self.work = self.tmp / "work"
        self.images = self.tmp / "images"
        for d in (self.home, self.work, self.images):
            d.mkdir()
        runtime = self.tmp / "runtime"
        runtime.mkdir(mode=0o700)
        self.xvfb = None
        self.app = None
        self.logs = []
        self.last_shot = None
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "XDG_", "LC_", "LANG", "DESKTOP_SESSION", "GNOME_", "KDE_"))}
        # No session bus: the program must not reach the user's (with dbus-x11
        # installed, libdbus would start one for the display); the desktop
        # flows give it one of their own.
        self.env.update(HOME=str(self.home), XDG_RUNTIME_DIR=str(runtime), LC_ALL="C.UTF-8",
                        QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="disabled:")

    def start_display(self):
        # Without autorepeat (-r), a key held down while a window closes
        # (press_until) presses once, however long the program takes.
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-dpi", "96",
                 "-nolisten", "tcp", "-noreset", "-r"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                stderr=self._log("xvfb.log"), preexec_fn=_die_with_parent)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + WAIT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise Failure("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    log = (self.tmp / "xvfb.log").read_text(errors="replace")
                    raise Failure(f"Xvfb ended at start: {log}")
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_program(self):
        self.app = subprocess.Popen([self.program], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=self._log("program.log"), stderr=subprocess.STDOUT,
                                    preexec_fn=_die_with_parent)
        # Start-up is the slowest step on a busy machine (a sanitizer build
        # loading Qt while other tests build): once seen at over 10 s.
        return self.wait_window(TITLE, timeout=3 * WAIT)

    def _log(self, name):
        self.logs.append(open(self.tmp / name, "wb"))
        return self.logs[-1]

    def stop(self):
        for proc in (self.app, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for log in self.logs:
            log.close()

    # X helpers ------------------------------------------------------------

    def run(self, *args):
        done = subprocess.run(args, env=self.env, capture_output=True, timeout=WAIT)
        if done.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout

    def xdo(self, *args):
        return self.run("xdotool", *args)

    def _mapped(self):
        """The program's mapped windows: (id, is a pop-up), where a pop-up is
        a menu, a completer list or a tooltip."""
        self.check_running()
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "kestrin"],
                               env=self.env, capture_output=True, timeout=WAIT).stdout.split()
        for wid in found:
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, timeout=WAIT)
            if info.returncode == 0:  # else gone meanwhile
                yield int(wid), b"Override Redirect State: yes" in info.stdout

    def windows(self):
        """The program's visible windows other than pop-ups: id -> title."""
        result = {}
        for wid, popup in self._mapped():
            name = subprocess.run(["xdotool", "getwindowname", str(wid)], env=self.env, capture_output=True,
                                  timeout=WAIT)
            if not popup and name.returncode == 0:
                result[wid] = name.stdout.decode().rstrip("\n")
        return result

    def popups(self):
        return [wid for wid, popup in self._mapped() if popup]

    def wait_window(self, title, timeout=WAIT):
        def probe():
            ids = [w for w, t in self.windows().items() if t == title]
            return ids[0] if ids else None
        try:
            return wait_for(f'a window titled "{title}"', probe, timeout=timeout)
        except Failure as error:
            raise Failure(f"{error}; windows up: {self.windows()}") from None

    def wait_gone(self, window):
        wait_for(f"window {window} to close", lambda: window not in self.windows())

    def accept(self, dialog):
        """Enter in a file dialog, and the dialog gone. Its name field's
        completer can pop up late in a program slowed down by valgrind and take
        the Enter for itself, leaving the dialog up with the name as typed:
        then Enter is pressed once more, and said on standard error."""
        self.keys(dialog, "Return")
        try:
            wait_for(f"window {dialog} to close", lambda: dialog not in self.windows(), timeout=WAIT / 2)
        except Failure:
            if dialog not in self.windows():
                return
            print(f"the dialog {dialog} stayed after Enter; Enter once more", file=sys.stderr)
            self.keys(dialog, "Return")
            self.wait_gone(dialog)

    def title(self, window):
        return self.windows().get(window)

    def focus(self, window):
        self.xdo("windowfocus", "--sync", str(window))

    def keys(self, window, *keys):
        self.focus(window)
        self.xdo("key", "--delay", "20", *keys)

    def press_until(self, window, key, what, done):
        """Presses key and lets it go only once done() holds. While a screen
        reader listens, Qt hands each key to AT-SPI's registry and delivers it
        when the registry answers; a key answered after the window it was for
        has closed, or after the program has ended, is never freed, which the
        sanitizer build reports as a leak at exit. A key that closes a Qt
        window is therefore let go once the window is gone: the release goes
        to a window that stays."""
        with self.holding(window, key):
            wait_for(what, done)

    @contextlib.contextmanager
    def holding(self, window, key):
        """key held down for the body, in window (None: where the focus is)."""
        if window is not None:
            self.focus(window)
        self.xdo("keydown", key)
        try:
            yield
        finally:
            self.xdo("keyup", key)

    def type_text(self, window, text):
        self.focus(window)
        self.xdo("type", "--delay", "5", text)

    def menu(self, window, mnemonic, until=None):
        """ファイル(&F), then the item's mnemonic, as Alt+F and a letter; with
        until, the letter is held until until() holds (see press_until)."""
        # On a busy machine the key can reach the window before its focus
        # does, and is lost; pressed once more, as a user would, it opens the
        # drop-down. The second time Alt is held a moment before the F: while
        # a screen reader listens, Qt takes F as the menu's shortcut as it
        # comes but hands Alt to AT-SPI's registry first, and from a slow
        # registry (15 ms an answer) Alt+F pressed at once opened nothing.
        self.keys(window, "alt+f")
        try:
            wait_for("the ファイル drop-down", self.popups, timeout=WAIT / 2)
        except Failure:
            print("the ファイル drop-down did not come; Alt+F once more, Alt held first", file=sys.stderr)
            with self.holding(window, "alt"):
                time.sleep(0.5 * TIME_SCALE)
                self.xdo("key", "f")
            wait_for("the ファイル drop-down", self.popups)
        if until is None:
            self.xdo("key", mnemonic)
        else:
            self.press_until(None, mnemonic, f"{mnemonic} to take effect", until)

    def shot(self, window):
        ppm = self.run("import", "-display", self.env["DISPLAY"], "-window", str(window),
                       "-depth", "8", "ppm:-")
        self.last_shot = Image(ppm)
        return self.last_shot

    def wait_log(self, window, log, what):
        """Polls screenshots until the log shows the lines of log."""
        problems = []

        def probe():
            nonlocal problems
            try:
                problems = log_problems(self.shot(window), log)
            except Failure as error:
                problems = [str(error)]
            return not problems
        try:
            wait_for(what, probe)
        except Failure as error:
            raise Failure(f"{error}: {'; '.join(problems)}") from None

    def check_running(self):
        if self.app.poll() is not None:
            raise Failure(f"the program ended unexpectedly with exit code {self.app.returncode}")

    def wait_exit(self, how):
        try:
            code = self.app.wait(timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program is still running {EXIT_WAIT:.0f} s after {how}; "
                          f"windows up: {self.windows()}") from None
        if code != 0:
            raise Failure(f"exit code {code} after {how}, expected 0")

    def make_image(self, name, header, tail_length=5000):
        path = self.images / name
        path.write_bytes(header + bytes((i * 7 + 3) % 256 for i in range(tail_length)))
        return path

    def save_failure(self):
        if self.last_shot is not None:
            self.artifacts.mkdir(parents=True, exist_ok=True)
            target = self.artifacts / f"{self.flow}-last-screenshot.ppm"
            target.write_bytes(self.last_shot.ppm)
            print(f"last screenshot: {target}", file=sys.stderr)
        log = self.tmp / "program.log"
        if log.exists() and log.stat().st_size:
            print("program output:\n" + log.read_text(errors="replace"), file=sys.stderr)

    def remove_tmp(self):
        # The document portal mounts runtime/doc; while it goes away, a look
        # inside answers ECONNABORTED, which rmtree does not always pass to
        # its error handler. Unmounted lazily, the folder goes.
        try:
            shutil.rmtree(self.tmp, ignore_errors=True)
        except OSError:
            unmount = shutil.which("fusermount3") or shutil.which("fusermount")
            if unmount:
                subprocess.run([unmount, "-u", "-z", str(self.tmp / "runtime" / "doc")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(self.tmp, ignore_errors=True)


# Flows -------------------------------------------------------------------

def expect(condition, message):
    if not condition:
        raise Failure(message)


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


def open_file(s, main, path):
    """開く, the path typed into the open dialog, Enter."""
    s.menu(main, "o")
    dialog = s.wait_window(OPEN_DIALOG)
    s.type_text(dialog, str(path))
    s.accept(dialog)


def open_intact_v1(s, main, path):
    """Opens an intact version-1 image and closes its verdict box."""
    open_file(s, main, path)
    box = s.wait_window(CAPTION_MESSAGE)
    # The verdict line is drawn while the box waits; the title changes only once it is closed.
    s.xdo("windowmove", "--sync", str(box), "600", "500")
    s.wait_log(main, VERDICT_SHOWN, "the verdict line behind the box")
    expect(s.title(main) == TITLE, f'title "{s.title(main)}" while the verdict box is up')
    s.keys(box, "Return")
    s.wait_gone(box)
    wait_for(f'the title "{TITLE} : {path.name}"', lambda: s.title(main) == f"{TITLE} : {path.name}")
    s.wait_log(main, ANALYSED, "the prompt to save")


def flow_startup(s):
    main = s.start_program()
    s.wait_log(main, STARTUP_LOG, "the four start-up lines")
    _, _, width, height = find_client(s.last_shot)
    expect((width, height) == CLIENT_SIZE,
           f"client area {width}x{height}, expected {CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
    s.menu(main, "x")
    s.wait_exit("Alt+F, X")
    expect(files_under(s.home) == [] and files_under(s.work) == [],
           f"the program wrote {files_under(s.home) + files_under(s.work)}")


def flow_close_box(s):
    main = s.start_program()
    image = s.make_image("GAME01.XDF", V1_HEADER)
    open_intact_v1(s, main, image)
    # An unsaved repaired copy is held now; closing asks nothing all the same.
    send_delete_window(s.env["DISPLAY"], main)
    s.wait_exit("the close box")


def flow_open_save(s):
    main = s.start_program()
    image = s.make_image("GAME01.XDF", V1_HEADER)
    original = image.read_bytes()
    open_intact_v1(s, main, image)

    out_dir = s.tmp / "out"
    out_dir.mkdir()
    s.menu(main, "s")
    dialog = s.wait_window(SAVE_DIALOG)
    s.keys(dialog, "ctrl+a")  # the name field starts with ".XDF"
    s.type_text(dialog, str(out_dir / "repaired"))
    s.accept(dialog)
    s.wait_log(main, SAVED, "保存終了。 in the log")

    expect(files_under(out_dir) == ["repaired.XDF"],
           f"the output folder holds {files_under(out_dir)}, expected repaired.XDF only")
    written = (out_dir / "repaired.XDF").read_bytes()
    expect(len(written) == len(original), f"{len(written)} bytes written, the image has {len(original)}")
    expect(written[:36] == RESTORED_V1_HEADER,
           f"header written {written[:36].hex(' ')}, expected {RESTORED_V1_HEADER.hex(' ')}")
    differing = [i for i in range(36, len(original)) if written[i] != original[i]]
    expect(not differing, f"{len(differing)} bytes after the header differ, the first at offset "
                          f"{differing[0] if differing else 0}")
    expect(image.read_bytes() == original, "the analysed image was changed")
    expect(s.title(main) == f"{TITLE} : {image.name}", "Save changed the title")

    s.menu(main, "x")
    s.wait_exit("Alt+F, X")
    # The dialogs keep no history: nothing but the repaired image was written.
    expect(files_under(s.home) == [] and files_under(s.work) == [],
           f"the program wrote {files_under(s.home) + files_under(s.work)}")


def flow_cancel_paths(s):
    main = s.start_program()
    s.wait_log(main, STARTUP_LOG, "the four start-up lines")
    before = s.last_shot.client_pixels()

    # Save with nothing analysed: a notice, and no dialog.
    s.menu(main, "s")
    box = s.wait_window(CAPTION_MESSAGE)
    up = s.windows()
    expect(set(up) == {main, box}, f"with the notice up, windows {up}: expected no save dialog")
    s.keys(box, "Return")
    s.wait_gone(box)

    # Cancelling the open dialog changes nothing.
    s.menu(main, "o")
    dialog = s.wait_window(OPEN_DIALOG)
    s.keys(dialog, "Escape")
    s.wait_gone(dialog)
    # The window repaints what the dialog covered once it is told; wait for that.
    s.wait_log(main, STARTUP_LOG, "the start-up lines after cancelling")
    after = s.last_shot
    up = s.windows()  # after the shot: a box that covers it is still up
    expect(up == {main: TITLE}, f"after cancelling, windows {up}: expected the main window titled {TITLE}")
    expect(after.client_pixels() == before, "the log changed")

    s.menu(main, "x")
    s.wait_exit("Alt+F, X")


FLOWS = {
    "startup": flow_startup,
    "close_box": flow_close_box,
    "open_save": flow_open_save,
    "cancel_paths": flow_cancel_paths,
}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in FLOWS:
        print(__doc__.strip(), f"\nFLOW: {', '.join(FLOWS)}", file=sys.stderr)
        return 2
    flow, program = sys.argv[1], os.path.abspath(sys.argv[2])
    artifacts = sys.argv[3] if len(sys.argv) == 4 else os.getcwd()
    session = Session(program, artifacts, flow)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failure = None
    try:
        session.start_display()
        FLOWS[flow](session)
    except Failure as error:
        failure = error
    finally:
        session.stop()
        if failure:
            print(f"FAIL {flow}: {failure}", file=sys.stderr)
            session.save_failure()
        session.remove_tmp()
    if failure:
        return 1
    print(f"PASS {flow}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
