#!/usr/bin/env bash
# Builds qrun and its test server, makes a small demo database, starts the
# server on a free port of 127.0.0.1 and opens qrun on it at the "QRUN> "
# prompt (user demo, password demo). Leaving qrun (EXIT, QUIT or the end of
# its input) stops the server and removes the demo database.
#   scripts/demo.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

echo "demo: building qrun and the test server in $build (the first build takes a minute or two)" >&2
"$here/scripts/setup.sh" --programs "$build" > "$build.demo-build.log" 2>&1 || {
  cat "$build.demo-build.log" >&2
  echo "demo: the build failed (log above)" >&2
  exit 1
}
rm -f "$build.demo-build.log"

server=$build/testserver/qrun-testserver
qrun=$(find "$build" -maxdepth 3 -type f -name qrun -perm -u+x 2>/dev/null | head -n 1)
if [ ! -x "$server" ] || [ -z "$qrun" ]; then
  echo "demo: qrun or qrun-testserver was not built" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qrun-demo.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Ctrl-C belongs to qrun (it cancels the running statement), not to this script.
trap ':' INT
trap 'exit 1' TERM

cat > "$work/demo.sql" <<'SQL'
CREATE TABLE dept (deptno INTEGER NOT NULL PRIMARY KEY, dname VARCHAR(14), loc VARCHAR(13));
CREATE TABLE emp (empno INTEGER NOT NULL PRIMARY KEY, ename VARCHAR(10), job VARCHAR(9),
                  hiredate DATE, sal NUMERIC(7,2), deptno INTEGER REFERENCES dept);
CREATE INDEX emp_dept ON emp (deptno);
INSERT INTO dept VALUES (10, 'ACCOUNTING', 'NEW YORK'), (20, 'RESEARCH', 'DALLAS'),
                        (30, 'SALES', 'CHICAGO'), (40, 'OPERATIONS', 'BOSTON');
INSERT INTO emp VALUES
  (7369, 'SMITH', 'CLERK', '1980-12-17', 800, 20), (7499, 'ALLEN', 'SALESMAN', '1981-02-20', 1600, 30),
  (7521, 'WARD', 'SALESMAN', '1981-02-22', 1250, 30), (7566, 'JONES', 'MANAGER', '1981-04-02', 2975, 20),
  (7698, 'BLAKE', 'MANAGER', '1981-05-01', 2850, 30), (7782, 'CLARK', 'MANAGER', '1981-06-09', 2450, 10),
  (7839, 'KING', 'PRESIDENT', '1981-11-17', 5000, 10), (7844, 'TURNER', 'SALESMAN', '1981-09-08', 1500, 30),
  (7900, 'JAMES', 'CLERK', '1981-12-03', 950, 30), (7934, 'MILLER', 'CLERK', '1982-01-23', 1300, 10);
SQL

# The server runs in a session of its own: the terminal's signals (Ctrl-C,
# Ctrl-\, a hang-up) are the person's to send to qrun, never to the server.
setsid "$server" --port 0 --db "$work/demo.db" --init "$work/demo.sql" --user demo:demo \
  --log "$work/server.log" > "$work/server.out" 2> "$work/server.err" < /dev/null &
pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/server.out" 2>/dev/null | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the test server did not start:" >&2
  cat "$work/server.err" >&2
  exit 1
fi

echo "demo: test server on 127.0.0.1 port $port; try: select * from emp;  TABLE emp  INDEXES  EXIT" >&2
status=0
"$qrun" -u demo -a demo "$port@127.0.0.1:demo" || status=$?
exit "$status"
