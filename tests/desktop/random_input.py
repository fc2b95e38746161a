"""Random input in the window, as anyone might give it: keys, clicks, double clicks and drags
anywhere in the window and its dialogs, over folders of every shape, some deleted while shown,
some holding what a killed run left. Fails on a crash, a hang (the window does not answer the
accessibility bus for 5 s) or a message box the test did not cause; prints the seed, the number
of events and, on a failure, the last events, so that the same arguments replay it.

    python3 random_input.py PROGRAM CONVERT [--seed S] [--events N] [--files F] [--lines L]
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

from accessible_tree import walk

HANG_SECONDS = 5
# Big enough for a run that lasts past the half second after which its progress shows.
GROUPS = 8000

KEYS = ([chr(c) for c in range(ord("a"), ord("z") + 1)] + [str(d) for d in range(10)] +
        ["Left", "Right", "Up", "Down", "Home", "End", "Prior", "Next", "Tab", "shift+Tab",
         "Return", "KP_Enter", "Escape", "space", "BackSpace", "alt+Up", "F5", "alt+i", "alt+c"])
# Keys that press the focused button: on Quitter they end the program.
PRESSING_KEYS = {"Return", "KP_Enter", "space"}


class Failure(Exception):
    pass


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def xdotool(*arguments):
    subprocess.run(("xdotool",) + tuple(str(a) for a in arguments), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Tree:
    """The folders the window is shown, under one root, and what each may make it say."""

    def __init__(self, root, files, lines):
        self.root = root
        self.files = files
        self.lines = lines
        self.deleted_ever = set()
        self.unreadable = []
        self.make()

    def path(self, *names):
        return os.path.join(self.root, *names)

    def make(self):
        os.makedirs(self.path("vide"), exist_ok=True)
        for sub in ("a", "b/c", "d/e/f", "g"):
            os.makedirs(self.path("dossiers", sub), exist_ok=True)
        self.write("un", "export.txt", self.export(40, 3))
        self.make_many()
        self.make_long_names()
        self.write("mauvais", "court.txt", self.export(5, 2) + "6;b;c;d;e;Nom\r\n")
        self.write("mauvais", "cle.txt", self.export(3, 1) + "4;b;c;d;e;Nom;;;A/B;\r\n")
        self.write("mauvais", "ctrlz.txt", self.export(3, 1) + "\x1a5;b;c;d;e;Nom;;;G;\r\n")
        self.write("mauvais", "vide.txt", "")
        self.write("mauvais", "entetes.txt", "Sourcename;x\r\nDelimiter;;\r\n")
        self.write("interrompu", "export.txt", self.export(500, 20))
        self.make_unreadable()
        big = self.path("gros", "long.txt")
        if not os.path.exists(big):
            os.makedirs(os.path.dirname(big), exist_ok=True)
            with open(big, "w", newline="") as out:
                out.writelines(f"{i};b;c;d;e;Nom {i};;;G{i % GROUPS};\r\n"
                               for i in range(self.lines))
        for name in ("supprime", "supprime/dedans"):
            os.makedirs(self.path(name), exist_ok=True)
        self.write("supprime", "export.txt", self.export(30, 4))
        self.write("supprime/dedans", "autre.txt", self.export(10, 2))

    @staticmethod
    def export(records, groups):
        return "Sourcename;test\r\n" + "".join(
            f"{i};b;c;d;e;  Nom {i} ;x;;G{i % groups};\r\n" for i in range(records))

    def write(self, folder, name, text):
        os.makedirs(self.path(folder), exist_ok=True)
        path = self.path(folder, name)
        if not os.path.exists(path):
            with open(path, "w", newline="") as out:
                out.write(text)

    def make_many(self):
        folder = self.path("beaucoup")
        if os.path.isdir(folder):
            return
        os.makedirs(folder)
        for i in range(self.files):
            with open(os.path.join(folder, f"f{i:05}.txt"), "w", newline="") as out:
                out.write(f"{i};b;c;d;e;Nom;;;G{i % 3};\r\n")

    def make_long_names(self):
        # Too long for the list, and some too long for a group file's name beside them.
        for i in range(6):
            self.write("longs", ("n" * (200 + 9 * i))[:244] + f"-{i}.txt",
                       self.export(4, 1).replace(";G0;", ";GROUPELONG;"))
        os.makedirs(self.path("longs", "d" * 240), exist_ok=True)

    def make_unreadable(self):
        self.write("illisible", "export.txt", self.export(10, 2))
        self.write("mauvais", "illisible.txt", self.export(10, 2))
        self.unreadable = [self.path("illisible"), self.path("mauvais", "illisible.txt")]
        for path in self.unreadable:
            os.chmod(path, 0)

    def deletable(self, folder):
        """A folder the test may delete while it is shown: not the root, nor those slow to make."""
        if not folder.startswith(self.root + "/"):
            return False
        top = os.path.relpath(folder, self.root).split("/")[0]
        return top not in ("gros", "beaucoup")

    def delete(self, folder):
        self.deleted_ever.add(folder)
        shutil.rmtree(folder, ignore_errors=True)

    def inside(self, path):
        return path == self.root or path.startswith(self.root + "/")

    def folders(self):
        found = []
        for top, dirs, _ in os.walk(self.root):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            found.append(top)
        return found

    def expected(self, text):
        """Whether a message is the program's own for something the test did."""
        if text.startswith(("Conversion terminée", "Conversion annulée",
                            "La conversion précédente de ")):
            return True
        named = re.search(r"fichier (/.*?)(?: : | \(|$)", text)
        if named is None:
            return False
        path = named.group(1)
        if not self.inside(path):
            return False
        if any(path == d or path.startswith(d + "/") for d in self.deleted_ever):
            return True
        if text.startswith("Enregistrement incomplet"):
            return path.endswith(".csv") or path == self.path("mauvais", "court.txt")
        if "caractère « / » interdit" in text:
            return path.startswith(self.path("mauvais", "cle-"))
        if text.startswith("Fin de fichier (Ctrl-Z)"):
            return path == self.path("mauvais", "ctrlz.txt")
        if "nom trop long" in text:
            return path.startswith(self.path("longs") + "/")
        if "accès refusé" in text:
            return os.geteuid() != 0 and any(path.startswith(u) for u in self.unreadable)
        return False


class Window:
    """The program under test, and what the accessibility bus shows of it."""

    def __init__(self, program, env, log_path):
        self.program = program
        self.env = env
        self.log_path = log_path
        self.process = None

    def start(self, folder):
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen([self.program, folder], env=self.env, stderr=log)
        deadline = time.monotonic() + 30
        self.app = None
        while self.app is None:
            if time.monotonic() > deadline:
                raise Failure("the program never showed on the accessibility bus")
            if self.process.poll() is not None:
                raise Failure(f"the program ended at start, status {self.process.returncode}")
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        self.app = app
                except Exception:
                    pass
            time.sleep(0.1)
        self.kinds = {}
        self.main = None
        while self.main is None:
            if time.monotonic() > deadline:
                raise Failure("the main window never showed on the accessibility bus")
            self.main = next((w for w in self.windows() if self.kind(w) == "main"), None)
            time.sleep(0.05)
        controls = {a.name: a for a in walk(self.main) if a.name}
        self.quit_button = controls["Quitter"]
        self.directories = controls["Répertoire"]
        xid = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                              str(self.process.pid), "--name", "^Tarvelin"],
                             stdout=subprocess.PIPE, text=True).stdout.split("\n")[0]
        xdotool("windowactivate", "--sync", xid)

    def windows(self):
        """The program's top-level windows that show."""
        shown = []
        try:
            for window in self.app:
                if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                    shown.append(window)
        except Exception:
            pass
        return shown

    def kind(self, window):
        """What a window is; the same window stays what it is."""
        key = window.path
        if key in self.kinds:
            return self.kinds[key]
        kind = self.find_kind(window)
        # A dialog being made may not hold its controls yet.
        if kind != "other":
            self.kinds[key] = kind
        return kind

    def find_kind(self, window):
        role = window.getRole()
        if role == pyatspi.ROLE_ALERT:
            return "message"
        if role == pyatspi.ROLE_TOOL_TIP:
            return "tip"
        if window.name == "A propos":
            return "about"
        names = set()
        for accessible in walk(window):
            if accessible.getRole() == pyatspi.ROLE_PROGRESS_BAR:
                return "progress"
            names.add(accessible.name)
        if "Quitter" in names and "Répertoire" in names:
            return "main"
        return "other"

    def answers(self):
        """True once the window answers; False when it did not for HANG_SECONDS; None when the
        program has ended."""
        deadline = time.monotonic() + HANG_SECONDS
        while True:
            if self.process.poll() is not None:
                return None
            try:
                extents(self.main)
                return True
            except Exception:
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.05)

    def directory(self):
        try:
            description = self.directories.description
        except Exception:
            return None
        prefix = "Dossier ouvert : "
        return description[len(prefix):] if description.startswith(prefix) else None


def alert_text(window):
    try:
        return " ".join(a.name for a in walk(window)
                        if a.getRole() == pyatspi.ROLE_LABEL and a.name)
    except Exception:
        return None


def buttons(window):
    try:
        return {a.name: a for a in walk(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON}
    except Exception:
        return {}


class Run:
    def __init__(self, arguments, root):
        self.rng = random.Random(arguments.seed)
        # The test's own files beside the tree, where the window is never asked to convert them.
        self.tree = Tree(os.path.join(root, "arbre"), arguments.files, arguments.lines)
        self.convert = arguments.convert
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("TARVELIN_PAUSE", None)
        self.window = Window(arguments.program, env, os.path.join(root, "stderr.txt"))
        self.events = collections.deque(maxlen=40)
        self.count = 0
        self.restarts = 0
        self.messages = collections.Counter()
        self.seen = {}
        self.kills = 0
        self.progress_dialogs = 0
        self.holds = os.path.join(root, "holds")
        os.makedirs(self.holds, exist_ok=True)

    def note(self, what):
        self.events.append(f"{self.count}: {what}")

    # --- events -------------------------------------------------------------------------------

    def point_in(self, box, avoid=None):
        x, y, width, height = box
        for _ in range(20):
            px = x + self.rng.randrange(max(width, 1))
            py = y + self.rng.randrange(max(height, 1))
            if avoid is None or not (avoid[0] <= px < avoid[0] + avoid[2] and
                                     avoid[1] <= py < avoid[1] + avoid[3]):
                return px, py
        return None

    def quit_box(self):
        try:
            return extents(self.window.quit_button)
        except Exception:
            return None

    def target(self, shown):
        """Mostly the window in front, sometimes one behind it."""
        order = {"message": 0, "about": 1, "progress": 2, "tip": 4, "main": 3, "other": 5}
        ranked = sorted(shown, key=lambda w: order.get(self.window.kind(w), 5))
        if not ranked:
            return None
        return ranked[0] if self.rng.random() < 0.85 else self.rng.choice(ranked)

    def mouse_event(self, shown):
        action = self.rng.choice(["click", "click", "double", "drag"])
        window = self.target(shown)
        if window is None:
            return
        try:
            box = extents(window)
            if self.rng.random() < 0.5:
                # A control of that window rather than anywhere in it: small buttons get pressed.
                controls = [a for a in walk(window) if a.getRole() != pyatspi.ROLE_FILLER and
                            a.name != "Quitter" and a is not window]
                if controls:
                    box = extents(self.rng.choice(controls))
        except Exception:
            return
        avoid = self.quit_box()
        start = self.point_in(box, avoid)
        if start is None:
            return
        if action == "click":
            self.note(f"click at {start}")
            xdotool("mousemove", *start, "click", 1)
        elif action == "double":
            self.note(f"double click at {start}")
            xdotool("mousemove", *start, "click", "--repeat", 2, "--delay", 30, 1)
        else:
            end = self.point_in(box) or start
            self.note(f"drag from {start} to {end}")
            middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
            xdotool("mousemove", *start, "mousedown", 1, "mousemove", *middle, "mousemove", *end,
                    "mouseup", 1)

    def key_event(self):
        key = self.rng.choice(KEYS)
        if key in ("alt+Up", "BackSpace") and self.window.directory() == self.tree.root:
            # Above the tree, nothing is the test's.
            key = "Down"
        if key in PRESSING_KEYS:
            try:
                if self.window.quit_button.getState().contains(pyatspi.STATE_FOCUSED):
                    # Quitting stays rare: it is an event of its own.
                    key = "Tab"
            except Exception:
                pass
        self.note(f"key {key}")
        xdotool("key", key)

    def open_folder(self):
        """Double clicks its way to a folder of the tree through the directory list's rows."""
        goal = self.rng.choice(self.tree.folders())
        self.note(f"open {goal}")
        self.walk_to(goal)

    def walk_to(self, goal):
        for _ in range(12):
            current = self.window.directory()
            if current is None or current == goal:
                return
            chain = ["/"]
            for part in current.strip("/").split("/"):
                if part:
                    chain.append(os.path.join(chain[-1], part))
            try:
                rows = list(self.window.directories)[:100]
                names = [row.name for row in rows]
            except Exception:
                return
            paths = chain + [os.path.join(current, name) for name in names[len(chain):]]
            steps = [i for i, p in enumerate(paths[:len(rows)])
                     if p != current and (goal == p or goal.startswith(p.rstrip("/") + "/"))]
            if not steps:
                return
            row = rows[max(steps, key=lambda i: len(paths[i]))]
            try:
                x, y, width, height = extents(row)
                top, bottom = extents(self.window.directories)[1::2]
            except Exception:
                return
            if not (top <= y + height // 2 < top + bottom):
                return  # scrolled out of sight
            xdotool("mousemove", x + min(width, 40) // 2, y + height // 2, "click", "--repeat", 2,
                    "--delay", 30, 1)
            if not self.settle():
                return

    def back_inside(self, current, kinds):
        """Out of the tree, nothing is the test's to convert or settle: the window is quit and
        started again in the tree, once its dialogs are closed."""
        if kinds != ["main"]:
            for window in self.window.windows():
                if self.window.kind(window) in ("message", "about"):
                    self.close(window, "OK")
            return
        self.note(f"quit with Quitter, to leave {current}")
        box = self.quit_box()
        if box is not None:
            xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2, "click", 1)

    def convert_a_file(self):
        """Double clicks one of the first files listed: a conversion, a long one in gros."""
        try:
            files = next(a for a in walk(self.window.main) if a.name == "Nom du Fichier")
            rows = [files.getChildAtIndex(i) for i in range(min(files.childCount, 12))]
            row = self.rng.choice(rows)
            x, y, width, height = extents(row)
        except Exception:
            return
        self.note(f"double click on {row.name!r}")
        xdotool("mousemove", x + min(width, 40) // 2, y + height // 2, "click", "--repeat", 2,
                "--delay", 30, 1)

    def delete_shown(self):
        folder = self.window.directory()
        if folder is None or not self.tree.deletable(folder):
            return
        self.note(f"delete the open folder {folder}")
        self.tree.delete(folder)

    def restore(self):
        self.note("make the tree's missing folders again")
        self.tree.make()

    def kill_a_run(self):
        """A conversion killed at a moment it is held at, leaving what a killed run leaves."""
        folder = self.rng.choice(["interrompu", "un", "supprime"])
        export = self.tree.path(folder, "export.txt")
        if not os.path.exists(export):
            return
        moment = self.rng.choice(["records:1", "committed"])
        self.note(f"kill tarvelin-convert {export} held at {moment}")
        for name in os.listdir(self.holds):
            os.remove(os.path.join(self.holds, name))
        run = subprocess.Popen([self.convert, export], stderr=subprocess.DEVNULL,
                               env=dict(os.environ, TARVELIN_PAUSE=moment,
                                        TARVELIN_PAUSE_DIR=self.holds))
        held = os.path.join(self.holds, "paused-0")
        # A window's run of the same export makes this one stop at once, or wait for it.
        deadline = time.monotonic() + 60
        while not os.path.exists(held) and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        run.send_signal(signal.SIGKILL)
        run.wait()
        if os.path.exists(held):
            self.kills += 1

    def quit_event(self):
        how = self.rng.choice(["Quitter", "alt+q", "alt+F4"])
        self.note(f"quit with {how}")
        if how == "Quitter":
            box = self.quit_box()
            if box is not None:
                xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2, "click", 1)
        else:
            xdotool("key", how)

    def event(self):
        shown = self.window.windows()
        kinds = [self.window.kind(w) for w in shown]
        roll = self.rng.random()
        current = self.window.directory()
        if current is not None and not self.tree.inside(current):
            self.back_inside(current, kinds)
        elif roll < 0.004:
            self.quit_event()
        elif roll < 0.010:
            self.kill_a_run()
        elif roll < 0.016:
            self.delete_shown()
        elif roll < 0.022:
            self.restore()
        elif roll < 0.07 and kinds == ["main"]:
            self.open_folder()
        elif roll < 0.09 and kinds == ["main"]:
            self.convert_a_file()
        elif roll < 0.12 and "progress" in kinds:
            annuler = buttons(next(w for w in shown if self.window.kind(w) == "progress"))
            if "Annuler" in annuler:
                self.note("click Annuler")
                try:
                    x, y, width, height = extents(annuler["Annuler"])
                    xdotool("mousemove", x + width // 2, y + height // 2, "click", 1)
                except Exception:
                    pass
        elif roll < 0.55:
            self.key_event()
        else:
            self.mouse_event(shown)

    # --- checks -------------------------------------------------------------------------------

    def settle(self):
        """Checks the program after an event; False once it has ended and started again."""
        answered = self.window.answers()
        if answered is None:
            self.ended()
            return False
        if not answered:
            raise Failure(f"the window did not answer for {HANG_SECONDS} s")
        self.check_windows()
        return True

    def ended(self):
        status = self.window.process.wait()
        quits = [e for e in self.events if "quit with" in e or "key Return" in e or
                 "key KP_Enter" in e or "key space" in e]
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        if not quits:
            raise Failure("the program ended with no event that quits it")
        self.restarts += 1
        self.note("ended with status 0; started again")
        self.start()

    def start(self):
        folder = self.rng.choice([f for f in self.tree.folders() if os.path.isdir(f)])
        self.window.start(folder)
        self.seen = {}

    def check_windows(self):
        for window in self.window.windows():
            try:
                kind = self.window.kind(window)
                key = window.path
            except Exception:
                continue
            if kind == "message":
                text = alert_text(window)
                if text is None:
                    continue
                if key not in self.seen:
                    self.seen[key] = self.count
                    if not self.tree.expected(text):
                        raise Failure("a message the test did not cause: " + text)
                    self.messages[text.split(" :")[0].split(" de ")[0][:40]] += 1
                    self.note(f"message: {text}")
                elif self.count - self.seen[key] > 3:
                    self.close(window, "OK")
            elif kind == "progress":
                if key not in self.seen:
                    self.seen[key] = self.count
                    self.progress_dialogs += 1
            elif kind == "about":
                if key not in self.seen:
                    self.seen[key] = self.count
                elif self.count - self.seen[key] > 6:
                    self.close(window, "OK")
            elif kind == "other":
                self.seen.setdefault(key, self.count)
                if self.count - self.seen[key] < 2:
                    continue
                raise Failure(f"a window the test did not expect: {window.name!r}, "
                              f"{alert_text(window)!r}")

    def close(self, window, label):
        try:
            button = buttons(window).get(label)
            if button is not None:
                x, y, width, height = extents(button)
                self.note(f"close {window.name!r} with {label}")
                xdotool("mousemove", x + width // 2, y + height // 2, "click", 1)
        except Exception:
            pass

    def finish(self):
        """Closes what is open and quits with Quitter: the program ends with status 0."""
        deadline = time.monotonic() + 120
        while True:
            if not self.settle():
                continue
            shown = self.window.windows()
            kinds = [self.window.kind(w) for w in shown]
            if kinds == ["main"]:
                break
            if time.monotonic() > deadline:
                raise Failure(f"still open at the end: {kinds}")
            for window, kind in zip(shown, kinds):
                if kind in ("message", "about"):
                    self.close(window, "OK")
            time.sleep(0.1)
        self.note("quit with Quitter, at the end")
        box = self.quit_box()
        xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2, "click", 1)
        try:
            status = self.window.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("Quitter did not end the program") from None
        if status != 0:
            raise Failure(f"the program ended with status {status} after Quitter")

    def go(self, count):
        self.start()
        began = time.monotonic()
        while self.count < count:
            self.count += 1
            self.event()
            self.settle()
            if self.count % 1000 == 0:
                print(f"{self.count} events, {time.monotonic() - began:.0f} s", flush=True)
        self.finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("convert")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--events", type=int, default=2000)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--lines", type=int, default=500_000)
    arguments = parser.parse_args()
    if arguments.seed is None:
        arguments.seed = random.SystemRandom().randrange(1 << 31)
    replay = (f"--seed {arguments.seed} --events {arguments.events} --files {arguments.files} "
              f"--lines {arguments.lines}")
    print(f"random input: {replay}", flush=True)
    pyatspi.setTimeout(1000, 30000)
    root = tempfile.mkdtemp(prefix="tarvelin-random-", dir="/tmp")
    began = time.monotonic()
    run = None
    try:
        run = Run(arguments, root)
        run.go(arguments.events)
    except Failure as failure:
        print(f"FAILED after {run.count if run else 0} events: {failure}")
        if run is not None:
            print("the last events:")
            for event in run.events:
                print("  " + event)
            if run.window.process is not None and run.window.process.poll() is None:
                run.window.process.kill()
            with open(os.path.join(root, "stderr.txt"), errors="replace") as log:
                tail = log.read()[-3000:]
            if tail:
                print("the program's standard error:\n" + tail)
        print(f"replay: {replay}")
        sys.exit(1)
    finally:
        if run is not None and run.window.process is not None and run.window.process.poll() is None:
            run.window.process.kill()
        if run is not None:
            for path in run.tree.unreadable:
                if os.path.exists(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(root, ignore_errors=True)
    print(f"ok: {run.count} events in {time.monotonic() - began:.0f} s, {run.restarts} restarts, "
          f"{run.kills} killed runs, {run.progress_dialogs} progress dialogs, "
          f"messages: {dict(run.messages)}")


if __name__ == "__main__":
    main()
