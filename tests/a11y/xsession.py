"""A window program on a virtual X server of a test's own, for the tests
that need what only a real window system gives: the keyboard as the X
server delivers it, and the accessibility bus.

Side by side with another checkout's tests: the server picks a free display
itself, and the simulated controllers get IDs of this process's own (the
lock between programs is the system's)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
MAIN_TITLE = "Korvia Controller"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, probe, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.05)
    fail("waited %d s for %s" % (seconds, what))


class XSession:
    def __init__(self, program, sim_conf=""):
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            print("no Xvfb or xdotool")
            sys.exit(SKIP)
        self.program_name = os.path.basename(program)
        self.sim_id = 7100000000 + os.getpid() * 100
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    print("Xvfb did not start")
                    sys.exit(SKIP)
                number += chunk
        self.display = ":" + number.decode().strip()
        self.workdir = tempfile.mkdtemp(prefix="xsession-")
        with open(os.path.join(self.workdir, "ctrlsim.conf"), "w") as conf:
            conf.write(sim_conf + "SIM_ID=%d\n" % self.sim_id)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                        XDG_STATE_HOME=self.workdir, XDG_CONFIG_HOME=self.workdir,
                        XDG_DATA_HOME=self.workdir, XDG_RUNTIME_DIR=self.workdir,
                        HOME=self.workdir)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.window_program = None
        self.program = program

    def start(self, **extra_env):
        env = dict(self.env, **extra_env)
        self.window_program = subprocess.Popen([self.program], cwd=self.workdir, env=env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running(self):
        return self.window_program is not None and self.window_program.poll() is None

    def xdotool(self, *arguments):
        run = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True)
        return run.stdout.strip()

    def visible_window(self, title):
        return self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split("\n")[0]

    def window(self, title, seconds=10):
        return wait_for("the window %r" % title, lambda: self.visible_window(title), seconds)

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, str(x), str(y))
        self.xdotool("click", "1")

    def lock_file(self, k=0):
        return "/run/lock/ctrltool-sim-%d.lock" % (self.sim_id + k)

    def close(self):
        if self.window_program is not None:
            self.window_program.kill()
            self.window_program.wait()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)
