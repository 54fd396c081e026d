"""scripts/demo.sh from a fresh copy of the checkout, as a newcomer runs it.

The demo builds only the two programs it runs (no test, benchmark or fuzzing
program), and a second start reuses that build instead of building again.
The build is the script's own, made with the machine's compiler: it runs once,
in the normal build's test run, not again under the sanitizers."""

import os
import shutil
import subprocess
import time
import unittest

import e2e

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def copy_checkout(dest):
    """The files a clone of the checkout holds (as they stand in the working
    tree), without any build tree."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60, check=True).stdout
    for name in listed.decode().split("\0"):
        src = os.path.join(ROOT, name)
        if not name or not os.path.isfile(src):
            continue
        os.makedirs(os.path.join(dest, os.path.dirname(name)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, name))


class demo_build_test(e2e.case_t):
    def run_demo(self, tree, text):
        start = time.monotonic()
        proc = subprocess.run(["bash", os.path.join(tree, "scripts", "demo.sh")], input=text.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, timeout=800,
                              env=e2e.base_env(self.dir), start_new_session=True)
        elapsed = time.monotonic() - start
        out = proc.stdout.decode(errors="replace")
        err = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, out + err)
        return out, elapsed

    def test_a_fresh_copy_builds_only_the_two_programs_and_a_second_start_builds_nothing(self):
        if os.environ.get("QRUN_SANITIZED") == "1":
            raise unittest.SkipTest("the demo's own build runs once, in the normal build's tests")
        if not all(shutil.which(p) for p in ("git", "cmake", "ninja", "bash")):
            raise unittest.SkipTest("git, cmake, ninja or bash is missing")
        try:
            subprocess.run(["git", "-C", ROOT, "rev-parse"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30, check=True)
        except (subprocess.CalledProcessError, OSError):
            raise unittest.SkipTest("the tests do not lie in a git checkout")
        tree = os.path.join(self.dir, "clone")
        copy_checkout(tree)
        build = os.path.join(tree, "build")
        text = "select ename, sal from emp where empno = 7839;\nEXIT\n"

        out, first = self.run_demo(tree, text)
        self.assertIn("KING", out)
        self.assertIn("5000.00", out)
        programs = [os.path.join(build, "frontend", "qrun"), os.path.join(build, "testserver", "qrun-testserver")]
        for p in programs:
            self.assertTrue(os.access(p, os.X_OK), p)
        for folder in ("tests", "bench", "fuzz"):
            self.assertFalse(os.path.exists(os.path.join(build, folder)), "the demo built %s" % folder)
        stamps = [os.stat(p).st_mtime_ns for p in programs]

        out, second = self.run_demo(tree, text)
        self.assertIn("5000.00", out)
        self.assertEqual([os.stat(p).st_mtime_ns for p in programs], stamps, "the second start built again")
        print("\ndemo: first start %.1f s, second start %.1f s" % (first, second))


if __name__ == "__main__":
    unittest.main()
