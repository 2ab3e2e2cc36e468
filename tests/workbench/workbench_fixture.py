"""A demo installation with the demo's invoices as sample documents, and the
template workbench started on it, for the workbench's tests."""
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WAIT = 300  # generous: a loaded two-core machine reads a page slowly


def fail(message):
    print("FALLO: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    fail("no llegó a tiempo: " + what)


def setup(run, build):
    """Makes the installation in `run`; returns the environment of its programs
    (their own TEMP inside it)."""
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    env = dict(os.environ, TEMP=os.path.join(run, "temp"), TMPDIR=os.path.join(run, "temp"))
    subprocess.run([os.path.join(ROOT, "scripts/demo/install.sh"), run, build], check=True, env=env)
    subprocess.run([os.path.join(ROOT, "scripts/demo/samples.sh"), os.path.join(run, "muestras")],
                   check=True, env=env)
    return env


def start_workbench(run, env, *args):
    """qorscan-plantillas on any free port with the sample folder; returns the
    process, its address ("http://127.0.0.1:PORT/") and the token of its start
    line (None when it shows none, as with QORSCAN_PLANTILLAS_TESTIGO)."""
    out = open(os.path.join(run, "banco.out"), "w+")
    proc = subprocess.Popen(
        ["./qorscan-plantillas", "--puerto", "0", "--muestras", os.path.join(run, "muestras")] +
        list(args), cwd=os.path.join(run, "app"), env=env, stdout=out, stderr=subprocess.STDOUT)

    def start_line():
        if proc.poll() is not None:
            fail("qorscan-plantillas terminó: " + open(out.name).read())
        return re.search(r"(http://[^/\s]+/)(?:\?testigo=([0-9a-f]+))?\S*\n", open(out.name).read())

    m = wait_for("la dirección del banco", start_line, 60)
    return proc, m.group(1), m.group(2)
