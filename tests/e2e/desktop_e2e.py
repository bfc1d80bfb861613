#!/usr/bin/python3
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
"""Kestrin on the desktops its users run, each started as a user starts it,
on a display, a session bus and an accessibility bus of its own.

    desktop_e2e.py FLOW PROGRAM [ARTIFACTS]

FLOW is dialogs-DIALOG[-wm]-LANGUAGE or wayland:

- dialogs-...: X11 (Xvfb), without a window manager or with openbox (-wm),
  with Qt's own file dialogs (qt), GTK's through Qt's GTK platform theme as
  a GNOME session gives it (gtk), or the desktop portal's, xdg-desktop-portal
  with its GTK back end (portal), in an English (en) or Japanese (ja) session.
  Driven with the keyboard (xdotool) and, for Japanese names, the clipboard
  (xclip); what a dialog lists and says is read through the accessibility
  tree. The flow: open an image named in lower case through the XDF filter,
  save under a new name typed without extension, under an existing name typed
  without extension (asked; declined, the file stays byte for byte and the
  dialog comes back at that name), under an existing full name (asked once),
  over a file named in Shift_JIS, cancel, open that file (in Qt's own dialog
  both chosen in the list with the mouse), exit.
- wayland: the program as a native Wayland client of headless weston. That
  compositor has no seat (no keyboard, no pointer), so the menu, the dialogs
  and the box are worked through the accessibility tree: start-up, the
  320 x 240 log, open and save through the dialogs, a box, exit code 0.

Needs Debian's python3 with python3-gi and gir1.2-atspi-2.0 (scripts/setup.sh).
"""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import kestrin_e2e as e2e  # noqa: E402
from kestrin_e2e import (ANALYSED, CAPTION_MESSAGE, RESTORED_V1_HEADER, SAVED, STARTUP_LOG, TITLE,  # noqa: E402
                         V1_HEADER, VERDICT_SHOWN, WAIT, Failure, expect, files_under, wait_for)

LOCALES = {"en": "en_US.UTF-8", "ja": "ja_JP.UTF-8"}
# The overwrite question, as Qt words it in each language.
QUESTION = {
    "en": "{} already exists.\nDo you want to replace it?",
    "ja": "{} は既に存在します。\n置き換えますか?",
}
OLD_CONTENT = b"an older file that must survive a declined question\n"
SAVED_TWICE = SAVED + ".T"
# Every dialog's title, as Qt words it in each language: open, save.
TITLES = {"en": ("Open", "Save As"), "ja": ("開く", "名前を付けて保存")}
# "ゲーム" in Shift_JIS, as old X68000 archives name their images, and as
# dialogs show it: a replacement character for each byte that is not UTF-8.
SHIFT_JIS_NAME = os.fsdecode(b"\x83\x51\x81\x5b\x83\x80")
SHIFT_JIS_SHOWN = "\ufffdQ\ufffd[\ufffd\ufffd"
# An intact version-1 header but for one byte: altered, and analysed without a box.
ALTERED_V1_HEADER = V1_HEADER[:29] + bytes([0x03]) + V1_HEADER[30:]
ALTERED_LINES = ["", "IPLバージョン1 おそらく改竄されています！", "", "修正済のファイルを出力するためには、",
                 "メニューより[保存]を選択して下さい。", ""]
# What a screen reader hears of the log and its bar, in each language.
LOG_NAME = {"en": "Log", "ja": "ログ"}
LOG_BAR_NAME = {"en": "Log position in lines", "ja": "ログの位置 (行)"}
VISIBLE_LINES = e2e.CLIENT_SIZE[1] // e2e.LINE_HEIGHT


def japanese(text):
    """Whether text holds kana or kanji."""
    return any("\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff" for c in text)


class DesktopSession(e2e.Session):
    """A display, a session bus with the accessibility bus on it, and, as the
    flow asks, a window manager, a desktop portal and a session language."""

    def __init__(self, program, artifacts, flow, dialog, wm, language):
        super().__init__(program, artifacts, flow)
        self.dialog, self.wm, self.language = dialog, wm, language
        self.bus = None
        self.helpers = []  # window manager, presses waiting in children
        self.env.pop("LC_ALL", None)
        self.env.update(LANG=LOCALES[language], LANGUAGE="", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if dialog in ("gtk", "portal"):
            self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        if dialog == "portal":
            self.env["QT_QPA_PLATFORMTHEME"] = "xdgdesktopportal"

    # Session services -------------------------------------------------------

    def start_bus(self):
        """A session bus of the test's own; services it starts (the
        accessibility bus, the portal) get this session's environment."""
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=self._log("dbus.log"),
                                    preexec_fn=e2e._die_with_parent)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise Failure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=self.env.get("DISPLAY", ""))
        a11y.start_bus(self.env)

    def start_wm(self):
        self.helpers.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                             stderr=self._log("openbox.log"), preexec_fn=e2e._die_with_parent))
        wait_for("openbox to manage the screen", lambda: b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout)

    def save_failure(self):
        super().save_failure()
        if self.bus:
            self.artifacts.mkdir(parents=True, exist_ok=True)
            target = self.artifacts / f"{self.flow}-accessibility-tree.txt"
            try:
                with open(target, "w") as out:
                    a11y.dump(out)
                print(f"accessibility tree: {target}", file=sys.stderr)
            except Exception as error:  # the tree is a help, not the result
                print(f"no accessibility tree: {error}", file=sys.stderr)

    def stop(self):
        for proc in self.helpers:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        super().stop()
        if self.bus and self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait()

    # Windows ----------------------------------------------------------------

    def _mapped(self):
        """The program's and the portal's mapped windows."""
        self.check_running()
        for wm_class in ("kestrin", "xdg-desktop-portal-gtk"):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", wm_class], env=self.env,
                                   capture_output=True, timeout=WAIT).stdout.split()
            for wid in found:
                info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, timeout=WAIT)
                if info.returncode == 0:
                    yield int(wid), b"Override Redirect State: yes" in info.stdout

    def focus(self, window):
        self.xdo("windowactivate" if self.wm else "windowfocus", "--sync", str(window))

    def new_window(self, before, what):
        """A window that was not up in before: a dialog or a question."""
        def probe():
            fresh = [w for w in self.windows() if w not in before]
            return fresh[0] if fresh else None
        return wait_for(what, probe)

    def paste(self, window, text):
        """Types text through the clipboard, as xdotool cannot type what the
        keymap lacks; the clipboard is read back first."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=self.env, check=True,
                       timeout=WAIT)
        def held():
            return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True,
                                  timeout=WAIT).stdout.decode()
        # xclip takes the selection from the background, a moment after it returns.
        wait_for(f"the clipboard to hold {text!r}", lambda: held() == text)
        self.keys(window, "ctrl+v")

    def icon_sizes(self, window):
        """The sizes in the window's _NET_WM_ICON."""
        out = subprocess.run(["xprop", "-id", str(window), "-notype", "_NET_WM_ICON"], env=self.env,
                             capture_output=True, timeout=WAIT).stdout.decode(errors="replace")
        return re.findall(r"Icon \((\d+ x \d+)\)", out)

    # The accessibility tree -------------------------------------------------

    def alerts(self):
        """The questions and boxes showing anywhere (the program's, the
        portal's), as (text, buttons)."""
        shown = []
        for node in a11y.find(None, a11y.Role.ALERT):
            labels = [a11y.name(label) or a11y.text(label) for label in a11y.find(None, a11y.Role.LABEL, under=node)]
            buttons = [a11y.name(b) for b in a11y.find(None, a11y.Role.PUSH_BUTTON, under=node)]
            shown.append(("\n".join(label for label in labels if label), buttons))
        return shown

    def listed(self, suffixes=(".xdf", ".XDF", ".txt")):
        """The file names a showing file dialog lists."""
        return {a11y.name(node) for node in self.listed_cells() if a11y.name(node).endswith(suffixes)}

    def listed_cells(self):
        """The cells and items of a showing file dialog's listing. GTK's lists
        in a table of its file chooser; its location entry's completion list,
        a table in a window of its own, lists names before the folder is open."""
        if self.dialog == "qt":
            return a11y.find(None, a11y.Role.TABLE_CELL) + a11y.find(None, a11y.Role.LIST_ITEM)
        return [cell for chooser in a11y.find(None, a11y.Role.FILE_CHOOSER)
                for cell in a11y.find(None, a11y.Role.TABLE_CELL, under=chooser)]

    def dialog_texts(self):
        """The names of the buttons and labels of the showing file dialog."""
        texts = set()
        for kind in (a11y.Role.PUSH_BUTTON, a11y.Role.LABEL):
            for node in a11y.find(None, kind):
                texts.add(a11y.name(node))
        return texts

    def text_field(self, wanted):
        """The text of a showing text field for which wanted(text) holds, or None."""
        for node in a11y.find(None, a11y.Role.TEXT):
            value = a11y.text(node)
            if value and wanted(value):
                return value
        return None

    def name_field(self):
        """The text in a showing file dialog's name field."""
        return self.text_field(lambda value: value.endswith((".XDF", ".xdf")))


# Dialog driving, by kind of dialog ---------------------------------------------

def type_in_dialog(s, dialog, path, open_mode, clipboard=False):
    """Puts path where a user types a name and confirms with Enter. What
    GTK's entry completed by itself is deleted, as the name is meant as typed
    (in a save dialog too: "keep" beside keep.XDF was once completed to
    keep.XDF before the Enter, which the portal then asked about itself)."""
    if open_mode and s.dialog != "qt":
        s.keys(dialog, "ctrl+l")  # GTK's location entry
    if not open_mode and s.dialog != "qt":
        # GTK fills in the proposed ".XDF" once its dialog is up; a select-all
        # before that leaves the proposal behind the typed name ("keep" became
        # keep.XDF, which the portal asked about itself). Wait for it; a dialog
        # that proposes nothing goes on.
        try:
            wait_for("the proposed name in the save dialog", s.name_field, timeout=2 * e2e.TIME_SCALE)
        except Failure:
            pass
    typed = str(path)
    for _ in range(3):
        s.keys(dialog, "ctrl+a")
        if clipboard:
            s.paste(dialog, typed)
        else:
            s.type_text(dialog, typed)
        s.keys(dialog, "Delete")
        if s.dialog == "qt":
            break
        # On a busy machine GTK's proposal or its completion can come after
        # the Delete (the portal then asked about keep.XDF itself): the name
        # goes in once more until the field holds it as typed.
        held = s.text_field(lambda value: value.startswith(typed))
        if held == typed:
            break
        print(f"the name field holds {held!r} after {typed!r} was typed; typed once more", file=sys.stderr)
    enter(s, dialog)


def enter(s, dialog):
    """Enter in a file dialog. Under load GTK's completion list can come up
    late and take the Enter for itself, leaving the dialog up: while the list
    is up, with the dialog and no question, Enter goes once more (with nothing
    in the list chosen, GTK then closes the list and takes the name). Qt's
    dialog is let go of Enter once it has closed or asks (see press_until)."""
    if s.dialog == "qt":
        s.press_until(dialog, "Return", f"the dialog {dialog} to close or ask",
                      lambda: dialog not in s.windows() or s.alerts())
        return
    s.keys(dialog, "Return")
    for _ in range(3):
        time.sleep(0.5 * e2e.TIME_SCALE)
        if dialog not in s.windows() or s.alerts() or not s.popups():
            return
        print("GTK's completion list is up after Enter; Enter once more", file=sys.stderr)
        s.keys(dialog, "Return")


def navigate(s, dialog, folder, arrived):
    """Opens folder in the dialog, typed as a path. GTK's location entry may
    take Enter for its completion list instead, so Enter is given again until
    the folder shows. With GTK the listing counts once that list has closed:
    it lists names too."""
    if s.dialog != "qt":
        s.keys(dialog, "ctrl+l")
    s.keys(dialog, "ctrl+a")
    s.type_text(dialog, str(folder) + "/")
    for _ in range(5):
        s.keys(dialog, "Return")
        try:
            return wait_for(f"the listing of {folder}", lambda: (s.dialog == "qt" or not s.popups()) and arrived(),
                            timeout=2 * e2e.TIME_SCALE)
        except Failure:
            pass
    raise Failure(f"the dialog does not list the image in {folder}; it lists {sorted(s.listed())}")


def wait_dialog(s, before, what):
    dialog = s.new_window(before, what)
    # GTK's dialog takes typing once it has laid itself out; its buttons then show.
    wait_for(f"{what} to show its buttons", lambda: a11y.find(None, a11y.Role.PUSH_BUTTON))
    time.sleep(0.3 * e2e.TIME_SCALE)
    return dialog


def open_dialog(s, main, mnemonic, what):
    """Opens a dialog from the menu; it is titled in the session's language."""
    before = s.windows()
    s.menu(main, mnemonic)
    dialog = wait_dialog(s, before, what)
    title = TITLES[s.language][0 if mnemonic == "o" else 1]
    try:
        wait_for(f"{what} titled {title!r}", lambda: s.title(dialog) == title, timeout=2 * e2e.TIME_SCALE)
    except Failure:
        raise Failure(f"{what} is titled {s.title(dialog)!r}, expected {title!r}") from None
    return dialog


def expect_question(s, name, portal_asks=False):
    """The one question up is the overwrite question for name, in the session's
    language; returns the window it is in. With portal_asks, the portal's
    dialog asks for the name it returns itself, in GTK's words."""
    asked = wait_for(f"the question for {name}", s.alerts)
    expect(len(asked) == 1, f"questions up: {asked}")
    text, buttons = asked[0]
    by_portal = portal_asks and s.dialog == "portal"
    if by_portal:
        expect(name in text, f"the portal's question {text!r} does not name {name}")
    else:
        expect(text == QUESTION[s.language].format(name), f"question {text!r}")
    if s.language == "ja" and not by_portal:
        expect(japanese(text), f"the question {text!r} is not Japanese")
    return text, buttons


def answer_question(s, replace):
    """Answers the question up: replace, or decline."""
    windows = s.windows()
    question = [w for w, t in windows.items() if t != TITLE and not t.startswith(TITLE + " : ")]
    window = question[-1] if question else None
    expect(window is not None, f"no window for the question among {windows}")
    time.sleep(0.3 * e2e.TIME_SCALE)  # as a dialog, the question takes keys once it has laid itself out
    if not replace:
        s.keys(window, "Escape")
        # Once on two busy processors the Escape went unanswered; while the
        # question is still up, a second one can only reach it.
        try:
            wait_for("the question to close", lambda: not s.alerts(), timeout=WAIT / 2)
            return
        except Failure:
            if s.alerts() and window in s.windows():
                print("the question stayed after Escape; Escape once more", file=sys.stderr)
                s.keys(window, "Escape")
    elif s.dialog == "portal" and a11y.find(None, a11y.Role.ALERT, lambda n: n != "Save As" and n != "名前を付けて保存"):
        s.keys(window, "Return")  # GTK's question: Replace is its default
    else:
        s.keys(window, "Tab", "space")  # Qt's question: from No, the default, to Yes
    wait_for("the question to close", lambda: not s.alerts())


# Flows ---------------------------------------------------------------------

def flow_dialogs(s):
    s.start_display()
    s.start_bus()
    if s.wm:
        s.start_wm()
    images = s.images
    (images / "a-notes.txt").write_text("not an image\n")
    (images / "older").mkdir()  # two entries to complete: GTK's location entry then adds none of them
    image = s.make_image("ゲーム.xdf", V1_HEADER)
    original = image.read_bytes()
    s.make_image(SHIFT_JIS_NAME + ".xdf", ALTERED_V1_HEADER)  # opened at the end by the name shown
    out = s.tmp / "out"
    out.mkdir()
    keep = out / "keep.XDF"
    keep.write_bytes(OLD_CONTENT)
    shift_jis_keep = out / (SHIFT_JIS_NAME + ".XDF")
    shift_jis_keep.write_bytes(OLD_CONTENT)
    repaired = RESTORED_V1_HEADER + original[36:]

    main = s.start_program()
    if s.wm:
        s.xdo("windowmove", "--sync", str(main), "0", "0")  # where boxes moved aside do not cover it
    s.wait_log(main, STARTUP_LOG, "the four start-up lines")
    sizes = s.icon_sizes(main)
    expect({"16 x 16", "48 x 48", "128 x 128"} <= set(sizes), f"the window's icon has sizes {sizes}")

    # Open: the filter lists the image named in lower case, and not the notes.
    dialog = open_dialog(s, main, "o", "the open dialog")
    texts = s.dialog_texts()
    if s.dialog == "portal":
        pass  # the portal's process keeps its own language (English here, measured), not the program's
    elif s.language == "ja":
        expect(any(japanese(t) for t in texts if t not in ("XDFイメージ・ファイル", "ゲーム.xdf")),
               f"no Japanese text in the open dialog: {sorted(texts)}")
    else:
        expect("Cancel" in texts, f"the open dialog's texts {sorted(texts)}")
    navigate(s, dialog, images, lambda: "ゲーム.xdf" in s.listed())
    # Qt's view may still be filling itself (its accessible table is rebuilt
    # meanwhile), so the listing is taken once two reads in a row agree.
    def steady():
        first = s.listed()
        return first if "ゲーム.xdf" in first and first == s.listed() else None
    listed = wait_for("a steady listing", steady)
    # Qt's own dialog lists a name that is not UTF-8 as it shows it; GTK's only under all files.
    wanted = {"ゲーム.xdf", SHIFT_JIS_SHOWN + ".xdf"} if s.dialog == "qt" else {"ゲーム.xdf"}
    expect(listed == wanted, f"under the XDF filter the dialog lists {sorted(listed)}")
    # Typed without its extension, which the file has in lower case.
    type_in_dialog(s, dialog, images / "ゲーム", open_mode=True, clipboard=True)
    box = s.wait_window(CAPTION_MESSAGE)
    s.xdo("windowmove", "--sync", str(box), "600", "500")  # off the log
    s.wait_log(main, VERDICT_SHOWN, "the verdict line behind the box")
    s.keys(box, "Return")
    s.wait_gone(box)
    wait_for("the title naming the image", lambda: s.title(main) == f"{TITLE} : {image.name}")
    s.wait_log(main, ANALYSED, "the prompt to save")

    # A new name typed without extension is written with it.
    new_name = "修正済み" if s.language == "ja" else "repaired"
    outs = sorted(["keep.XDF", new_name + ".XDF", SHIFT_JIS_NAME + ".XDF"])
    dialog = open_dialog(s, main, "s", "the save dialog")
    type_in_dialog(s, dialog, out / new_name, open_mode=False, clipboard=s.language == "ja")
    s.wait_gone(dialog)
    s.wait_log(main, SAVED, "保存終了。 after saving under a new name")
    expect(files_under(out) == outs, f"the folder holds {files_under(out)}")
    expect((out / (new_name + ".XDF")).read_bytes() == repaired, "the new file is not the repaired image")

    # An existing name typed without extension is asked for; declined, the
    # dialog comes back at that name and the file stays as it was.
    dialog = open_dialog(s, main, "s", "the save dialog")
    type_in_dialog(s, dialog, out / "keep", open_mode=False)
    expect_question(s, "keep.XDF")
    before = s.windows()
    answer_question(s, replace=False)
    dialog = wait_dialog(s, before, "the save dialog again after declining")
    wait_for("the declined name in the dialog", lambda: s.name_field() == "keep.XDF")
    s.keys(dialog, "Escape")
    s.wait_gone(dialog)
    expect(keep.read_bytes() == OLD_CONTENT, "the declined file was changed")
    expect(files_under(out) == outs, f"the folder holds {files_under(out)}")
    s.wait_log(main, SAVED, "the log without a second 保存終了。")

    # An existing full name is asked for once, whoever asks.
    dialog = open_dialog(s, main, "s", "the save dialog")
    type_in_dialog(s, dialog, keep, open_mode=False)
    expect_question(s, "keep.XDF", portal_asks=True)
    answer_question(s, replace=True)
    deadline = time.monotonic() + WAIT
    while keep.read_bytes() != repaired:
        expect(not s.alerts(), f"asked a second time: {s.alerts()}")
        expect(time.monotonic() < deadline, "keep.XDF was not replaced")
        time.sleep(0.05)
    s.wait_log(main, SAVED_TWICE, "保存終了。 after replacing keep.XDF")
    expect(not s.alerts(), f"asked a second time: {s.alerts()}")

    # The full name typed before the proposed ".XDF", where GTK and the
    # portal leave the cursor: the name ends in it twice and means keep.XDF.
    keep.write_bytes(OLD_CONTENT)
    dialog = open_dialog(s, main, "s", "the save dialog")
    s.keys(dialog, "Home")
    s.type_text(dialog, str(keep))
    enter(s, dialog)
    expect_question(s, "keep.XDF")
    answer_question(s, replace=True)
    log = SAVED_TWICE + ".T"
    s.wait_log(main, log, "保存終了。 after replacing keep.XDF typed before its extension")
    expect(keep.read_bytes() == repaired, "keep.XDF was not replaced")
    expect(files_under(out) == outs, f"the folder holds {files_under(out)}")

    # A file whose name is not UTF-8, named as the dialogs show it: asked
    # for once, and that very file replaced, no file of the shown name made.
    dialog = open_dialog(s, main, "s", "the save dialog")
    if s.dialog == "qt":
        pick_in_qt_list(s, dialog, out, SHIFT_JIS_SHOWN + ".XDF", double_click=False)
    else:
        type_in_dialog(s, dialog, out / (SHIFT_JIS_SHOWN + ".XDF"), open_mode=False, clipboard=True)
    expect_question(s, SHIFT_JIS_SHOWN + ".XDF")
    answer_question(s, replace=True)
    log += ".T"
    s.wait_log(main, log, "保存終了。 after replacing the Shift_JIS-named file")
    expect(shift_jis_keep.read_bytes() == repaired, "the Shift_JIS-named file was not replaced")
    expect(files_under(out) == outs, f"the folder holds {files_under(out)}")
    expect(not s.alerts(), f"asked a second time: {s.alerts()}")

    # Cancelling writes nothing.
    dialog = open_dialog(s, main, "s", "the save dialog")
    s.keys(dialog, "Escape")
    s.wait_gone(dialog)
    s.wait_log(main, log, "the log after cancelling")
    expect(files_under(out) == outs, f"the folder holds {files_under(out)}")
    expect(image.read_bytes() == original, "the analysed image was changed")

    # An altered image named in Shift_JIS opens by the name the dialogs show;
    # a screen reader hears its verdict, then 保存終了。, and where the log is.
    dialog = open_dialog(s, main, "o", "the open dialog")
    if s.dialog == "portal":
        pick_under_all_files(s, dialog, images, SHIFT_JIS_SHOWN + ".xdf")
    elif s.dialog == "qt":
        pick_in_qt_list(s, dialog, images, SHIFT_JIS_SHOWN + ".xdf", double_click=True)
    else:
        type_in_dialog(s, dialog, images / (SHIFT_JIS_SHOWN + ".xdf"), open_mode=True, clipboard=True)
    wait_for("the title naming the Shift_JIS-named image",
             lambda: s.title(main) == f"{TITLE} : {SHIFT_JIS_SHOWN}.xdf")
    lines = len(log) + len(ALTERED_LINES)
    expect_log_heard(s, ALTERED_LINES, lines)
    announcements = a11y.Announcements()
    dialog = open_dialog(s, main, "s", "the save dialog")
    type_in_dialog(s, dialog, out / "altered", open_mode=False)
    s.wait_gone(dialog)
    expect_log_heard(s, ["", "保存終了。"], lines + 2)
    try:
        wait_for("保存終了。 announced as it is added", lambda: announcements.heard().endswith("\n\n保存終了。"))
    except Failure:
        raise Failure(f"announced: {announcements.heard()!r}") from None
    finally:
        announcements.close()
    expect((out / "altered.XDF").read_bytes()[:36] == RESTORED_V1_HEADER, "the altered image was not repaired")

    s.menu(main, "x", until=lambda: s.app.poll() is not None)
    s.wait_exit("Alt+F, X")


def pick_under_all_files(s, dialog, folder, shown):
    """Picks the file listed as shown in GTK's dialog as a user does: the
    folder opened, all files shown (GTK lists a name that is not UTF-8 only
    there), the file chosen in the list and Enter. The portal's dialog opens
    only a file it can list, so a name as shown cannot be typed there."""
    navigate(s, dialog, folder, lambda: "ゲーム.xdf" in s.listed())
    wait_for("the filter list", lambda: a11y.find(None, a11y.Role.COMBO_BOX, lambda n: n.startswith("XDFイメージ")))

    def listed():
        # The second filter is chosen until the list shows it; a busy dialog may miss the first choice.
        for combo in a11y.find(None, a11y.Role.COMBO_BOX, lambda n: n.startswith("XDFイメージ")):
            a11y.select(combo, 1)
        cells = [cell for cell in s.listed_cells() if a11y.name(cell).startswith(shown)]
        return cells[0] if cells else None
    cell = wait_for(f"{shown} listed under all files", listed)
    a11y.select(cell.get_parent(), a11y.row_of(cell))
    a11y.focus(cell.get_parent())
    time.sleep(0.3 * e2e.TIME_SCALE)  # the list takes keys once it has the focus
    s.keys(dialog, "Return")


def pick_in_qt_list(s, dialog, folder, shown, double_click):
    """Chooses the file listed as shown in Qt's own dialog as a user does,
    with the mouse: the folder opened, then a double click on its row, or a
    click, which puts the name into the name field, and Enter."""
    navigate(s, dialog, folder, lambda: shown in s.listed())

    def steady_cell():
        # The view may still be filling itself; the row's place counts once it
        # stays. The dialog shows its detailed list (a table); Qt 6.8 also
        # reports the items of the plain list it hides as showing.
        cells = [cell for cell in s.listed_cells()
                 if a11y.name(cell) == shown and a11y.role(cell) == a11y.Role.TABLE_CELL]
        if len(cells) != 1:
            return None
        first = a11y.center(cells[0])
        time.sleep(0.2 * e2e.TIME_SCALE)
        return first if first == a11y.center(cells[0]) else None
    x, y = wait_for(f"{shown} steady in the list", steady_cell)
    if s.popups():  # the name field's completion list, which would take the click
        s.keys(dialog, "Escape")
        wait_for("the completion list to close", lambda: not s.popups())
    s.focus(dialog)
    s.xdo("mousemove", str(x), str(y))  # --sync would wait forever where the pointer already is
    if double_click:
        s.xdo("click", "--repeat", "2", "--delay", "50", "1")
        return
    s.xdo("click", "1")
    wait_for(f"{shown} in the name field", lambda: s.name_field() == shown)
    s.keys(dialog, "Return")


def expect_log_heard(s, last_lines, count):
    """A screen reader finds the log, named, with count lines ending in
    last_lines, and the bar at the top line shown (the log ends at the bottom)."""
    def heard():
        logs = a11y.find(s.app.pid, a11y.Role.TERMINAL, LOG_NAME[s.language])
        text = a11y.text(logs[0]) if logs else None
        return text if text is not None and text.split("\n")[-len(last_lines):] == last_lines else None
    try:
        text = wait_for(f"the log's text to end in {last_lines}", heard)
    except Failure:
        logs = [(a11y.name(n), a11y.text(n)) for n in a11y.find(s.app.pid, a11y.Role.TERMINAL)]
        raise Failure(f"the accessibility tree's logs: {logs}") from None
    expect(len(text.split("\n")) == count, f"the log read has {len(text.splitlines())} lines, expected {count}")
    bars = a11y.find(s.app.pid, a11y.Role.SCROLL_BAR, LOG_BAR_NAME[s.language])
    expect(len(bars) == 1, f"scroll bars named {LOG_BAR_NAME[s.language]!r}: {len(bars)}")
    position = a11y.value(bars[0])
    expect(position == count - VISIBLE_LINES, f"the bar reads {position}, expected line {count - VISIBLE_LINES}")


class WaylandSession(DesktopSession):
    """Headless weston and the program as its client, worked through the
    accessibility tree."""

    def __init__(self, program, artifacts, flow):
        super().__init__(program, artifacts, flow, "qt", False, "en")
        self.weston = None
        self.shots = self.tmp / "shots"
        self.shots.mkdir()
        self.env.pop("DISPLAY", None)
        # Qt's Wayland input context dereferences the seat, which headless weston has none of.
        self.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY="kestrin-test", QT_IM_MODULE="none")

    def start_display(self):
        if not shutil.which("weston"):
            raise Failure("weston is missing: scripts/setup.sh installs it")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=kestrin-test", "--idle-time=0",
             "--width=1024", "--height=768", "--debug"],  # --debug lets the test take screenshots
            env=self.env, stdout=subprocess.DEVNULL, stderr=self._log("weston.log"), preexec_fn=e2e._die_with_parent)
        socket = Path(self.env["XDG_RUNTIME_DIR"]) / "kestrin-test"
        try:
            wait_for("weston's socket", socket.exists)
        except Failure:
            raise Failure("weston did not start: " + (self.tmp / "weston.log").read_text(errors="replace")) from None

    def start_program(self):
        self.app = subprocess.Popen([self.program], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=self._log("program.log"), stderr=subprocess.STDOUT,
                                    preexec_fn=e2e._die_with_parent)
        self.wait_node(a11y.Role.FRAME, TITLE)

    def stop(self):
        super().stop()
        if self.weston and self.weston.poll() is None:
            self.weston.terminate()
            self.weston.wait()

    def windows(self):
        return {}

    def wait_node(self, role, name, what=None, visible=True):
        def probe():
            self.check_running()
            return a11y.find(self.app.pid, role, name, visible=visible)
        return wait_for(what or f"{role} {name!r}", probe)[0]

    def press(self, role, name):
        """Presses in a child, which waits for the program's answer; a menu
        item is pressed without its menu open."""
        self.wait_node(role, name, visible=role != a11y.Role.MENU_ITEM)
        self.helpers.append(a11y.press_in_child(self.app.pid, role, name, self.env))

    def shot(self, window=None):
        for old in self.shots.iterdir():
            old.unlink()
        subprocess.run(["weston-screenshooter"], cwd=self.shots, env=self.env, check=True, capture_output=True,
                       timeout=WAIT)
        png = next(self.shots.iterdir())
        self.last_shot = e2e.Image(self.run("convert", str(png), "-depth", "8", "ppm:-"))
        return self.last_shot

    def title(self):
        names = [a11y.name(n) for n in a11y.find(self.app.pid, a11y.Role.FRAME, lambda n: n.startswith(TITLE))]
        return names[0] if names else None

    def fill_dialog(self, path, button):
        """Types path into the dialog's name field and presses its button."""
        field = wait_for("the dialog's name field", lambda: a11y.find(self.app.pid, a11y.Role.TEXT, "File name:"))[0]
        a11y.set_text(field, str(path))
        self.press(a11y.Role.PUSH_BUTTON, button)


def flow_wayland(s):
    s.start_display()
    s.start_bus()
    s.start_program()
    s.wait_log(None, STARTUP_LOG, "the four start-up lines")
    _, _, width, height = e2e.find_client(s.last_shot)
    expect((width, height) == e2e.CLIENT_SIZE, f"client area {width}x{height}, expected 320x240")

    image = s.make_image("GAME01.XDF", V1_HEADER)
    original = image.read_bytes()
    s.press(a11y.Role.MENU_ITEM, "開く")
    s.fill_dialog(image, "Open")
    s.wait_node(a11y.Role.ALERT, CAPTION_MESSAGE, "the verdict box")
    s.wait_log(None, VERDICT_SHOWN, "the verdict line behind the box")
    expect(s.title() == TITLE, f'title "{s.title()}" while the verdict box is up')
    s.press(a11y.Role.PUSH_BUTTON, "OK")
    wait_for("the title naming the image", lambda: s.title() == f"{TITLE} : {image.name}")
    s.wait_log(None, ANALYSED, "the prompt to save")

    out = s.tmp / "out"
    out.mkdir()
    s.press(a11y.Role.MENU_ITEM, "保存")
    s.fill_dialog(out / "repaired", "Save")
    s.wait_log(None, SAVED, "保存終了。 in the log")
    expect(files_under(out) == ["repaired.XDF"], f"the output folder holds {files_under(out)}")
    expect((out / "repaired.XDF").read_bytes() == RESTORED_V1_HEADER + original[36:],
           "the saved file is not the repaired image")

    s.press(a11y.Role.MENU_ITEM, "終了")
    s.wait_exit("終了")


def session_for(flow, program, artifacts):
    if flow == "wayland":
        return WaylandSession(program, artifacts, flow), flow_wayland
    parts = flow.split("-")
    if len(parts) in (3, 4) and parts[0] == "dialogs" and parts[1] in ("qt", "gtk", "portal") \
            and parts[-1] in LOCALES and (len(parts) == 3 or parts[2] == "wm"):
        return DesktopSession(program, artifacts, flow, parts[1], len(parts) == 4, parts[-1]), flow_dialogs
    return None, None


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    flow, program = sys.argv[1], os.path.abspath(sys.argv[2])
    artifacts = sys.argv[3] if len(sys.argv) == 4 else os.getcwd()
    session, run = session_for(flow, program, artifacts)
    if session is None:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failure = None
    try:
        run(session)
    except Failure as error:
        failure = error
        print(f"FAIL {flow}: {failure}", file=sys.stderr)
        session.save_failure()  # while the session is still up
    finally:
        session.stop()
        session.remove_tmp()
    if failure:
        return 1
    print(f"PASS {flow}")
    return 0


try:
    import accessibility as a11y  # noqa: E402
except ImportError as missing:
    print(f"SKIPPED: the accessibility tree cannot be read ({missing}): scripts/setup.sh installs python3-gi and "
          "gir1.2-atspi-2.0 for /usr/bin/python3", file=sys.stderr)
    sys.exit(77)

if __name__ == "__main__":
    sys.exit(main())
