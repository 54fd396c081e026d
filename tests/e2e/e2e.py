"""Support of the whole-tool tests: the test server and qrun as real processes.

Every process starts in a session (and so a process group) of its own and runs
under a time limit; a run that overstays is killed with its whole group and
reported as timed out, never waited for. Temporary directories and the server
go away with the test case that made them. Targets are literal loopback
addresses only.

The binaries come from QRUN_BIN and QRUN_TESTSERVER (CTest sets both); when
either is missing the tests are skipped, not failed.
"""

import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import atexit
import subprocess
import tempfile
import time
import unittest

QRUN = os.environ.get("QRUN_BIN", "")
SERVER = os.environ.get("QRUN_TESTSERVER", "")
USER, PASSWORD = "tester", "secret"


def have_binaries():
    return all(p and os.access(p, os.X_OK) for p in (QRUN, SERVER))


def require_binaries():
    if not have_binaries():
        raise unittest.SkipTest("qrun or qrun-testserver is not built")


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


class result_t:
    def __init__(self, status, out, err, timed_out, elapsed):
        self.status = status  # exit status, or -N for signal N
        self.out = out
        self.err = err
        self.timed_out = timed_out
        self.elapsed = elapsed

    def __repr__(self):
        return "status %s%s\n--- stdout\n%s--- stderr\n%s" % (
            self.status, " (timed out)" if self.timed_out else "", self.out, self.err)


def base_env(home):
    """A small, fixed environment: no user's settings leak into a run."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": home, "TPEROOT": home}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


class server_t:
    """qrun-testserver on a free port of 127.0.0.1 and ::1, its log in `log_path`."""

    def __init__(self, workdir, *extra, user=(USER, PASSWORD), init_sql=None, timeout=10):
        workdir = tempfile.mkdtemp(prefix="server-", dir=workdir)  # a database of its own
        self.workdir = workdir
        self.log_path = os.path.join(workdir, "server.log")
        args = [SERVER, "--port", "0", "--db", os.path.join(workdir, "test.db"), "--log", self.log_path]
        if user:
            args += ["--user", "%s:%s" % user]
        if init_sql is not None:
            path = os.path.join(workdir, "init.sql")
            with open(path, "w") as f:
                f.write(init_sql)
            args += ["--init", path]
        args += list(extra)
        self.err_path = os.path.join(workdir, "server.err")
        self.err_file = open(self.err_path, "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.err_file,
                                     start_new_session=True, cwd=workdir)
        self.port = None
        deadline = time.monotonic() + timeout
        line = b""
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if r:
                c = os.read(self.proc.stdout.fileno(), 1)
                if not c:
                    break
                if c == b"\n":
                    break
                line += c
            elif self.proc.poll() is not None:
                break
        if line.startswith(b"port "):
            self.port = int(line[5:])
        else:
            self.stop()
            raise RuntimeError("test server did not start: %r %s" % (line, self.errors()))

    def errors(self):
        try:
            with open(self.err_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def log_when(self, pattern, count, timeout=5):
        """The log once `pattern` has matched `count` times, or as it stands
        when `timeout` runs out. A server thread writes a connection's end line
        when it reads the close, which may come after the client has exited."""
        until = time.monotonic() + timeout
        while True:
            log = self.log()
            if len(re.findall(pattern, log)) >= count or time.monotonic() >= until:
                return log
            time.sleep(0.02)

    def target(self, host="127.0.0.1", db="test"):
        return "%d@%s:%s" % (self.port, host, db)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                kill_group(self.proc)
        kill_group(self.proc)
        self.proc.stdout.close()
        self.err_file.close()


def run(args, input_text=None, timeout=15, env=None, cwd=None, home=None, ignore_sigint=False, preexec=None,
        stdout=subprocess.PIPE):
    """Runs qrun with `args`; standard input is `input_text` through a pipe (or
    nothing); `preexec` runs in the child before qrun starts (see as_nobody);
    `stdout` may name a file for the report instead of the pipe (out is then "").
    Returns a result_t; a run that overstays is killed."""
    home = home or cwd
    e = base_env(home)
    e.update(env or {})
    start = time.monotonic()

    def pre():
        if ignore_sigint:
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        if preexec is not None:
            preexec()

    proc = subprocess.Popen([qrun_for(preexec)] + list(args), stdin=subprocess.PIPE if input_text is not None else subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE, env=e, cwd=cwd, start_new_session=True,
                            preexec_fn=pre)
    timed_out = False
    try:
        out, err = proc.communicate(input_text.encode() if input_text is not None else None, timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        kill_group(proc)
        out, err = proc.communicate()
    else:
        kill_group(proc)  # anything it left behind in its group
    return result_t(proc.returncode, (out or b"").decode(errors="replace"), err.decode(errors="replace"), timed_out,
                    time.monotonic() - start)


NOBODY = 65534
_copies = {}


def reachable_copy(program):
    """A copy of `program`, with the help folder beside it, in a folder every
    user may enter. The checkout may lie in a folder that only its owner can
    enter (a clone under `mktemp -d`, root's home), and a test that runs qrun
    as another user must not depend on where it lies: such tests always run
    the copy, so a closed and an open checkout take the same road."""
    if program not in _copies:
        folder = tempfile.mkdtemp(prefix="qrun-e2e-bin-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        help_dir = os.path.join(os.path.dirname(program), "help_qrun")
        if os.path.isdir(help_dir):
            shutil.copytree(help_dir, os.path.join(folder, "help_qrun"))
            for root, dirs, files in os.walk(os.path.join(folder, "help_qrun")):
                os.chmod(root, 0o755)
                for name in files:
                    os.chmod(os.path.join(root, name), 0o644)
        _copies[program] = copy
    return _copies[program]


def qrun_for(preexec):
    """The qrun to start with `preexec`: a reachable copy when it changes user."""
    return reachable_copy(QRUN) if getattr(preexec, "other_user", False) else QRUN


def as_nobody(file_size=None):
    """A preexec for run(): qrun runs as user nobody (when the tests run as
    root; another user is no root already), with at most `file_size` bytes per
    file written. Directories it must write into need to allow it. run() then
    starts a copy of qrun that nobody can reach (see reachable_copy)."""
    def pre():
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if os.getuid() == 0:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    pre.other_user = True
    return pre


class pty_t:
    """qrun on a pseudo-terminal: the test types and reads what a person sees."""

    def __init__(self, args, env=None, cwd=None, timeout=20, program=None):
        """`program` (argv[0] and its path) runs instead of qrun, which it may start itself."""
        e = base_env(cwd)
        e["TERM"] = "dumb"
        e.update(env or {})
        self.deadline = time.monotonic() + timeout
        program = program or QRUN
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execve(program, [program] + list(args), e)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.seen = b""
        self.status = None

    def read_some(self, wait):
        r, _, _ = select.select([self.fd], [], [], wait)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return None
        self.seen += data
        return True

    def expect(self, text, timeout=5):
        """Waits until `text` has appeared after the last expect; returns what came before it."""
        want = text.encode()
        until = min(time.monotonic() + timeout, self.deadline)
        while want not in self.seen:
            left = until - time.monotonic()
            if left <= 0:
                raise AssertionError("waited %.1fs for %r; the terminal shows %r" % (timeout, text, self.seen[-600:]))
            if self.read_some(left) is None:
                raise AssertionError("qrun ended before %r; the terminal shows %r" % (text, self.seen[-600:]))
        before, _, after = self.seen.partition(want)
        self.seen = after
        return before.decode(errors="replace")

    def send(self, text):
        os.write(self.fd, text.encode())

    def interrupt(self):
        os.write(self.fd, b"\x03")  # the terminal turns it into SIGINT for qrun's group

    def wait(self, timeout=10):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(st)
                while self.read_some(0.2):  # what it wrote last is still on its way
                    pass
                return self.status
            self.read_some(0.1)
        return None

    def close(self):
        if self.status is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
        os.close(self.fd)


def wait_in_kernel(pid, word, any_thread=False, timeout=20):
    """Returns once the main thread of process `pid` (with `any_thread`, any
    of its threads) sleeps in a kernel wait whose name contains `word`:
    "poll" where qrun waits for a key, so that what the test sends next
    meets that wait; "nanosleep" where the test server's sleep() runs, so
    its statement has begun and qrun waits for the answer. Fails the test
    when that does not come within `timeout` seconds."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        try:
            tids = os.listdir("/proc/%d/task" % pid) if any_thread else [str(pid)]
        except OSError:
            tids = []
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/wchan" % (pid, tid)) as f:
                    if word in f.read():
                        return
            except OSError:
                pass
        time.sleep(0.01)
    raise AssertionError("no %s of process %d came to wait in %s within %ss" %
                         ("thread" if any_thread else "main thread", pid, word, timeout))


class case_t(unittest.TestCase):
    """A test case with a temporary directory; servers it starts stop with it."""

    def setUp(self):
        require_binaries()
        self.dir = tempfile.mkdtemp(prefix="qrun-e2e-")
        if not os.environ.get("E2E_KEEP"):
            self.addCleanup(shutil.rmtree, self.dir, True)
        # The temporary directory is the installation root: its sql_conf keeps
        # AUTOCOMMIT on, as an installation does (without the key it goes off).
        os.mkdir(os.path.join(self.dir, "lib"))
        with open(os.path.join(self.dir, "lib", "sql_conf"), "w") as f:
            f.write("QRUN_AUTOCOMMIT = Y\n")

    def server(self, *extra, **kw):
        s = server_t(self.dir, *extra, **kw)
        self.addCleanup(s.stop)
        return s

    def qrun(self, args, input_text=None, **kw):
        kw.setdefault("cwd", self.dir)
        return run(args, input_text, **kw)

    def session(self, srv, input_text, *extra, target=None, **kw):
        """A piped session of the default user on `srv`."""
        args = ["-u", USER, "-a", PASSWORD] + list(extra) + [target or srv.target()]
        return self.qrun(args, input_text, **kw)

    def pty_session(self, srv, *extra, target=None, env=None, timeout=20, echo=True):
        """A session of the default user on `srv` at a pseudo-terminal that
        closes with the test, once it shows its first prompt; `timeout`
        bounds the whole session (see pty_t). With `echo` off the terminal
        echoes nothing, as for a program driving qrun: no line editor reads it."""
        args = ["-u", USER, "-a", PASSWORD] + list(extra) + [target or srv.target()]
        if echo:
            t = pty_t(args, env=env, cwd=self.dir, timeout=timeout)
        else:
            t = pty_t(["-c", 'stty -echo && exec "$0" "$@"', QRUN] + args, env=env, cwd=self.dir, timeout=timeout,
                      program="/bin/sh")
        self.addCleanup(t.close)
        t.expect("QRUN> ", timeout=10)
        return t

    def assertClean(self, r):
        """A run that ended by itself, with status 0 or 1 and no signal."""
        self.assertFalse(r.timed_out, r)
        self.assertIn(r.status, (0, 1), r)
