#!/usr/bin/env python3
"""The template workbench's safety, through its HTTP interface as a client
(or a hostile web page) would use it: the token and the host it answers,
the folders it reads and writes, malformed templates and index files, and a
new template for a supplier that has none.

    api_test.py BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import urllib.error
import urllib.request

from workbench_fixture import fail, setup, start_workbench

BUILD = os.path.abspath(sys.argv[1])
RUN = os.path.join(BUILD, "tests", "workbench-api")
TEMPLATES = os.path.join(RUN, "app", "IND", "FACTURAS")
TOKEN = "testigo-de-prueba-0123456789"


def call(url, path, body=None, headers=None, method=None):
    """(status, text) of one request."""
    h = dict(headers or {})
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        h.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url + path.lstrip("/"), data=data, headers=h, method=method)
    try:
        with urllib.request.urlopen(req, timeout=300) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def error_of(text):
    try:
        return json.loads(text).get("error", "")
    except ValueError:
        return text


def expect(what, got_status, text, want_status, contains=""):
    if got_status != want_status or contains not in text:
        fail("%s: %s %r (se esperaba %s con «%s»)" % (what, got_status, text[:300], want_status, contains))


def files_below(run):
    """The files of the installation and the samples (not the programs' TEMP)."""
    out = {}
    for d, _, names in [w for f in ("app", "muestras", "cola", "escaner")
                        for w in os.walk(os.path.join(run, f))]:
        for n in names:
            p = os.path.join(d, n)
            out[p] = open(p, "rb").read()
    return out


def main():
    env = setup(RUN, BUILD)
    app = os.path.join(RUN, "app")

    # Another address than loopback needs a token.
    r = subprocess.run(["./qorscan-plantillas", "--escuchar", "0.0.0.0", "--puerto", "0"], cwd=app,
                       env=env, capture_output=True, text=True, timeout=60)
    if r.returncode == 0 or "QORSCAN_PLANTILLAS_TESTIGO" not in r.stderr:
        fail("sin testigo escucha fuera de loopback: %s %r" % (r.returncode, r.stderr))

    proc, url = start_workbench(RUN, dict(env, QORSCAN_PLANTILLAS_TESTIGO=TOKEN))
    try:
        tok = {"X-Testigo": TOKEN}
        expect("sin testigo", *call(url, "/api/documentos"), 403)
        expect("testigo falso", *call(url, "/api/documentos", headers={"X-Testigo": "x" * 28}), 403)
        expect("testigo en la dirección", *call(url, "/?testigo=" + TOKEN), 200)
        status, text = call(url, "/api/documentos", headers=tok)
        expect("con testigo", status, text, 200, "FAC-0001.idx")
        # A page of another site reaches loopback only under another host name.
        expect("otro host", *call(url, "/api/documentos", headers=dict(tok, Host="evil.example")), 403)
        # A form post of another site cannot send JSON without asking first.
        status, _ = call(url, "/api/comprobar", headers=dict(tok, **{"Content-Type": "text/plain"}),
                         method="POST")
        expect("POST sin JSON", status, _, 415)

        doc = json.loads(call(url, "/api/documento?c=1&d=FAC-0001.idx", headers=tok)[1])
        model = doc["plantilla"]

        # Nothing outside the folders it was told to open, nor outside the template folder.
        before = files_below(RUN)
        for what, path in (
                ("carpeta inexistente", "/api/documento?c=7&d=FAC-0001.idx"),
                ("ruta en el nombre", "/api/documento?c=1&d=../app/x.idx"),
                ("no es .idx", "/api/documento?c=1&d=FAC-0001.esperado"),
                ("página de más", "/api/pagina?c=1&d=FAC-0001.idx&p=2")):
            status, text = call(url, path, headers=tok)
            expect(what, status, text, 400)
        for subdoc in ("../../../escaner/X", "..", "A/B"):
            status, text = call(url, "/api/guardar",
                                {"c": "1", "d": "FAC-0001.idx", "subdoc": subdoc, "plantilla": model}, tok)
            expect("guardar " + subdoc, status, error_of(text), 400, "no vale como nombre")
        # A template that is a link out of the template folder is not written through.
        outside = os.path.join(RUN, "escaner", "AJENA.INI")
        open(outside, "wb").write(b"[ID]\r\n")
        os.symlink(outside, os.path.join(TEMPLATES, "ENLACE_1.INI"))
        with open(os.path.join(RUN, "muestras", "ENLACE.idx"), "wb") as f:
            f.write(b">FAC-0001_1.jpg\r\nIDOCU=FAC\r\nSUBDOC=ENLACE_1\r\n")
        before = files_below(RUN)
        status, text = call(url, "/api/guardar", {"c": "1", "d": "ENLACE.idx", "plantilla": model}, tok)
        expect("enlace fuera", status, error_of(text), 400, "queda fuera de la carpeta de plantillas")
        # A page line that leaves the document's folder is no page.
        with open(os.path.join(RUN, "muestras", "FUERA.idx"), "wb") as f:
            f.write(b">../app/ENTORNO.INI\r\nIDOCU=FAC\r\nSUBDOC=A46123456_1\r\n")
        expect("página fuera", *call(url, "/api/pagina?c=1&d=FUERA.idx&p=1", headers=tok), 400)
        os.remove(os.path.join(RUN, "muestras", "FUERA.idx"))
        after = files_below(RUN)
        if after != before:
            fail("una petición rechazada cambió archivos: %s" % sorted(
                set(after.items()) ^ set(before.items()))[:4])

        # A malformed template: a clear message, the file unchanged.
        bad = os.path.join(TEMPLATES, "B50111222_1.INI")
        content = open(bad, "rb").read().replace(b"[AREAS]", b"[AREAS", 1)
        open(bad, "wb").write(content)
        status, text = call(url, "/api/documento?c=1&d=FAC-0003.idx", headers=tok)
        expect("plantilla mal formada", status, error_of(text), 400, "está mal formada: la línea 5 abre una sección")
        status, text = call(url, "/api/guardar", {"c": "1", "d": "FAC-0003.idx", "plantilla": model}, tok)
        expect("guardar sobre mal formada", status, error_of(text), 400, "el banco no la cambia")
        if open(bad, "rb").read() != content or os.path.exists(bad + ".bak"):
            fail("la plantilla mal formada cambió")

        # A malformed index file (more pages than a record holds).
        with open(os.path.join(RUN, "muestras", "ROTO.idx"), "wb") as f:
            f.write(b"".join(b">p%d.jpg\r\n" % i for i in range(1002)) + b"IDOCU=FAC\r\n")
        status, text = call(url, "/api/documento?c=1&d=ROTO.idx", headers=tok)
        expect("índice mal formado", status, error_of(text), 400, "No se pudo cargar el archivo de índices")
        expect("índice mal formado, motivo", status, error_of(text), 400, "más de 1001 páginas")

        # A page the browser cannot show (TIFF) comes as PNG.
        subprocess.run(["convert", os.path.join(RUN, "muestras", "FAC-0001_1.jpg"),
                        os.path.join(RUN, "muestras", "TIFF_1.tif")], check=True)
        with open(os.path.join(RUN, "muestras", "TIFF.idx"), "wb") as f:
            f.write(b">TIFF_1.tif\r\nIDOCU=FAC\r\nSUBDOC=A46123456_1\r\n")
        req = urllib.request.Request(url + "api/pagina?c=1&d=TIFF.idx&p=1", headers=tok)
        with urllib.request.urlopen(req, timeout=300) as r:
            if r.headers["Content-Type"] != "image/png" or not r.read().startswith(b"\x89PNG"):
                fail("la página TIFF no llega como PNG")

        # A supplier without a template: a new one from its tax identifier.
        idx = os.path.join(RUN, "muestras", "NUEVO.idx")
        shutil.copy(os.path.join(RUN, "muestras", "FAC-0001_1.jpg"), os.path.join(RUN, "muestras", "NUEVO_1.jpg"))
        with open(idx, "wb") as f:
            f.write(b">NUEVO_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n")
        doc = json.loads(call(url, "/api/documento?c=1&d=NUEVO.idx", headers=tok)[1])
        if doc["plantilla_existe"] or doc["plantilla"]["areas"]:
            fail("el documento sin SUBDOC trae plantilla: %r" % doc)
        new = doc["plantilla"]
        new.update(val_id1="Z12345678", idioma="ES")
        new["areas"] = [{"nombre": "TOTALES", "pag": "1", "mx": 105, "my": 212, "mw": 100, "mh": 30}]
        for i in new["indices"]:
            if i["id"] == "TOTAL":
                i.update(area="TOTALES", vantes="Total factura", formato="9.999,9")
        body = {"c": "1", "d": "NUEVO.idx", "subdoc": "z12345678_1", "plantilla": new}
        status, text = call(url, "/api/leer", body, tok)
        expect("leer con plantilla nueva", status, text, 200, '"valor_escrito":"1493.82"')
        status, text = call(url, "/api/guardar", body, tok)
        expect("guardar plantilla nueva", status, text, 200, "Z12345678_1.INI")
        saved = open(os.path.join(TEMPLATES, "Z12345678_1.INI"), "rb").read()
        if b"\r\nVAL_ID1=Z12345678\r\n" not in saved or b"[TOTALES]\r\nPAG=1\r\nMX=105\r\n" not in saved:
            fail("plantilla nueva: %r" % saved)
        if b"\n" in saved.replace(b"\r\n", b""):
            fail("la plantilla nueva tiene finales de línea sin CR")
    finally:
        proc.terminate()
        proc.wait(30)
    print("interfaz del banco de plantillas: bien")


if __name__ == "__main__":
    main()
