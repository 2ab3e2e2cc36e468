"""A demo installation with the demo's invoices as sample documents, the
template workbench started on it, the headless browser that drives its page
and the server that indexes with what it saved, for the workbench's tests."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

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


def browser(env, run):
    """Headless Chromium driven by Selenium, its profile inside `run`."""
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1500,900",
              "--user-data-dir=" + os.path.join(run, "chromium"), "--disable-dev-shm-usage"):
        opts.add_argument(a)
    service = Service("/usr/bin/chromedriver", env=env)
    return webdriver.Chrome(service=service, options=opts)


def idle(driver):
    return driver.execute_script("return document.body.dataset.ocupado === '0'")


def readings(driver):
    return int(driver.execute_script("return document.body.dataset.lecturas || '0'"))


def values(driver):
    """The line each index would get, as the page shows it: {id: value or None}."""
    out = {}
    for row in driver.find_elements(By.CSS_SELECTOR, "#indices tr[data-indice]"):
        v = row.find_elements(By.CSS_SELECTOR, ".lectura .valor")
        text = v[0].text if v else ""
        out[row.get_attribute("data-indice")] = text.split("=", 1)[1] if "=" in text else None
    return out


def alert_of(driver):
    """The page's open confirm or alert dialog; None when there is none."""
    try:
        return driver.switch_to.alert
    except Exception:  # none open
        return None


def read_and_wait(driver, before):
    wait_for("la lectura", lambda: readings(driver) > before and idle(driver))
    status = driver.find_element(By.ID, "estado")
    if "error" in (status.get_attribute("class") or ""):
        fail("la lectura falló: " + status.text)
    return values(driver)


def index_values(path):
    out = {}
    with open(path, encoding="cp1252", newline="") as f:
        for line in f.read().split("\r\n"):
            if "=" in line and line[0] not in "#$>":
                k, v = line.split("=", 1)
                out[k] = v
    return out


def server_indexes_document(run, env, base):
    """The server indexes document `base`, already in the queue with its pages
    and its index file (handed over in .YAu); the values of its index file
    once it is .YA2 or .YA3, and which of the two."""
    cola = os.path.join(run, "cola")
    open(os.path.join(cola, base + ".YAu"), "w").close()
    senv = dict(env)
    senv.pop("DISPLAY", None)
    log = open(os.path.join(run, "servidor.out"), "w")
    server = subprocess.Popen(["./qorscan", "ALL"], cwd=os.path.join(run, "app"), env=senv,
                              stdout=log, stderr=subprocess.STDOUT)
    try:
        state = wait_for("el indexado del servidor", lambda: next(
            (s for s in ("YA2", "YA3") if os.path.exists(os.path.join(cola, base + "." + s))), None))
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    values = index_values(os.path.join(cola, base + ".idx"))
    values["_estado"] = "." + state
    return values
