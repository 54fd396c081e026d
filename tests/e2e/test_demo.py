"""scripts/demo.sh on a pseudo-terminal, as a person runs it.

The demo's own script runs from a copy of the tree whose set-up step builds
nothing: its build directory holds copies of the binaries under test. Ctrl-C
typed at that terminal must reach qrun alone, never the server the demo
started for the person: the interrupted statement stops at once with its
error (the demo's connection is the same-host channel, whose cancel reaches
the server), the session and its connection go on, and EXIT still stops the
server and removes its files."""

import os
import shutil
import time
import unittest

import e2e

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "scripts", "demo.sh")


def processes_naming(text):
    """Pids of live processes whose command line contains `text`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class demo_test(e2e.case_t):
    def make_tree(self):
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(DEMO, os.path.join(tree, "scripts", "demo.sh"))
        with open(os.path.join(tree, "scripts", "setup.sh"), "w") as f:
            f.write("#!/usr/bin/env bash\nexit 0\n")
        os.chmod(os.path.join(tree, "scripts", "setup.sh"), 0o755)
        build = os.path.join(tree, "build")
        for sub, binary in (("frontend", e2e.QRUN), ("testserver", e2e.SERVER)):
            os.makedirs(os.path.join(build, sub))
            shutil.copy(binary, os.path.join(build, sub, os.path.basename(binary)))
        return tree, build

    def test_ctrl_c_stops_the_statement_and_the_session_goes_on(self):
        if shutil.which("bash") is None or shutil.which("setsid") is None:
            raise unittest.SkipTest("bash or setsid is missing")
        tree, build = self.make_tree()
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        t = e2e.pty_t([os.path.join(tree, "scripts", "demo.sh"), build], cwd=self.dir, timeout=60,
                      env={"TMPDIR": tmp}, program=shutil.which("bash"))
        self.addCleanup(t.close)
        t.expect("QRUN> ", timeout=30)
        servers = processes_naming(tmp)
        self.assertEqual(len(servers), 1, "one server, started for the demo")
        t.send("select sleep(60000) from emp where empno = 7369;\n")
        e2e.wait_in_kernel(servers[0], "nanosleep", any_thread=True)
        sent = time.monotonic()
        t.interrupt()
        seen = t.expect("QRUN> ", timeout=10)
        self.assertLess(time.monotonic() - sent, 5)
        self.assertIn("error(-30001): Query aborted on user request", seen)
        self.assertNotIn("record", seen)
        t.send("select count(*) from emp;\n")
        seen = t.expect("QRUN> ", timeout=10)
        self.assertIn("10\r\n1 record selected", seen)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0, t.seen)
        self.assertNotIn("error(", t.seen.decode(errors="replace"))
        deadline = time.monotonic() + 5
        while processes_naming(tmp) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_naming(tmp), [], "the server stopped with the demo")
        self.assertEqual(os.listdir(tmp), [], "the demo removed its database")


if __name__ == "__main__":
    unittest.main()
