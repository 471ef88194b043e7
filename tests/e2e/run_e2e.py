#!/usr/bin/python3
"""Drives the real Orvina as a user would, on an X display with a real AT-SPI
bus and the development backend: sign-in screen and link, the main window's
hotkey, a streamed answer, a restart that finds the thread (titled by the
backend), the search page, the quick window, pasting its answer into another
program's field (mousepad), the selection bar and the prompt menu over that
program's selection with the answer written back, and a recorded voice
question. Each step is one function that checks what the user would see (a
window mapped, a text in a field or on screen, a thread in the store),
through the accessibility tree where it can and XTest keys and clicks where a
person would use them. A step that cannot run here (no audio server, no
mousepad) is listed as skipped, with the reason.

It also takes the figures: cold start to the first window, resident memory
after 10 s idle and with a 200-turn thread open, CPU while idle over 10 s,
and hotkey to quick window shown.

Run after a build (scripts/test calls it). It needs DISPLAY and a session bus;
without them it starts Xvfb on :${ORVINA_TEST_DISPLAY:-97} and runs itself
under scripts/test-session-bus. Screenshots, logs and figures go to build/e2e/
(main-window.png and selection-bar.png are the README's, in docs/images/).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# ORVINA_E2E_BIN points the run at another build (a sanitizer build, say) or
# at the installed program (/usr/bin); the probe and the development backend,
# which are not installed, then come from build/bin.
BUILD_BIN = os.path.join(ROOT, "build", "bin")
BIN = os.environ.get("ORVINA_E2E_BIN") or BUILD_BIN
OUT = os.path.join(ROOT, "build", "e2e")
ORVINA = os.path.join(BIN, "Orvina")


def _tool(name):
    path = os.path.join(BIN, name)
    return path if os.path.exists(path) else os.path.join(BUILD_BIN, name)


PROBE = _tool("orvina-e2e-probe")
BACKEND = _tool("orvina-devbackend")

# The hotkeys the run's user has: Ctrl+Alt+O opens the main window, Ctrl+Alt+Q
# the quick window (stored with the record's modifier names: meta is Ctrl).
OPEN_KEYS = "ctrl+alt+o"
QUICK_KEYS = "ctrl+alt+q"
# Ctrl+Alt+T shows the selection bar over another program's selection,
# Ctrl+Alt+V starts a quick voice question.
TEXT_ACTION_KEYS = "ctrl+alt+t"
VOICE_KEYS = "ctrl+alt+v"
# The run's user has one prompt of their own, for the prompt menu.
PROMPT_TITLE = "Make it formal"
PROMPT_TEXT = "Rewrite this text in a formal tone"
# The word of the editor's note that the text actions work on, and the
# titles the development backend gives the selection bar's buttons.
SELECTED_WORD = "Notes"
BAR_TITLES = ("Write", "Dictate", "Prompts")
# What the run says into the microphone.
SPOKEN = "How many moons does Mars have?"
USER_NO = "dev-user-1"
QUESTION = "What is the speed of light?"
QUICK_QUESTION = "How far is the Moon?"
PASTE_QUESTION = "Name a bright star"
# What the other program's field holds before anything is pasted.
NOTE = "Notes: "
SEEDED_TITLE = "Light from the Sun"
# A word of the asked question that the long thread does not hold.
SEARCH_WORD = "speed"
# The emoji the development backend gives every thread.
ASKED_EMOJI = "\U0001F4A1"
SEEDED_TURNS = 200
# Older than the asked thread, so its tab comes after it and it is opened only
# for the memory figure.
SEEDED_TIME = "1600000000000"


def ensure_session():
    """Gives the run a display and a session bus of its own when it has none."""
    if not os.environ.get("DISPLAY"):
        num = os.environ.get("ORVINA_TEST_DISPLAY", "97")
        if os.path.exists("/tmp/.X11-unix/X" + num):
            print("e2e: display :%s is in use; set ORVINA_TEST_DISPLAY to a free one" % num)
            sys.exit(1)
        xvfb = subprocess.Popen(["Xvfb", ":" + num, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X" + num):
                break
            time.sleep(0.1)
        os.environ["DISPLAY"] = ":" + num
        try:
            status = subprocess.call([sys.executable, __file__] + sys.argv[1:])
        finally:
            xvfb.terminate()
        sys.exit(status)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") and not os.environ.get("ORVINA_E2E_IN_BUS"):
        os.environ["ORVINA_E2E_IN_BUS"] = "1"
        # A bus that starts only what the run uses: no desktop keyring prompt.
        bus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test-session-bus")
        sys.exit(subprocess.call([bus, sys.executable, __file__] + sys.argv[1:]))


ensure_session()

import warnings  # noqa: E402

import gi  # noqa: E402  (after the session exists: the bindings connect on import)

# This AT-SPI version names the action calls deprecated without giving others.
warnings.filterwarnings("ignore", category=DeprecationWarning)

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


class StepFailed(Exception):
    pass


class Skip(Exception):
    pass


def wait_for(what, predicate, timeout=15.0, interval=0.1):
    """Polls predicate until it gives a true value; fails the step after timeout."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise StepFailed("timed out waiting for " + what)
        time.sleep(interval)


# ---- the accessibility tree -------------------------------------------------

def orvina_apps():
    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Orvina":
            apps.append(app)
    return apps


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def nodes(role=None, name=None, contains=None):
    """The showing accessibles of Orvina, optionally of one role and name (or
    with a name containing a text)."""
    found = []

    def walk(node):
        if node is None or not showing(node):
            return
        if (role is None or node.get_role_name() == role) and (name is None or node.get_name() == name) and \
                (contains is None or contains in node.get_name()):
            found.append(node)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i))

    for app in orvina_apps():
        for i in range(app.get_child_count()):
            walk(app.get_child_at_index(i))
    return found


def node(what, role=None, name=None, contains=None, timeout=15.0):
    return wait_for(what, lambda: (nodes(role, name, contains) or [None])[0], timeout)


def thread_tabs():
    """The side bar's thread tabs: buttons named by their thread's title and
    described by its emoji."""
    return [n for n in nodes(role="push button")
            if n.get_name() not in ("Search", "Prompt library", "Settings", "New chat", "Thread menu", "Ask AI", "")
            and 0 < len(n.get_description() or "") <= 2]


def press(button):
    """Runs a control's Press action, as a screen reader user would."""
    for i in range(button.get_n_actions()):
        if Atspi.Action.get_action_name(button, i) == "Press":
            if not button.do_action(i):
                raise StepFailed("the Press action of %r failed" % button.get_name())
            return
    raise StepFailed("%r (%s) offers no Press action" % (button.get_name(), button.get_role_name()))


def click(target):
    """Clicks the middle of an accessible on screen, as a person would."""
    box = target.get_extents(Atspi.CoordType.SCREEN)
    if box.width <= 0 or box.height <= 0:
        raise StepFailed("%r has no place on screen" % target.get_name())
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")


def field_text(field):
    return field.get_text(0, -1)


def editable_field_of(pid):
    """The editable text field of another program (by its process), or None.
    As root, mousepad shows a warning text first: the field is the one that edits."""
    desktop = Atspi.get_desktop(0)
    found = []

    def walk(node, depth):
        if node is None or depth > 40 or found:
            return
        if node.get_role_name() == "text" and node.get_state_set().contains(Atspi.StateType.EDITABLE) and \
                node.get_editable_text_iface() is not None:
            found.append(node)
            return
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    return found[0] if found else None


# ---- the X display ----------------------------------------------------------

def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=30).stdout.strip()


def visible_windows(pid):
    out = xdotool("search", "--onlyvisible", "--pid", str(pid))
    return out.split() if out else []


def window_box(window):
    """A window's x, y, width and height on the screen."""
    geometry = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    return tuple(int(values.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def window_size(window):
    geometry = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def probe(*args, timeout=60):
    result = subprocess.run([PROBE] + list(args), capture_output=True, text=True, timeout=timeout)
    values = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    return result, values


def screenshot(name, part=None):
    """Saves the screen (or the part x, y, width, height of it) under build/e2e/."""
    path = os.path.join(OUT, name + ".png")
    result, _ = probe("shot", path, *[str(v) for v in (part or ())])
    if result.returncode != 0:
        raise StepFailed("no screenshot " + path)
    print("    screenshot: " + os.path.relpath(path, ROOT))


def focus_editor(run, field, offset):
    """Gives the editor's window the keyboard (there is no window manager to
    do it) and clicks its field just after the character before offset."""
    window = wait_for("the editor's window", lambda: visible_windows(run.editor.pid), 20)[0]
    xdotool("windowraise", window)
    xdotool("windowfocus", "--sync", window)
    box = field.get_character_extents(max(offset - 1, 0), Atspi.CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width + 1), str(box.y + box.height // 2), "click", "1")
    wait_for("the editor's caret", lambda: field.get_caret_offset() == offset, 5)


def type_text(text):
    xdotool("type", "--delay", "8", text)


def key(*keys):
    xdotool("key", *keys)


# ---- the run ----------------------------------------------------------------

class Run:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="orvina-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.env = dict(os.environ)
        for var, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path
        # The browser: the sign-in button opens the web page through
        # xdg-open; this one notes the address and the run opens it itself.
        fake_bin = os.path.join(self.tmp, "bin")
        os.makedirs(fake_bin)
        self.opened = os.path.join(self.tmp, "opened-addresses")
        with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
        self.env["PATH"] = fake_bin + os.pathsep + self.env.get("PATH", "")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["QT_QPA_PLATFORMTHEME"] = ""
        self.env["NO_AT_BRIDGE"] = "0"
        os.environ.update({k: self.env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")})
        self.log = os.path.join(OUT, "orvina.log")
        self.backend = None
        self.pid = None
        self.editor = None
        self.figures = []
        self.mounts = []

    # -- processes --

    def start_backend(self):
        user = os.path.join(self.tmp, "user.json")
        with open(user, "w") as f:
            json.dump(development_user(), f)
        env_file = os.path.join(self.tmp, "dev.env")
        self.backend = subprocess.Popen(
            [BACKEND, "--port", "0", "--env-out", env_file, "--user", user, "--chunk-delay-ms", "15"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=self.env)
        line = ""
        while "listening on" not in line:
            line = self.backend.stdout.readline()
            if not line:
                raise StepFailed("the development backend did not start")
        self.base_url = line.split("listening on", 1)[1].strip()
        # The button sets' address comes from this file too, as in a normal run.
        self.env["ORVINA_ENV_FILE"] = env_file
        self.env.pop("ORVINA_BACKEND_URL", None)

    def launch(self, wait_ms=8000):
        """Starts Orvina; the milliseconds until its first window is mapped
        (None when none is mapped within wait_ms, as at a signed-in start)."""
        result = subprocess.run([PROBE, "launch", str(wait_ms), self.log, ORVINA], capture_output=True, text=True,
                                env=self.env, timeout=30)
        values = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
        if "pid" not in values:
            raise StepFailed("Orvina did not start: " + result.stderr)
        self.pid = int(values["pid"])
        mapped = float(values.get("mapped_ms", "-1"))
        return mapped if mapped >= 0 else None

    def second_launch(self, *args):
        result = subprocess.run([ORVINA] + list(args), capture_output=True, text=True, env=self.env, timeout=30)
        if result.returncode != 0:
            raise StepFailed("the second launch ended with %d: %s" % (result.returncode, result.stderr))

    def alive(self):
        try:
            os.kill(self.pid, 0)
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(")")[-1].split()[0] != "Z"
        except (OSError, TypeError):
            return False

    def stop(self):
        if self.pid and self.alive():
            os.kill(self.pid, signal.SIGTERM)
            wait_for("Orvina to quit on SIGTERM", lambda: not self.alive(), 15)
        self.pid = None

    def start_editor(self, text):
        """Starts the text editor another program is for this run (mousepad,
        over AT-SPI) on a file holding text; its editable field."""
        if not shutil.which("mousepad"):
            raise Skip("mousepad is not installed (scripts/install-deps installs it)")
        note = os.path.join(self.tmp, "note.txt")
        with open(note, "w") as f:
            f.write(text)
        env = dict(self.env, GTK_MODULES="gail:atk-bridge", NO_AT_BRIDGE="0")
        self.editor = subprocess.Popen(["mousepad", note], env=env, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(OUT, "mousepad.log"), "w"))
        self.editor_field = wait_for("the editor's field with the note",
                        lambda: (lambda f: f if f is not None and field_text(f) == text else None)(
                            editable_field_of(self.editor.pid)), 30)
        return self.editor_field

    def close(self):
        if self.editor:
            self.editor.kill()
            self.editor.wait(10)
        try:
            self.stop()
        except StepFailed:
            os.kill(self.pid, signal.SIGKILL)
        if self.backend:
            self.backend.terminate()
            self.backend.wait(10)
        for mount in self.mounts:
            subprocess.call(["umount", mount])
        shutil.rmtree(self.tmp, ignore_errors=True)

    def windows(self):
        return visible_windows(self.pid)

    def stored_threads(self):
        result, _ = probe("threads", USER_NO)
        if result.returncode != 0:
            raise StepFailed("the store could not be read: " + result.stderr)
        return [line.split("\t") for line in result.stdout.splitlines() if line]

    # -- figures --

    def figure(self, name, value, unit, target=None):
        text = "%s: %.1f %s" % (name, value, unit)
        if target is not None:
            text += " (target under %g %s: %s)" % (target, unit, "met" if value < target else "NOT met")
        self.figures.append(text)
        print("    figure: " + text)

    def rss_mb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        raise StepFailed("no resident size")

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().split(")")[-1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def development_user():
    """The development backend's user, with the two hotkeys the run presses."""
    def hotkey(kind, key_code, identifier):
        macro = {"keyCode": key_code, "modifiers": ["meta", "alt"], "identifier": identifier, "scope": "system"}
        return {"hotkeyType": kind, "hotkeyMacro": json.dumps(macro, separators=(",", ":"))}

    def setting(kind, name, value):
        return {"settingType": kind, "settingName": name, "settingValue": value}

    return {
        "userAccountCreatedDate": {"_seconds": 1700000000, "_nanoseconds": 0},
        "userAccountIsActive": True,
        "userEmail": "developer@orvina.invalid",
        "userName": "Orvina Developer",
        "userNo": USER_NO,
        "userNotificationToken": "",
        "userActionStats": {"DAILY": {}, "MONTHLY": {}, "YEARLY": {}, "TOTAL": {}},
        "userHotkeys": [hotkey("ovWindowOpen", "keyO", "6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e"),
                        hotkey("quickChat", "keyQ", "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"),
                        hotkey("textAction", "keyT", "8b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e"),
                        hotkey("quickVoiceChat", "keyV", "9c4d5e6f-7a8b-4c9d-8e1f-2a3b4c5d6e7f")],
        "userSettings": [setting("bool", "menuBarIcon", True), setting("bool", "startUp", False),
                         setting("aiModel", "aiModel", "claudeHaiku"),
                         setting("aiCreativity", "aiCreativity", "medium"),
                         setting("imageModel", "imageModel", "gpt4v"),
                         setting("windowToOpen", "windowToOpen", "newChat"),
                         setting("themeType", "themeType", "midnight"), setting("bool", "cloudSync", False)],
        "userPhoto": "",
        "userPrompts": [{"promptCategory": "user", "promptTitle": PROMPT_TITLE, "promptText": PROMPT_TEXT,
                         "promptExample": "", "promptCreativity": "medium", "promptAiModel": "gpt35",
                         "promptHotkey": "empty", "promptInlineCall": "", "promptId": "0d5e6f7a-8b9c-4d0e-8f2a-3b4c5d6e7f80",
                         "isPinned": True}],
    }


# ---- the steps ----------------------------------------------------------------

def sign_in_screen(run):
    """Signed out, the program shows the sign-in window; its Apple button opens
    the web sign-in page."""
    mapped = run.launch()
    if mapped is None:
        raise StepFailed("no window came up at the first start")
    run.figure("cold start to the sign-in window", mapped, "ms", 300)
    wait_for("one window of 760 x 480", lambda: [w for w in run.windows() if window_size(w) == (760, 480)])
    node("the greeting", role="label", name="Welcome!")
    node("the Google button", role="push button", name="Continue with Google")
    apple = node("the Apple button", role="push button", name="Continue with Apple")
    screenshot("01-sign-in")
    press(apple)
    address = wait_for("the browser to be asked for the sign-in page",
                       lambda: os.path.exists(run.opened) and open(run.opened).read().split())
    if not address[-1].startswith(run.base_url + "/ovAuth"):
        raise StepFailed("the button opened %s, not the sign-in page" % address[-1])
    run.sign_in_page = address[-1]


def sign_in_deep_link(run):
    """The web page's link reaches the running copy through a second launch,
    which ends at once; the first one signs in and opens its main window."""
    page = urllib.request.urlopen(run.sign_in_page, timeout=10).read().decode()
    links = re.findall(r'href="(orvina://auth/callback\?customToken=[^"]+)"', page)
    if not links:
        raise StepFailed("the sign-in page offers no Apple link")
    run.second_launch(links[0].replace("&amp;", "&"))
    wait_for("the sign-in screen to go", lambda: not nodes(role="label", name="Welcome!"), 20)
    node("the main window's side bar", role="push button", name="Settings", timeout=20)
    if not run.alive():
        raise StepFailed("the first copy ended")


def open_main_window_with_hotkey(run):
    """The main window's hotkey hides the focused window and brings it back."""
    key(OPEN_KEYS)
    wait_for("the hotkey to hide the main window", lambda: not run.windows(), 10)
    result, values = probe("key-map", "5000", OPEN_KEYS)
    if result.returncode != 0:
        raise StepFailed("the hotkey brought no window up")
    run.figure("hotkey to main window shown", float(values["mapped_ms"]), "ms")
    node("the new chat's message field", role="text", name="Message")


def ask_and_see_the_streamed_answer(run):
    """A typed question shows in the field, Return sends it, the answer
    arrives in the conversation."""
    field = node("the message field", role="text", name="Message")
    click(field)
    type_text(QUESTION)
    wait_for("the question in the field", lambda: field_text(field) == QUESTION)
    key("Return")
    node("the question in the conversation", role="label", name=QUESTION)
    first = node("the answer to begin", role="label", contains="development backend", timeout=20)
    answer = wait_for("the whole answer", lambda: [n for n in nodes(role="label", contains="You asked")
                                                   if QUESTION in n.get_name()], 30)[0]
    print("    answer: " + answer.get_name())
    if first.get_name() != answer.get_name():
        print("    (seen while it streamed: %r)" % first.get_name())
    node("the answer's Copy button", role="push button", name="Copy")
    wait_for("the field to empty", lambda: field_text(field) == "")
    screenshot("02-main-window-answer")
    screenshot("main-window", window_box(run.windows()[0]))


def restart_and_find_the_thread(run):
    """After a restart the thread is in the store and in the side bar, with
    its question and answer."""
    run.stop()
    threads = [t for t in run.stored_threads() if QUESTION in t[2] and "You asked" in t[2]]
    if not threads:
        raise StepFailed("the store holds no thread with the question and answer: %r" % run.stored_threads())
    print("    stored: %s (%s messages)" % (threads[0][0], threads[0][1]))
    # The title request (made when the first answer began) named the thread.
    if threads[0][0] in ("", "New Chat"):
        raise StepFailed("the asked thread kept the title %r" % threads[0][0])
    run.asked_title = threads[0][0]
    # A long thread for the memory figure, stored while the program is down.
    result, _ = probe("seed", str(SEEDED_TURNS), SEEDED_TITLE, USER_NO, SEEDED_TIME)
    if result.returncode != 0:
        raise StepFailed("could not store the long thread: " + result.stderr)
    # Signed in, the program starts in the background: no window comes up.
    mapped = run.launch(2000)
    if mapped is not None:
        raise StepFailed("the signed-in start mapped a window after %.1f ms" % mapped)
    # No tray on this display: starting it again brings its window up.
    run.second_launch()
    wait_for("the main window", run.windows, 15)
    tabs = wait_for("the side bar's thread tabs", thread_tabs)
    for tab in tabs:
        press(tab)
        try:
            node("the question in the thread", role="label", name=QUESTION, timeout=3)
            node("the stored answer", role="label", contains="You asked", timeout=3)
            run.thread_tab = tab
            break
        except StepFailed:
            continue
    else:
        raise StepFailed("no side-bar tab shows the thread")
    run.long_tab = [t for t in tabs if t.get_name() != run.thread_tab.get_name()]
    screenshot("03-thread-after-restart")


def idle_figures(run):
    """Memory and CPU of the program left alone, then with the long thread open."""
    time.sleep(10)
    run.figure("resident memory after 10 s idle", run.rss_mb(), "MB", 120)
    before, start = run.cpu_seconds(), time.monotonic()
    time.sleep(10)
    run.figure("CPU while idle over 10 s", 100.0 * (run.cpu_seconds() - before) / (time.monotonic() - start),
               "%", 1)
    opened = False
    for tab in run.long_tab:
        press(tab)
        try:
            node("a late turn of the long thread", role="label", contains="Answer 99:", timeout=5)
            opened = True
            break
        except StepFailed:
            continue
    if not opened:
        raise StepFailed("the %d-turn thread did not open" % SEEDED_TURNS)
    time.sleep(2)
    run.figure("resident memory with the %d-turn thread open" % SEEDED_TURNS, run.rss_mb(), "MB", 120)


def search_for_the_thread(run):
    """The side bar's Search opens the thread list; a word of the question
    leaves only the asked thread, under the title the backend gave it, and
    opening it shows its turns beside the list."""
    title = run.asked_title
    # A new chat first: the chat page then holds no long thread, whose
    # hundreds of turns make every look at the accessibility tree slow.
    press(node("the side bar's New chat button", role="push button", name="New chat"))
    node("the new chat's greeting", role="label", name="How can I assist you?")
    # The new chat's starter chips stay beside the list and may begin like
    # the title ("What is the ..."): they are not rows.
    chips = {n.get_name() for n in nodes(role="push button")}
    # The side bar's tab of the thread shows the emoji the backend gave it
    # (and, where tabs are named after their thread, its title).
    tab = wait_for("the thread's tab with its emoji", lambda: [
        t for t in thread_tabs() if ASKED_EMOJI in (t.get_name(), t.get_description())])[0]
    if len(tab.get_name()) > 2 and tab.get_name() != title:
        raise StepFailed("the thread's tab is named %r, not after its title %r" % (tab.get_name(), title))
    press(node("the side bar's Search button", role="push button", name="Search"))
    field = node("the search field", role="text", name="Search threads")
    # Rows show the start of a long title; the side bar's tabs, named by the
    # same titles, are not rows.
    def rows(text):
        tabs = {(t.get_name(), t.get_description()) for t in thread_tabs()}
        return [n for n in nodes(role="push button", contains=text)
                if (n.get_name(), n.get_description() or "") not in tabs and n.get_name() not in chips]

    wait_for("the long thread in the list", lambda: rows(SEEDED_TITLE[:12]))
    click(field)
    type_text(SEARCH_WORD)
    wait_for("the search word in the field", lambda: field_text(field).strip() == SEARCH_WORD)
    wait_for("the long thread to leave the list", lambda: not rows(SEEDED_TITLE[:12]))
    row = wait_for("the asked thread in the list", lambda: rows(title[:12]))[0]
    if nodes(role="label", name=QUESTION):
        raise StepFailed("the asked thread shows before it is opened")
    press(row)
    node("the question beside the list", role="label", name=QUESTION, timeout=30)
    node("the answer beside the list", role="label", contains="You asked", timeout=30)
    screenshot("04-search")


def ask_quick(question):
    """Types a question into the quick window shown and waits for its whole
    answer there; the answer's text."""
    field = node("the quick field", role="text", name="Message")
    click(field)
    type_text(question)
    wait_for("the question in the quick field", lambda: field_text(field) == question)
    key("Return")
    answer = wait_for("the quick answer", lambda: [n for n in nodes(role="label", contains="You asked")
                                                   if question in n.get_name()], 30)[0]
    print("    answer: " + answer.get_name())
    for name in ("Copy", "Retry", "Paste", "Continue in Chat"):
        node("the %s button" % name, role="push button", name=name)
    return answer.get_name()


def quick_window_ask(run):
    """The quick hotkey turns the window into the quick window (360 wide); a
    typed question is answered there."""
    result, values = probe("key-map", "5000", QUICK_KEYS, "360")
    if result.returncode != 0:
        raise StepFailed("the quick hotkey brought no window up")
    run.figure("hotkey to quick window shown", float(values["mapped_ms"]), "ms")
    wait_for("the quick window's size", lambda: [w for w in run.windows() if window_size(w)[0] == 360])
    ask_quick(QUICK_QUESTION)
    screenshot("05-quick-window-answer")


def paste_into_another_program(run):
    """A text editor holds a note; the quick window answers a question and
    its Paste button writes the answer into the editor's field, at the caret."""
    field = run.start_editor(NOTE)
    focus_editor(run, field, len(NOTE))
    result, _ = probe("key-map", "5000", QUICK_KEYS, "360")
    if result.returncode != 0:
        raise StepFailed("the quick hotkey brought no window up over the editor")
    answer = ask_quick(PASTE_QUESTION)
    click(node("the Paste button", role="push button", name="Paste"))
    wanted = NOTE + answer
    wait_for("the answer in the editor's field", lambda: field_text(field) == wanted, 10)
    print("    editor: " + field_text(field))
    wait_for("the quick window to go", lambda: not [w for w in run.windows() if window_size(w)[0] == 360], 10)


def select_in_editor(field, start, end):
    """Double-clicks a word of the editor's field, as a person selects it."""
    box = field.get_character_extents((start + end) // 2, Atspi.CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "--repeat", "2", "1")
    wait_for("the word selected in the editor", lambda: field.get_n_selections() > 0 and
             (field.get_selection(0).start_offset, field.get_selection(0).end_offset) == (start, end), 5)


def text_action_on_editor(run, start, end):
    """Selects a word of the editor's field and presses the text-action
    hotkey; the selection bar shown (the first time, after the user agrees
    to switch the desktop's accessibility on)."""
    field = run.editor_field
    window = wait_for("the editor's window", lambda: visible_windows(run.editor.pid), 10)[0]
    xdotool("windowraise", window)
    xdotool("windowfocus", "--sync", window)
    select_in_editor(field, start, end)
    key(TEXT_ACTION_KEYS)
    found = wait_for("the selection bar or the accessibility question", lambda: nodes(name="Selection bar") or
                     nodes(name="Switch on accessibility?"), 10)[0]
    if found.get_name() != "Selection bar":
        print("    the desktop's accessibility is off: Orvina asks, the user switches it on")
        press(node("the Switch On button", role="push button", name="Switch On"))
    bar = node("the selection bar", name="Selection bar", timeout=10)
    buttons = [node("the bar's %s button" % title, role="push button", name=title) for title in BAR_TITLES]
    box = bar.get_extents(Atspi.CoordType.SCREEN)
    wait_for("the bar's window mapped", lambda: [w for w in run.windows() if window_size(w) == (box.width, box.height)],
             5)
    return buttons


def selection_bar(run):
    """A word selected in the editor and the text-action hotkey show the
    selection bar; its Write button opens a new chat in the main window with
    the selection in its message field."""
    run.editor_before = field_text(run.editor_field)
    write, _, _ = text_action_on_editor(run, 0, len(SELECTED_WORD))
    screenshot("06-selection-bar")
    x, y, width, height = window_box(visible_windows(run.editor.pid)[0])
    screenshot("selection-bar", (x, y, min(width, 480), min(height, 160)))
    click(write)
    field = node("the new chat's message field", role="text", name="Message")
    wait_for("the selection in the message field", lambda: field_text(field) == SELECTED_WORD, 10)
    wait_for("the bar to go", lambda: not nodes(name="Selection bar"), 5)
    # Ctrl+Alt+O hides the focused main window again.
    key(OPEN_KEYS)
    wait_for("the main window to go", lambda: not run.windows(), 10)
    if field_text(run.editor_field) != run.editor_before:
        raise StepFailed("the editor's text changed: %r" % field_text(run.editor_field))


def prompt_menu(run):
    """The bar's Prompts button opens the prompt menu with the user's prompt;
    choosing it asks about the selection in the quick window."""
    _, _, prompts = text_action_on_editor(run, 0, len(SELECTED_WORD))
    click(prompts)
    node("the prompt menu", name="Prompt menu", timeout=10)
    node("the prompt menu's field", role="text", name="Search prompts or write one")
    click(node("the user's prompt", role="list item", name=PROMPT_TITLE))
    wait_for("the quick window", lambda: [w for w in run.windows() if window_size(w)[0] == 360], 10)
    question = PROMPT_TEXT + "\n" + SELECTED_WORD
    run.prompt_answer = wait_for("the answer to the prompt", lambda: [
        n for n in nodes(role="label", contains="You asked") if question in n.get_name()], 30)[0].get_name()
    print("    answer: " + run.prompt_answer)
    if nodes(name="Prompt menu") or nodes(name="Selection bar"):
        raise StepFailed("the prompt menu or the bar stayed up")


def write_back(run):
    """The quick window's Paste writes the prompt's answer back into the
    editor's field in place of the selected word; the rest of the field
    stays as it was."""
    click(node("the Paste button", role="push button", name="Paste"))
    cut = len(SELECTED_WORD)
    wanted = run.prompt_answer + run.editor_before[cut:]
    try:
        wait_for("the answer written over the selection", lambda: field_text(run.editor_field) == wanted, 10)
    except StepFailed:
        raise StepFailed("the editor holds %r, not %r" % (field_text(run.editor_field), wanted))
    print("    editor: " + field_text(run.editor_field).replace("\n", " / "))


def record(run):
    """The quick-voice hotkey brings up the listening window (360 wide) and
    records; a sentence spoken into the microphone and "Ask AI" give an
    answer to its transcript in the quick window."""
    if not os.environ.get("PULSE_SERVER"):
        raise Skip("no audio server on this machine (scripts/test starts one with a null-sink microphone)")
    sources = subprocess.run(["pactl", "list", "short", "sources"], capture_output=True, text=True, timeout=10).stdout
    if not sources.strip():
        raise Skip("the audio server has no source to record from")
    speech = os.path.join(run.tmp, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech, SPOKEN], check=True, timeout=30)
    result, _ = probe("key-map", "5000", VOICE_KEYS, "360")
    if result.returncode != 0:
        raise StepFailed("the quick-voice hotkey brought no window up")
    wait_for("the listening window (360 wide)", lambda: [w for w in run.windows() if window_size(w)[0] == 360], 10)
    # Its chips are named by their label (and, where named so, their key).
    ask = wait_for("the listening window's Ask AI button", lambda: [
        n for n in nodes(role="push button") if n.get_name().startswith("Ask AI") and
        n.get_extents(Atspi.CoordType.SCREEN).width > 0], 10)[0]
    screenshot("08-listening")
    subprocess.run(["paplay", "--device=mic_sink", speech], check=True, timeout=60)
    time.sleep(0.5)
    click(ask)
    answer = wait_for("the answer to the transcript", lambda: [
        n for n in nodes(role="label", contains="You asked")
        if "This transcript comes from" in n.get_name() and n.get_name().endswith("\u201d")],
        60)[0].get_name()
    print("    answer: " + answer)
    screenshot("09-voice-answer")


FULL_DISK_QUESTION = "How far away is the moon?"


def full_disk(run):
    """With the store on a small file system that is full, an answer still
    shows, the main window says the chat is not being saved and the thread
    box does not grow; once space is freed the box is compacted first (it
    shrinks by what was superseded), the notice goes and a restart finds the
    whole turn. Needs a tmpfs mount (root); skipped where mounting is not
    allowed."""
    run.stop()
    found = [os.path.join(d, "localfiles") for d, subs, _ in os.walk(run.home) if "localfiles" in subs]
    if not found:
        raise StepFailed("no store directory under %s" % run.home)
    store = found[0]
    # The long thread stored again three times: superseded frames that a
    # compaction frees (the box is too small for one to be due by itself).
    for _ in range(3):
        result, _ = probe("seed", str(SEEDED_TURNS), SEEDED_TITLE, USER_NO, SEEDED_TIME)
        if result.returncode != 0:
            raise StepFailed("could not store the long thread again: " + result.stderr)
    thread_box = os.path.join(store, "v230threads_%s.vorn" % USER_NO.lower())
    kept = os.path.join(run.tmp, "store-before")
    shutil.copytree(store, kept)
    used = sum(os.path.getsize(os.path.join(kept, f)) for f in os.listdir(kept))
    # Of mode 0700, as the store folder was: one that others can write is refused.
    # The filler takes what the store leaves: removing it frees room for a
    # compaction of any box.
    if subprocess.call(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0700" % (2 * used // 1024 + 512), "tmpfs", store],
                       stderr=subprocess.DEVNULL) != 0:
        raise Skip("a tmpfs cannot be mounted here (root is needed)")
    run.mounts.append(store)
    for f in os.listdir(kept):
        shutil.copy2(os.path.join(kept, f), store)
    filler = os.path.join(store, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass  # full
    os.close(fd)
    full_size = os.path.getsize(thread_box)
    run.launch(2000)
    run.second_launch()
    wait_for("the main window", run.windows, 15)
    field = node("the message field", role="text", name="Message")
    click(field)
    type_text(FULL_DISK_QUESTION)
    wait_for("the question in the field", lambda: field_text(field) == FULL_DISK_QUESTION)
    key("Return")
    wait_for("the answer", lambda: [n for n in nodes(role="label", contains="You asked")
                                    if FULL_DISK_QUESTION in n.get_name()], 30)
    notice = node("the save notice", role="label", contains="This chat is not being saved", timeout=20)
    print("    notice: " + notice.get_name())
    if "the disk is full" not in notice.get_name():
        raise StepFailed("the notice gives no plain cause: %r" % notice.get_name())
    screenshot("full-disk-notice", window_box(run.windows()[0]))
    # The answer is shown and its writes were refused: they wait in memory.
    # (A write may still fit in the slack of the file's last page.)
    held_size = os.path.getsize(thread_box)
    print("    thread box: %d bytes when the disk filled, %d with the answer held in memory" % (full_size, held_size))
    if held_size > full_size + 4096:
        raise StepFailed("the thread box grew on the full disk: %d -> %d bytes" % (full_size, held_size))
    os.remove(filler)
    wait_for("the notice to go once space is back",
             lambda: not nodes(role="label", contains="This chat is not being saved"), 90)
    after_size = os.path.getsize(thread_box)
    print("    thread box after the space came back: %d bytes (compacted, then the held turn written)" % after_size)
    run.figure("thread box shrunk by the compaction after the full disk", (full_size - after_size) / 1024.0, "KB")
    if after_size >= full_size:
        raise StepFailed("the thread box did not shrink once space was back: %d -> %d bytes" % (full_size, after_size))
    run.stop()
    threads = [t for t in run.stored_threads() if FULL_DISK_QUESTION in t[2] and "You asked" in t[2]]
    if not threads:
        raise StepFailed("after the restart the store lacks the turn: %r" % run.stored_threads())
    run.launch(2000)
    run.second_launch()
    wait_for("the main window", run.windows, 15)
    for tab in wait_for("the side bar's thread tabs", thread_tabs):
        press(tab)
        try:
            node("the question in the thread", role="label", name=FULL_DISK_QUESTION, timeout=3)
            break
        except StepFailed:
            continue
    else:
        raise StepFailed("no side-bar tab shows the thread asked while the disk was full")
    wait_for("the stored answer", lambda: [n for n in nodes(role="label", contains="You asked")
                                           if FULL_DISK_QUESTION in n.get_name()], 10)
    screenshot("full-disk-after-restart", window_box(run.windows()[0]))


STEPS = [sign_in_screen, sign_in_deep_link, open_main_window_with_hotkey, ask_and_see_the_streamed_answer,
         restart_and_find_the_thread, idle_figures, search_for_the_thread, quick_window_ask,
         paste_into_another_program, selection_bar, prompt_menu, write_back, record, full_disk]


def main():
    for path in (ORVINA, PROBE, BACKEND):
        if not os.path.exists(path):
            print("e2e: %s is missing; build first (scripts/test does)" % os.path.relpath(path, ROOT))
            return 1
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    run = Run()
    failed = False
    began = time.monotonic()
    try:
        run.start_backend()
        # ORVINA_E2E_STEPS=a,b,... runs only those steps, in their order here.
        chosen = [n for n in os.environ.get("ORVINA_E2E_STEPS", "").split(",") if n]
        for step in [s for s in STEPS if not chosen or s.__name__ in chosen]:
            name = step.__name__.replace("_", " ")
            if failed:
                print("SKIP %s: an earlier step failed" % name)
                continue
            start = time.monotonic()
            try:
                step(run)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - start))
            except Skip as skip:
                print("SKIP %s: %s" % (name, skip))
            except Exception as error:  # a failed check or a broken tool: the run fails
                failed = True
                print("FAIL %s: %s" % (name, error))
                if not isinstance(error, StepFailed):
                    traceback.print_exc()
                try:
                    screenshot("failed-" + step.__name__)
                except Exception:
                    pass
                # For a look at the program as it failed (DISPLAY and the bus are printed).
                pause = float(os.environ.get("ORVINA_E2E_PAUSE_ON_FAILURE", "0"))
                if pause > 0:
                    print("    paused %g s: DISPLAY=%s DBUS_SESSION_BUS_ADDRESS=%s" % (
                        pause, os.environ["DISPLAY"], os.environ.get("DBUS_SESSION_BUS_ADDRESS")), flush=True)
                    time.sleep(pause)
    finally:
        run.close()
    with open(os.path.join(OUT, "figures.txt"), "w") as f:
        f.write("\n".join(run.figures) + "\n")
    print("e2e: %s in %.0f s; figures in %s, program log in %s" % (
        "FAILED" if failed else "passed", time.monotonic() - began,
        os.path.relpath(os.path.join(OUT, "figures.txt"), ROOT), os.path.relpath(run.log, ROOT)))
    for line in run.figures:
        print("  " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
