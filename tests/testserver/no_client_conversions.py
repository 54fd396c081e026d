"""The test server converts values with its own code, never with the client's.

A conversion made the same wrong way on both sides would pass every
whole-tool test, so nothing under testserver/ may call the client's value
layer (the conversion dispatcher and its NUMERIC, BIGINT, date and time,
number-format, comparison and scalar-function modules). Two looks:
  - the link: no symbol that the server library leaves undefined may be
    defined by one of those modules of the client's library;
  - the sources: no call of a `tpe_` function and no include of those
    modules' headers (an inline function leaves no symbol behind).

  no_client_conversions.py LIBTESTSERVER.a LIBPUBLIC_GENERIC.a TESTSERVER_SOURCE_DIR
"""

import os
import re
import subprocess
import sys

# The client's value layer: members of the generic library and their headers.
MODULES = ("tpconv", "tpconv_value", "tpe_numeric", "tpe_bigint", "tpe_datetime", "tpe_datefmt", "tpe_numfmt",
           "tpe_compare", "tpe_scalar")


def nm(args):
    return subprocess.run(["nm"] + args, check=True, capture_output=True, text=True).stdout


def defined_by_value_layer(lib):
    """Symbols defined by the value layer's members of `lib`."""
    out, member, names = nm(["--defined-only", "-g", lib]), None, set()
    for line in out.splitlines():
        m = re.match(r"^(.+)\.o:$", line)
        if m:
            member = os.path.basename(m.group(1))
            member = member.split(".cc")[0].split(".c")[0]
            continue
        parts = line.split()
        if member in MODULES and len(parts) == 3 and parts[1] in "TtWwDdBbRr":
            names.add(parts[2])
    return names


def undefined_in(lib):
    names = {}
    member = None
    for line in nm(["-u", lib]).splitlines():
        m = re.match(r"^(.+):$", line)
        if m:
            member = os.path.basename(m.group(1))
            continue
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            names.setdefault(parts[1], set()).add(member)
    return names


def main():
    server_lib, generic_lib, src = sys.argv[1:4]
    faults = []
    value_layer = defined_by_value_layer(generic_lib)
    if not value_layer:
        faults.append("no symbol found in the value layer of %s: the check looks at nothing" % generic_lib)
    for name, members in sorted(undefined_in(server_lib).items()):
        if name in value_layer:
            demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
            faults.append("%s calls the client's %s" % (", ".join(sorted(members)), demangled or name))
    call = re.compile(r"\btpe_[a-z0-9_]+\s*\(")
    include = re.compile(r'#\s*include\s*"public/generic/(%s)\.h"' % "|".join(MODULES))
    for base in sorted(os.listdir(src)):
        if not base.endswith((".cc", ".h")):
            continue
        with open(os.path.join(src, base), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                code = line.split("//")[0]
                if call.search(code) or include.search(code):
                    faults.append("%s:%d: %s" % (base, number, line.strip()))
    for f in faults:
        print(f)
    print("%d passed, %d failed" % (0 if faults else 1, 1 if faults else 0))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
