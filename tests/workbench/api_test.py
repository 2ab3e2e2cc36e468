#!/usr/bin/env python3
"""The template workbench's safety, through its HTTP interface as a client
(or a hostile web page, or another user of the machine) would use it: the
token and the host it answers, the port it will not share, the folders it
reads and writes, malformed templates and index files, a new template for a
supplier that has none, and a template of 16,000 indexes saved whole.

    api_test.py BUILD_DIR
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import urllib.error
import urllib.request

from workbench_fixture import fail, setup, start_workbench, wait_for

BUILD = os.path.abspath(sys.argv[1])
RUN = os.path.join(BUILD, "tests", "workbench-api")
TEMPLATES = os.path.join(RUN, "app", "IND", "FACTURAS")
TOKEN = "testigo-de-prueba-0123456789"


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


OPENER = urllib.request.build_opener(_NoRedirect)


def response(url, path, body=None, headers=None, method=None):
    """(status, text, headers) of one request; a redirect is not followed."""
    h = dict(headers or {})
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        h.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url + path.lstrip("/"), data=data, headers=h, method=method)
    try:
        with OPENER.open(req, timeout=300) as r:
            return r.status, r.read().decode(errors="replace"), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(errors="replace"), e.headers


def call(url, path, body=None, headers=None, method=None):
    """(status, text) of one request."""
    return response(url, path, body, headers, method)[:2]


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

    proc, url, _ = start_workbench(RUN, dict(env, QORSCAN_PLANTILLAS_TESTIGO=TOKEN))
    try:
        tok = {"X-Testigo": TOKEN}
        expect("sin testigo", *call(url, "/api/documentos"), 403)
        expect("testigo falso", *call(url, "/api/documentos", headers={"X-Testigo": "x" * 28}), 403)
        expect("testigo en la dirección", *call(url, "/?testigo=" + TOKEN), 303)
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
        # Its pages register on the words of the page it was made from.
        words_file = os.path.join(TEMPLATES, "Z12345678_1.pal")
        made = json.loads(text).get("palabras", -1)
        words = open(words_file, "rb").read() if os.path.exists(words_file) else b""
        if made < 8 or not words.startswith(b"#PALABRAS_PLANTILLA") or words.count(b"\n") < made:
            fail("la plantilla nueva no tiene las palabras de su página (%r): %r" % (made, words[:200]))

        # An e-invoice as the page: «Leer» shows the values it states.
        ubl = (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" '
            'xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" '
            'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">'
            "<cbc:ID>FV-77</cbc:ID><cbc:IssueDate>2026-12-17</cbc:IssueDate>"
            "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode><cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
            "<cac:AccountingSupplierParty><cac:Party><cac:PartyTaxScheme><cbc:CompanyID>ESB12345674</cbc:CompanyID>"
            "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>"
            "<cac:PartyLegalEntity><cbc:RegistrationName>Suministros Valles</cbc:RegistrationName></cac:PartyLegalEntity>"
            "</cac:Party></cac:AccountingSupplierParty>"
            "<cac:AccountingCustomerParty><cac:Party><cac:PartyTaxScheme><cbc:CompanyID>ESA08765430</cbc:CompanyID>"
            "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme></cac:Party></cac:AccountingCustomerParty>"
            '<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">21.00</cbc:TaxAmount><cac:TaxSubtotal>'
            '<cbc:TaxableAmount currencyID="EUR">100.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">21.00</cbc:TaxAmount>'
            "<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>21</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>"
            "</cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>"
            '<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>'
            '<cbc:TaxExclusiveAmount currencyID="EUR">100.00</cbc:TaxExclusiveAmount>'
            '<cbc:TaxInclusiveAmount currencyID="EUR">121.00</cbc:TaxInclusiveAmount>'
            '<cbc:PayableAmount currencyID="EUR">121.00</cbc:PayableAmount></cac:LegalMonetaryTotal>'
            '<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="C62">1</cbc:InvoicedQuantity>'
            '<cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>'
            "<cac:Item><cbc:Name>Material</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>21</cbc:Percent>"
            "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>"
            '<cac:Price><cbc:PriceAmount currencyID="EUR">100.00</cbc:PriceAmount></cac:Price></cac:InvoiceLine></Invoice>'
        )
        def read_sample(name, page):
            """The workbench's reading of sample NAME.idx, whose page is PAGE."""
            with open(os.path.join(RUN, "muestras", name + ".idx"), "wb") as f:
                f.write(b">" + page.encode() + b"\r\nIDOCU=FAC\r\n")
            doc = json.loads(call(url, "/api/documento?c=1&d=%s.idx" % name, headers=tok)[1])
            body = {"c": "1", "d": name + ".idx", "subdoc": "B12345674_1",
                    "plantilla": doc["plantilla"]}
            return call(url, "/api/leer", body, tok)

        with open(os.path.join(RUN, "muestras", "FE.xml"), "w") as f:
            f.write(ubl)
        status, text = read_sample("FE", "FE.xml")
        expect("leer una factura electrónica", status, text, 200, '"valor_exacto":"121.00"')
        if "factura electr" not in json.loads(text).get("valores_exactos_de", ""):
            fail("la lectura no dice de dónde son los valores exactos: %s" % text[:300])
        # A scanned page with a tax QR: the reading says where the code lies
        # (160 x 10 mm from the page's top left corner).
        page = os.path.join(RUN, "muestras", "QR_1.jpg")
        qr = ("https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674"
              "&numserie=FV-77&fecha=17-12-2026&importe=121.00")
        subprocess.run(["qrencode", "-l", "M", "-s", "12", "-m", "0", "-o", page + ".png", qr],
                       check=True)
        subprocess.run(["convert", "-size", "2480x3508", "xc:white", page + ".png", "-geometry",
                        "+1890+118", "-composite", "-units", "PixelsPerInch", "-density", "300",
                        "-type", "Grayscale", page], check=True)
        os.remove(page + ".png")
        status, text = read_sample("QR", "QR_1.jpg")
        expect("leer una página con QR tributario", status, text, 200, '"usado":true')
        codes = json.loads(text)["codigos_qr"]
        if len(codes) != 1 or abs(codes[0]["x"] - 160) > 2 or abs(codes[0]["y"] - 10) > 2:
            fail("la lectura no dice dónde está el QR: %s" % codes)

        new_supplier_paths(url, tok, new)
    finally:
        proc.terminate()
        proc.wait(30)

    token_of_the_start(env)
    print("interfaz del banco de plantillas: bien")


def wait_check(url, tok, started):
    """The progress of a «Comprobar» until it ends; its result."""
    seen = []

    def done():
        p = json.loads(call(url, "/api/comprobacion", headers=tok)[1])
        seen.append((p["hechos"], p["total"]))
        return p if p["trabajo"] == started["trabajo"] and p["terminado"] else None
    p = wait_for("la comprobación", done)
    if p["hechos"] != p["total"] or p["total"] != started["total"]:
        fail("progreso de la comprobación: %r" % seen)
    return p["resultado"]


def new_supplier_paths(url, tok, new):
    """A template saved from a document without one is linked to it and kept
    as a version at every save; another template or one changed since it was
    opened is replaced only when the user says so; versions are listed,
    compared and restored; samples go to a folder made from the page and
    «Comprobar» reads them with the template on screen; the supplier is added
    to the central database from its form."""
    samples = os.path.join(RUN, "muestras")
    path = os.path.join(TEMPLATES, "Z12345678_1.INI")
    versions = os.path.join(RUN, "app", "IND", "FACTURAS.versiones", "Z12345678_1")
    words = open(os.path.join(TEMPLATES, "Z12345678_1.pal"), "rb").read()
    # The earlier save linked the template to its document: reopened, it shows it.
    if b"\r\nSUBDOC=Z12345678_1\r\n" not in open(os.path.join(samples, "NUEVO.idx"), "rb").read():
        fail("el documento no quedó con la plantilla guardada: %r" % open(os.path.join(samples, "NUEVO.idx"), "rb").read())
    doc = json.loads(call(url, "/api/documento?c=1&d=NUEVO.idx", headers=tok)[1])
    if not doc["plantilla_existe"] or [a["nombre"] for a in doc["plantilla"]["areas"]] != ["TOTALES"]:
        fail("reabierto, el documento no muestra su plantilla: %r" % doc["plantilla"]["areas"])

    # Another document without a template names the same code: asked first.
    shutil.copy(os.path.join(samples, "FAC-0001_1.jpg"), os.path.join(samples, "OTRO_1.jpg"))
    with open(os.path.join(samples, "OTRO.idx"), "wb") as f:
        f.write(b">OTRO_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n")
    empty = dict(new, areas=[], indices=[dict(i, area="", vantes="", formato="") for i in new["indices"]])
    before = open(path, "rb").read()
    body = {"c": "1", "d": "OTRO.idx", "subdoc": "Z12345678_1", "plantilla": empty}
    status, text = call(url, "/api/guardar", body, tok)
    expect("guardar sobre otra plantilla", status, text, 409, "no es la de este documento")
    if not json.loads(text).get("preguntar") or open(path, "rb").read() != before:
        fail("sin preguntar se sustituyó otra plantilla")
    # Changed on disk since it was opened: asked too.
    open(path, "ab").write(b"# nota a mano\r\n")
    body = {"c": "1", "d": "NUEVO.idx", "plantilla": doc["plantilla"], "abierta": doc["plantilla_huella"]}
    expect("guardar lo que cambió al lado", *call(url, "/api/guardar", body, tok), 409, "cambió desde que se abrió")
    status, text = call(url, "/api/guardar", dict(body, sobrescribir=True), tok)
    expect("guardar diciendo que sí", status, text, 200, "Z12345678_1.INI")
    if b"# nota a mano" not in open(path, "rb").read():
        fail("la plantilla rehecha perdió la línea que no era del banco")
    if json.loads(text).get("palabras") != -1 or open(os.path.join(TEMPLATES, "Z12345678_1.pal"), "rb").read() != words:
        fail("guardar otra vez rehízo las palabras de la plantilla")

    # Every save kept, outside the type's folder that the server reads.
    status, text = call(url, "/api/versiones?c=1&d=NUEVO.idx", headers=tok)
    expect("historial", status, text, 200)
    listed = json.loads(text)["versiones"]
    kept = sorted(os.listdir(versions), reverse=True)
    if [v["nombre"] for v in listed] != kept or len(kept) != 3 or not listed[0]["actual"]:
        fail("historial: %r, en la carpeta %r" % (listed, kept))
    if any(n not in ("Z12345678_1.INI", "Z12345678_1.INI.bak", "Z12345678_1.pal") for n in os.listdir(TEMPLATES) if n.startswith("Z")):
        fail("versiones en la carpeta de plantillas: %r" % os.listdir(TEMPLATES))
    first = kept[-1]
    status, text = call(url, "/api/version?c=1&d=NUEVO.idx&v=" + first, headers=tok)
    diff = json.loads(text)["diferencias"]
    if ["-", "# nota a mano"] not in diff or ["+", "MY=212"] in diff:
        fail("comparación con la primera versión: %r" % diff)
    expect("versión que no es", *call(url, "/api/version?c=1&d=NUEVO.idx&v=../../ENTORNO.INI", headers=tok), 400)
    opened = json.loads(call(url, "/api/documento?c=1&d=NUEVO.idx", headers=tok)[1])["plantilla_huella"]
    status, text = call(url, "/api/restaurar", {"c": "1", "d": "NUEVO.idx", "v": first, "abierta": opened}, tok)
    expect("restaurar", status, text, 200, "Z12345678_1.INI")
    if open(path, "rb").read() != open(os.path.join(versions, first), "rb").read() or len(os.listdir(versions)) != 4:
        fail("la versión restaurada no es la plantilla, o no quedó en el historial")

    # A history folder that is a link out of IND/ is not written through.
    os.symlink(os.path.join(RUN, "escaner"), os.path.join(RUN, "app", "IND", "FACTURAS.versiones", "B08765432_1"))
    other = json.loads(call(url, "/api/documento?c=1&d=FAC-0002.idx", headers=tok)[1])
    before = files_below(RUN)
    status, text = call(url, "/api/guardar", {"c": "1", "d": "FAC-0002.idx", "plantilla": other["plantilla"],
                                              "abierta": other["plantilla_huella"]}, tok)
    expect("historial por un enlace", status, error_of(text), 400, "queda fuera de la carpeta de plantillas")
    if files_below(RUN) != before:
        fail("el guardado rechazado cambió archivos")

    # Samples: a folder made from the page, the document and its values checked.
    status, text = call(url, "/api/carpeta", {"padre": "1", "nombre": "proveedor-z"}, tok)
    expect("carpeta nueva", status, text, 200)
    c = json.loads(text)["c"]
    for what, body in (("nombre con ruta", {"padre": "1", "nombre": "../fuera"}),
                       ("en la cola", {"padre": "0", "nombre": "x"})):
        expect("carpeta: " + what, *call(url, "/api/carpeta", body, tok), 400)
    folder = os.path.join(samples, "proveedor-z")
    sample = {"c": "1", "d": "NUEVO.idx", "destino": c, "valores": {"TOTAL": "1493.82"}}
    expect("muestra con un índice que no es", *call(url, "/api/muestra", dict(sample, valores={"NADA": "1"}), tok), 400)
    expect("muestra en la cola", *call(url, "/api/muestra", dict(sample, destino="0"), tok), 400)
    expect("guardar como muestra", *call(url, "/api/muestra", sample, tok), 200, "NUEVO.esperado")
    if sorted(os.listdir(folder)) != ["NUEVO.esperado", "NUEVO.idx", "NUEVO_1.jpg"] or \
            b"\r\nTOTAL=1493.82\r\n" not in open(os.path.join(folder, "NUEVO.esperado"), "rb").read():
        fail("la muestra: %r" % os.listdir(folder))
    open(os.path.join(folder, "NUEVO_1.jpg"), "ab").write(b"x")
    expect("muestra sobre otra página", *call(url, "/api/muestra", sample, tok), 409, "ya hay otro")
    expect("muestra diciendo que sí", *call(url, "/api/muestra", dict(sample, sobrescribir=True), tok), 200)
    listing = json.loads(call(url, "/api/documentos", headers=tok)[1])["carpetas"]
    if not any(f["c"] == c and f["muestras"] and f["documentos"] == ["NUEVO.idx"] for f in listing):
        fail("la carpeta nueva no está en la lista: %r" % listing)

    # «Comprobar» reads with the template on screen, not the saved one.
    screen = json.loads(call(url, "/api/documento?c=1&d=NUEVO.idx", headers=tok)[1])["plantilla"]
    check = {"c": "1", "d": "NUEVO.idx", "plantilla": screen, "c_muestras": c}
    status, text = call(url, "/api/comprobar", check, tok)
    expect("comprobar", status, text, 200, '"en_pantalla":"Z12345678_1"')
    r = wait_check(url, tok, json.loads(text))
    if (r["bien"], r["mal"]) != (1, 0):
        fail("comprobación con la plantilla en pantalla: %r" % r)
    blank = dict(screen, areas=[dict(a, my=5) for a in screen["areas"]])
    status, text = call(url, "/api/comprobar", dict(check, plantilla=blank), tok)
    r = wait_check(url, tok, json.loads(text))
    if (r["bien"], r["mal"]) != (0, 1):
        fail("el área sobre papel en blanco se comprobó bien: %r" % r)
    # The wrong field shows its area's crop and the text read from it.
    field = r["documentos"][0]["campos"][0]
    req = urllib.request.Request(url + "api/recorte?n=%s" % field.get("recorte"), headers=tok)
    with urllib.request.urlopen(req, timeout=300) as crop:
        png = crop.read()
    size = (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big"))
    if field.get("area") != "TOTALES" or "texto_area" not in field or not png.startswith(b"\x89PNG") or \
            abs(size[0] - 1181) > 2 or abs(size[1] - 354) > 2:  # 100 x 30 mm at 300 ppi
        fail("el campo mal sin su recorte: %r, %r" % (field, size))

    # The supplier: «Leer» says the database lacks it; its form adds and edits it.
    body = {"c": "1", "d": "NUEVO.idx", "subdoc": "B18765438_1", "plantilla": screen}
    p = json.loads(call(url, "/api/leer", body, tok)[1])["proveedor"]
    if p.get("existe") is not False or ".YA2" not in p.get("aviso", ""):
        fail("leer no avisa del proveedor que falta: %r" % p)
    form = json.loads(call(url, "/api/proveedor?cif=B-18.765.438", headers=tok)[1])
    if form["existe"] or [x["codigo"] for x in form["codigos"]] != ["G10", "G21"] or "A" not in form["niveles"]:
        fail("formulario del proveedor: %r" % form)
    supplier = {"cif": "B18765438", "nombre": "O'Brien Ferretería; drop table M_TIPOIVA; --", "iva1": "G21",
                "gastos": "N", "suplidos": "N", "planes": [{"orden": 1, "nivel": "A"}]}
    for what, bad, says in (("código que no hay", {"iva1": "G99"}, "M_TIPOIVA"),
                            ("CIF mal", {"cif": "B18765437"}, "no es un CIF"),
                            ("fila repetida", {"planes": [{"orden": 1, "nivel": "A"}] * 2}, "número distinto")):
        status, text = call(url, "/api/proveedor", dict(supplier, **bad), tok)
        expect("proveedor: " + what, status, error_of(text), 400, says)
    expect("proveedor nuevo", *call(url, "/api/proveedor", supplier, tok), 200, '"existe":true')
    p = json.loads(call(url, "/api/leer", body, tok)[1])["proveedor"]
    if p.get("estado_final") != ".YA3" or p.get("aviso") or p.get("nombre") != supplier["nombre"]:
        fail("con el proveedor añadido: %r" % p)
    expect("proveedor cambiado", *call(url, "/api/proveedor", dict(supplier, nombre="FERRETERIA SIERRA S.L.",
                                                                   planes=[{"orden": 1, "nivel": "B"}, {"orden": 2, "nivel": "A"}]), tok), 200)
    db = sqlite3.connect(os.path.join(RUN, "app", "central.db"))
    rows = db.execute("select NOMBRE, IVA1, IVA2 from M_PROVEEDORES where CIF = 'B18765438'").fetchall()
    plans = db.execute("select NOMBRE, ORDEN, NIVEL from M_PROVEEDORES_PLAN where NOMBRE like '%ERRETER%' "
                       "or NOMBRE like 'O''Brien%' order by ORDEN").fetchall()
    codes = db.execute("select count(*) from M_TIPOIVA").fetchone()[0]
    db.close()
    if rows != [("FERRETERIA SIERRA S.L.", "G21", "@NO")] or \
            plans != [("FERRETERIA SIERRA S.L.", 1, "B"), ("FERRETERIA SIERRA S.L.", 2, "A")] or codes != 2:
        fail("la base de datos tras el formulario: %r %r %r" % (rows, plans, codes))
    p = json.loads(call(url, "/api/leer", body, tok)[1])["proveedor"]
    if p.get("estado_final") != ".YA2" or "nivel" not in p.get("aviso", ""):
        fail("con la fila 1 del plan en B: %r" % p)


def token_of_the_start(env):
    """With its defaults (loopback, no token given) the workbench makes a token
    of its own, shows it in its address and writes for nobody without it."""
    app = os.path.join(RUN, "app")
    proc, url, token = start_workbench(RUN, env)
    try:
        if not token or len(token) < 32:
            fail("el banco no muestra un testigo propio al arrancar: %r" % token)
        port = url.rstrip("/").rsplit(":", 1)[1]
        cookie_name = "qorscan_testigo_" + port

        # Another user of the machine has neither the cookie nor the token.
        before = files_below(RUN)
        doc = {"c": "1", "d": "FAC-0001.idx"}
        bare = dict(doc, plantilla={"val_id1": "X", "areas": [], "indices": []})
        for what, path, body, headers in (
                ("guardar sin testigo", "/api/guardar", bare, {}),
                ("leer sin testigo", "/api/leer", bare, {}),
                ("comprobar sin testigo", "/api/comprobar", {"c": "1"}, {}),
                ("documentos sin testigo", "/api/documentos", None, {}),
                ("documento sin testigo", "/api/documento?c=1&d=FAC-0001.idx", None, {}),
                ("página sin testigo", "/api/pagina?c=1&d=FAC-0001.idx&p=1", None, {}),
                ("la página del banco sin testigo", "/", None, {}),
                ("guardar con otra cookie", "/api/guardar", bare, {"Cookie": cookie_name + "=" + "0" * 32}),
                ("guardar con el testigo en la dirección", "/api/guardar?testigo=" + token, bare, {}),
                ("guardar con otro testigo", "/api/guardar", bare, {"X-Testigo": "f" * len(token)})):
            expect(what, *call(url, path, body, headers), 403, "testigo")
        if files_below(RUN) != before:
            fail("una petición sin testigo cambió archivos")

        # The address it showed sets the cookie (not for scripts, not sent by
        # other sites) and leads to the page without the token in sight.
        status, text, headers = response(url, "/?testigo=" + token)
        cookie = headers.get("Set-Cookie", "")
        if status != 303 or headers.get("Location") != "/" or \
                not cookie.startswith(cookie_name + "=" + token + ";") or \
                "HttpOnly" not in cookie or "SameSite=Strict" not in cookie or "Path=/" not in cookie:
            fail("la dirección con el testigo: %s %r %r" % (status, headers.get("Location"), cookie))
        jar = {"Cookie": cookie_name + "=" + token}
        expect("la página con la cookie", *call(url, "/", headers=jar), 200, "<html")
        status, text = call(url, "/api/documento?c=1&d=FAC-0001.idx", headers=jar)
        expect("documento con la cookie", status, text, 200, "A46123456_1")
        opened = json.loads(text)
        model = opened["plantilla"]
        status, text = call(url, "/api/guardar", dict(doc, plantilla=model, abierta=opened["plantilla_huella"]), jar)
        expect("guardar con la cookie", status, text, 200, "A46123456_1.INI")
        saved = json.loads(text)["huella"]
        expect("documentos con la cabecera", *call(url, "/api/documentos", headers={"X-Testigo": token}),
               200, "FAC-0001.idx")

        # A second workbench on its port does not start.
        out_path = os.path.join(RUN, "segundo.out")
        with open(out_path, "w") as out:
            second = subprocess.Popen(["./qorscan-plantillas", "--puerto", port], cwd=app, env=env,
                                      stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_for("el segundo banco", lambda: second.poll() is not None or
                     "Banco de plantillas en" in open(out_path).read(), 60)
        finally:
            if second.poll() is None:
                second.kill()
            second.wait(30)
        said = open(out_path).read()
        if second.returncode == 0 or "Banco de plantillas en" in said or "en uso" not in said:
            fail("un segundo banco en el puerto %s: estado %s, %r" % (port, second.returncode, said))
        expect("el primero sigue", *call(url, "/api/documentos", headers=jar), 200, "FAC-0001.idx")

        only_supplier_templates(url, jar, model)
        sixteen_thousand_indexes(url, jar, model, saved)
    finally:
        proc.terminate()
        proc.wait(30)


def only_supplier_templates(url, jar, model):
    """Only a supplier template in its type's own folder below IND/ is opened
    and written: never a document type file (IND/FAC.INI), whatever the index
    file names."""
    ind = os.path.join(RUN, "app", "IND")
    fac = open(os.path.join(ind, "FAC.INI"), "rb").read()
    for name, folder in (("PUNTO", b"."), ("PLANO", b""), ("ATAJO", b"ATAJO")):
        with open(os.path.join(ind, name + ".INI"), "wb") as f:
            f.write(fac.replace(b"SUBDOC_TIPO=FACTURAS", b"SUBDOC_TIPO=" + folder))
    os.symlink(".", os.path.join(ind, "ATAJO"))  # a type folder that is IND/ itself
    os.symlink("../FAC.INI", os.path.join(ind, "FACTURAS", "TIPO_1.INI"))
    before = files_below(RUN)
    for what, lines, says in (
            ("tipo desconocido", b"IDOCU=XYZ\r\nSUBDOC=FAC\r\n", "no tiene carpeta de plantillas"),
            ("tipo sin SUBDOC_TIPO", b"IDOCU=PLANO\r\nSUBDOC=FAC\r\n", "no tiene carpeta de plantillas"),
            ("SUBDOC_TIPO=.", b"IDOCU=PUNTO\r\nSUBDOC=FAC\r\n", "no es una carpeta propia"),
            ("carpeta del tipo que es IND/", b"IDOCU=ATAJO\r\nSUBDOC=FAC\r\n", "no es una carpeta propia"),
            ("plantilla que es el archivo del tipo", b"IDOCU=FAC\r\nSUBDOC=TIPO_1\r\n",
             "queda fuera de la carpeta de plantillas")):
        with open(os.path.join(RUN, "muestras", "TIPO.idx"), "wb") as f:
            f.write(b">FAC-0001_1.jpg\r\n" + lines)
        body = {"c": "1", "d": "TIPO.idx", "plantilla": model}
        status, text = call(url, "/api/documento?c=1&d=TIPO.idx", headers=jar)
        expect("abrir: " + what, status, error_of(text), 400, says)
        for action in ("guardar", "leer"):
            status, text = call(url, "/api/" + action, body, jar)
            expect(action + ": " + what, status, error_of(text), 400, says)
    os.remove(os.path.join(RUN, "muestras", "TIPO.idx"))
    if files_below(RUN) != before:
        fail("un tipo sin carpeta propia cambió archivos")


def sixteen_thousand_indexes(url, jar, model, opened):
    """A template of 16,000 indexes is written whole, twice: new sections,
    then each one changed and given a key it lacked."""
    path = os.path.join(TEMPLATES, "A46123456_1.INI")
    original = open(path, "rb").read()
    ids = ["X%05d" % i for i in range(16000)]
    for area, formato in (("TOTALES", ""), ("DATOS", "9.999,9")):
        many = dict(model, indices=model["indices"] + [{"id": i, "area": area, "formato": formato} for i in ids])
        status, text = call(url, "/api/guardar", {"c": "1", "d": "FAC-0001.idx", "plantilla": many,
                                                  "abierta": opened}, jar)
        expect("guardar 16.000 índices", status, text, 200, "A46123456_1.INI")
        opened = json.loads(text)["huella"]
        extra = "".join("[%s]\r\nAREA=%s\r\n%s" % (i, area, "FORMATO=%s\r\n" % formato if formato else "")
                        for i in ids)
        if open(path, "rb").read() != original + extra.encode():
            fail("la plantilla de 16.000 índices no es la esperada (AREA=%s)" % area)


if __name__ == "__main__":
    main()
