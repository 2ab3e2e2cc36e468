#!/usr/bin/env python3
"""Renders the scan-quality corpus and degrades it reproducibly.

Every invoice is rendered with the demo renderer (scripts/demo/render-invoice.sh)
at 300 ppi and then written at four levels, each page with its own fixed seed:

  limpio   the rendered page as it is
  oficina  skew up to 1.2 degrees, shift up to 3.5 mm, noise, JPEG quality 50
  ppp200   the same page as oficina at 200 ppi
  aspero   skew up to 2 degrees, shift up to 5 mm, heavy noise and blur, JPEG 35

  corpus.py OUT_FOLDER [--jobs N] [--sin-variables] [--qr]

Beside them, 24 documents whose values move (variable_documents): invoices of
3 to 40 lines, of two and three pages, with shaded areas, and receipts of 72
to 200 ppi; --sin-variables leaves them out.

OUT_FOLDER/<level>/<doc>_<page>.jpg are the pages; OUT_FOLDER/verdad.txt holds
one line per document with what is printed on it and the values the server
should write, OUT_FOLDER/degradado.txt the skew and shift of every page.
A folder that already holds a complete corpus is left as it is.
"""
import decimal
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

os.environ.setdefault("MAGICK_THREAD_LIMIT", "1")
HERE = os.path.dirname(os.path.abspath(__file__))
RENDER = os.path.join(HERE, "..", "demo", "render-invoice.sh")
LEVELS = ["limpio", "oficina", "ppp200", "aspero"]
PER_SUPPLIER = 6

# layout, name, printed identifier, stored identifier, name in the database,
# VAT rate, pages
SUPPLIERS = [
    ("levante", "Suministros Levante S.A.", "A-46.123.456", "A46123456",
     "SUMINISTROS LEVANTE S.A.", 21, 1),
    ("montseny", "Papereria Montseny S.L.", "B-08.765.432", "B08765432",
     "PAPERERIA MONTSENY S.L.", 21, 1),
    ("ebro", "Transportes Ebro S.L.", "B-50.111.222", "B50111222",
     "TRANSPORTES EBRO S.L.", 10, 2),
    ("sierra", "Ferretería Sierra Nevada S.L.", "B18345678", "B18345678",
     "FERRETERIA SIERRA NEVADA S.L.", 21, 1),
    ("delta", "Delta Logística S.A.", "A-28.456.788", "A28456788",
     "DELTA LOGISTICA S.A.", 21, 1),
    ("garraf", "Impremta del Garraf S.L.", "B-17.654.328", "B17654328",
     "IMPREMTA DEL GARRAF S.L.", 21, 2),
    ("sur", "José Ruiz Moreno", "24356781-B", "24356781B",
     "JOSE RUIZ MORENO", 21, 1),
]
# Months whose name starts with a consonant ("de març", never "d'abril").
CATALAN = {1: "gener", 2: "febrer", 3: "març", 5: "maig", 6: "juny",
           7: "juliol", 9: "setembre", 11: "novembre", 12: "desembre"}
SPANISH = {1: "enero", 2: "febrero", 3: "marzo", 4: "abril", 5: "mayo",
           6: "junio", 7: "julio", 8: "agosto", 10: "octubre",
           11: "noviembre", 12: "diciembre"}


def spanish_amount(v):
    whole, cents = f"{v:.2f}".split(".")
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    groups.insert(0, whole)
    return ".".join(groups) + "," + cents


def invoice(layout, k, rng):
    day = rng.randint(1, 28)
    months = {"montseny": CATALAN, "garraf": CATALAN, "sur": SPANISH}.get(layout)
    month = rng.choice(sorted(months)) if months else rng.randint(1, 12)
    iso = f"2026/{month:02d}/{day:02d}"
    if months:
        printed_date = f"{day} de {months[month]} de 2026"
    else:
        sep = {"ebro": "-", "delta": "."}.get(layout, "/")
        printed_date = f"{day:02d}{sep}{month:02d}{sep}2026"
    n = rng.randint(10, 999)
    num = {"levante": f"2026/0{n:03d}", "montseny": f"M-0{n:03d}",
           "ebro": f"T26-0{n:03d}", "sierra": f"FV-2026/{n:03d}",
           "delta": f"DL-4{n:04d}", "garraf": f"G-0{n:03d}",
           "sur": f"26-0{n:03d}"}[layout]
    base = decimal.Decimal(rng.randint(2000, 900000)) / 100
    return num, printed_date, iso, base


def documents():
    docs = []
    for s, (layout, name, cif, stored, dbname, rate, pages) in enumerate(SUPPLIERS):
        for k in range(PER_SUPPLIER):
            rng = random.Random(f"factura-{layout}-{k}")
            num, printed_date, iso, base = invoice(layout, k, rng)
            vat = (base * rate / 100).quantize(decimal.Decimal("0.01"),
                                               rounding=decimal.ROUND_HALF_UP)
            total = base + vat
            doc = f"F{s + 1}{k + 1:02d}"
            docs.append(dict(doc=doc, layout=layout, name=name, cif=cif,
                             stored=stored, dbname=dbname, num=num,
                             date=printed_date, iso=iso, base=base, rate=rate,
                             vat=vat, total=total, pages=pages))
    return docs


def run(cmd):
    subprocess.run(cmd, check=True)


def render(d, out):
    first = os.path.join(out, "render", f"{d['doc']}_1.jpg")
    run([RENDER, first, d["layout"], d["name"], d["cif"], d["num"], d["date"],
         spanish_amount(d["base"]), str(d["rate"]), spanish_amount(d["vat"]),
         spanish_amount(d["total"])])
    if d["pages"] == 2 and d["layout"] != "garraf":
        run(["convert", "-size", "2480x3508", "xc:white", "-units", "PixelsPerInch",
             "-density", "300", "-font", "DejaVu-Sans", "-pointsize", "13",
             "-annotate", "+236+400", "Condiciones generales de transporte",
             "-annotate", "+236+480", "Pago a 30 días por transferencia bancaria.",
             "-quality", "90", first.replace("_1.", "_2.")])


def degrade(src, dst, level, seed):
    """Writes one page at one level; returns (skew degrees, shift mm x, y).
    A page of any size and resolution: blur and noise as a 300 ppi page has
    them, at the page's scale; ppp200 resamples only a page above 200 ppi."""
    w, h, dpi = subprocess.run(["identify", "-units", "PixelsPerInch", "-format", "%w %h %x",
                                src], check=True, capture_output=True,
                               text=True).stdout.split()[:3]
    w, h, dpi = int(w), int(h), round(float(dpi))
    if level == "limpio":
        run(["cp", src, dst])
        return 0.0, 0.0, 0.0
    # oficina and ppp200 share their page geometry and noise.
    rng = random.Random(f"{seed}-{'oficina' if level == 'ppp200' else level}")
    skew, shift = (1.2, 3.5) if level != "aspero" else (2.0, 5.0)
    angle = rng.uniform(-skew, skew)
    dx, dy = rng.uniform(-shift, shift), rng.uniform(-shift, shift)
    noise_seed = rng.randint(1, 1 << 30)
    px = lambda mm: round(mm * dpi / 25.4)
    # With the gravity at the centre an extent offset moves the window, so the
    # content moves the other way.
    cmd = ["convert", src, "-background", "white", "-rotate", f"{angle:.3f}",
           "-gravity", "center", "-extent", f"{w}x{h}{-px(dx):+d}{-px(dy):+d}", "+repage",
           "-gravity", "northwest"]
    out_dpi = dpi
    if level == "ppp200" and dpi > 200:
        cmd += ["-units", "PixelsPerInch", "-resample", "200"]
        out_dpi = 200
    # Blur and noise as a 300 ppi page has them, at the page's own scale: a
    # pixel of a 72 ppi receipt holds what 17 pixels of a 300 ppi page do.
    scale = min(1.0, dpi / 300)
    if level == "aspero":
        cmd += ["-blur", f"0x{1.1 * scale:.2f}", "-seed", str(noise_seed), "-attenuate",
                f"{1.6 * scale:.2f}", "+noise", "Gaussian", "-quality", "35"]
    else:
        cmd += ["-seed", str(noise_seed), "-attenuate", f"{0.7 * scale:.2f}", "+noise",
                "Gaussian", "-quality", "50"]
    cmd += ["-colorspace", "Gray", "-units", "PixelsPerInch", "-density", str(out_dpi), dst]
    run(cmd)
    return angle, px(dx) * 25.4 / dpi, px(dy) * 25.4 / dpi


# ---------------------------------------------------------------------------
# Documents whose values move: invoices of variable length (3 to 40 lines,
# their totals up to 150 mm lower), invoices of two and three pages with the
# totals on the last page, areas printed on a light grey shade, and
# receipts (narrow, long, 72 to 200 ppi). Their templates find the totals
# from their labels (ANCLA, HASTA, HASTA_FIN in templates.sh). Rendered here,
# without the demo's renderer; left out with --sin-variables.

# layout, name, printed identifier, stored identifier, name in the
# database, VAT rate
VARIABLE_SUPPLIERS = [
    ("mercado", "Comercial Mercado Central S.L.", "B-46.123.451", "B46123451",
     "COMERCIAL MERCADO CENTRAL S.L.", 21),
    ("alameda", "Distribuciones Alameda S.A.", "A-08.111.221", "A08111221",
     "DISTRIBUCIONES ALAMEDA S.A.", 10),
    ("kiosco", "Kiosco La Plaza S.L.", "B-28.700.011", "B28700011",
     "KIOSCO LA PLAZA S.L.", 21),
    ("horno", "Horno Real S.L.", "B41000027", "B41000027", "HORNO REAL S.L.", 10),
]
# Lines of the variable-length invoices, and the receipts' resolutions.
MERCADO_LINES = [3, 40, 12, 27, 7, 34]
ALAMEDA_LINES = [48, 95, 61, 104, 77, 88]  # 42 lines fit on page 1, 57 on the others
RECEIPT_DPI = [72, 100, 150, 200, 120, 180]
ITEMS = ["Tornillo hexagonal M8 (caja 100)", "Cinta adhesiva 48 mm", "Guantes de nitrilo T9",
         "Brida de nailon 300 mm", "Pila alcalina AA (4 u.)", "Cable flexible 2,5 mm2",
         "Broca HSS 6 mm", "Silicona neutra 280 ml", "Tuerca autoblocante M6",
         "Lija grano 120", "Bombilla LED E27 9 W", "Regleta 6 tomas"]
SHOP_ITEMS = ["Periodico", "Revista semanal", "Agua 50 cl", "Chicles", "Bono transporte",
              "Pan de barra", "Croissant", "Ensaimada", "Magdalenas (6)", "Cafe con leche",
              "Zumo naranja", "Barra integral", "Empanadilla"]


def variable_documents():
    docs = []
    for s, (layout, name, cif, stored, dbname, rate) in enumerate(VARIABLE_SUPPLIERS):
        for k in range(PER_SUPPLIER):
            rng = random.Random(f"variable-{layout}-{k}")
            receipt = layout in ("kiosco", "horno")
            count = {"mercado": MERCADO_LINES, "alameda": ALAMEDA_LINES}.get(
                layout, [rng.randint(4, 30)] * PER_SUPPLIER)[k]
            cents = [rng.randint(60, 900) if receipt else rng.randint(500, 90000)
                     for _ in range(count)]
            lines = [((SHOP_ITEMS if receipt else ITEMS)[rng.randrange(12)],
                      decimal.Decimal(c) / 100) for c in cents]
            total_lines = sum(a for _, a in lines)
            day, month = rng.randint(1, 28), rng.randint(1, 12)
            n = rng.randint(10, 999)
            num = {"mercado": f"MC-26/{n:04d}", "alameda": f"A26-{n:05d}",
                   "kiosco": f"T-0{n:03d}", "horno": f"HR{n:06d}"}[layout]
            if receipt:
                # Receipts print the total with VAT; base and VAT come from it.
                total = total_lines
                base = (total / (1 + decimal.Decimal(rate) / 100)).quantize(
                    decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP)
                vat = total - base
            else:
                base = total_lines
                vat = (base * rate / 100).quantize(decimal.Decimal("0.01"),
                                                   rounding=decimal.ROUND_HALF_UP)
                total = base + vat
            pages = 1
            if layout == "alameda":
                pages = 2 if count <= 42 + 57 - 10 else 3
            sep = "." if layout == "horno" else "/"
            docs.append(dict(doc=f"V{s + 1}{k + 1:02d}", layout=layout, name=name, cif=cif,
                             stored=stored, dbname=dbname, num=num,
                             date=f"{day:02d}{sep}{month:02d}{sep}2026",
                             iso=f"2026/{month:02d}/{day:02d}", base=base, rate=rate,
                             vat=vat, total=total, pages=pages, lines=lines,
                             dpi=RECEIPT_DPI[k] if receipt else 300, variable=True))
    return docs


class Page:
    """One page drawn with ImageMagick: texts at millimetres (baseline),
    light grey shades behind some of them."""

    def __init__(self, width_mm, height_mm, dpi):
        self.dpi = dpi
        self.size = (self.px(width_mm), self.px(height_mm))
        self.args = []

    def px(self, mm):
        return round(mm * self.dpi / 25.4)

    def text(self, x, y, t, pt=10, bold=False, mono=False):
        font = "DejaVu-Sans-Mono" if mono else "DejaVu-Sans"
        self.args += ["-font", font + ("-Bold" if bold else ""), "-pointsize", str(pt),
                      "-annotate", f"+{self.px(x)}+{self.px(y)}", t]

    def shade(self, x0, y0, x1, y1):
        self.args += ["-fill", "#e2e2e2", "-draw",
                      f"rectangle {self.px(x0)},{self.px(y0)},{self.px(x1)},{self.px(y1)}",
                      "-fill", "black"]

    def write(self, path):
        run(["convert", "-size", f"{self.size[0]}x{self.size[1]}", "xc:white", "-units",
             "PixelsPerInch", "-density", str(self.dpi), "-fill", "black"] + self.args +
            ["-quality", "90", path])


def render_variable(d, out):
    path = lambda p: os.path.join(out, "render", f"{d['doc']}_{p}.jpg")
    amount = spanish_amount
    if d["layout"] == "mercado":
        # One page; the totals 8 mm below the last of 3 to 40 lines of 4 mm.
        pg = Page(210, 297, 300)
        pg.text(20, 25, d["name"], 18, bold=True)
        pg.text(20, 33, "Calle Mayor 8, 46001 Valencia")
        pg.text(20, 40, f"CIF: {d['cif']}")
        pg.text(130, 60, f"Factura n.º: {d['num']}")
        pg.text(130, 67, f"Fecha: {d['date']}")
        pg.text(20, 85, "Descripción", bold=True)
        pg.text(160, 85, "Importe", bold=True)
        y = 93
        for desc, a in d["lines"]:
            pg.text(20, y, desc, 9)
            pg.text(160, y, amount(a), 9)
            y += 4
        y += 8
        pg.text(120, y, f"Base imponible  {amount(d['base'])}")
        pg.text(120, y + 7, f"IVA {d['rate']}%  {amount(d['vat'])}")
        pg.text(120, y + 15, f"Total factura  {amount(d['total'])}", 11, bold=True)
        pg.write(path(1))
    elif d["layout"] == "alameda":
        # Two or three pages; the data and the totals on a light grey shade,
        # the totals below the last line on the last page, then the payment.
        lines = d["lines"]
        chunks = [lines[:42]]
        rest = lines[42:]
        while rest:
            chunks.append(rest[:57])
            rest = rest[57:]
        if len(chunks) < d["pages"]:
            chunks.append([])
        for p, chunk in enumerate(chunks, 1):
            pg = Page(210, 297, 300)
            if p == 1:
                pg.text(20, 25, d["name"], 18, bold=True)
                pg.text(20, 33, "Avenida de la Alameda 41, 08017 Barcelona")
                pg.text(20, 40, f"NIF: {d['cif']}")
                pg.shade(115, 52, 195, 76)
                pg.text(120, 60, f"Factura: {d['num']}")
                pg.text(120, 70, f"Fecha de emisión: {d['date']}")
                y = 100
            else:
                pg.text(20, 25, f"Factura {d['num']} (continuación)", 10)
                y = 40
            for desc, a in chunk:
                pg.text(25, y, desc, 9)
                pg.text(165, y, amount(a), 9)
                y += 4
            if p == len(chunks):
                y += 6
                pg.shade(95, y, 195, y + 30)
                pg.text(100, y + 8, f"Base imponible  {amount(d['base'])}")
                pg.text(100, y + 16, f"IVA {d['rate']}%  {amount(d['vat'])}")
                pg.text(100, y + 25, f"Total factura  {amount(d['total'])}", 11, bold=True)
                pg.text(100, y + 42, "Forma de pago: transferencia a 30 días")
            pg.text(180, 287, f"Página {p} de {len(chunks)}", 8)
            pg.write(path(p))
    elif d["layout"] == "kiosco":
        # A narrow receipt as long as its items; base and VAT at its foot.
        n = len(d["lines"])
        pg = Page(80, 75 + 5 * n, d["dpi"])
        pg.text(5, 10, "KIOSCO LA PLAZA", 12, bold=True, mono=True)
        pg.text(5, 17, "Plaza Mayor 3, Madrid", 9, mono=True)
        pg.text(5, 23, f"NIF: {d['cif']}", 9, mono=True)
        pg.text(5, 30, f"Ticket: {d['num']}", 9, mono=True)
        pg.text(5, 36, f"Fecha: {d['date']} 10:42", 9, mono=True)
        y = 46
        for desc, a in d["lines"]:
            pg.text(5, y, desc, 9, mono=True)
            pg.text(56, y, amount(a), 9, mono=True)
            y += 5
        pg.text(5, y + 4, f"TOTAL      {amount(d['total'])}", 12, bold=True, mono=True)
        pg.text(5, y + 12, f"Base imponible {amount(d['base'])}", 9, mono=True)
        pg.text(5, y + 17, f"IVA {d['rate']}% {amount(d['vat'])}", 9, mono=True)
        pg.text(5, y + 25, "Gracias por su visita", 9, mono=True)
        pg.write(path(1))
    else:  # horno
        # A receipt whose word TOTAL also heads its count of items.
        n = len(d["lines"])
        pg = Page(72, 70 + 5 * n, d["dpi"])
        pg.text(4, 10, "HORNO REAL", 13, bold=True)
        pg.text(4, 17, f"NIF {d['cif']}", 9)
        pg.text(4, 23, f"Fra. simplificada: {d['num']}", 9)
        pg.text(4, 29, f"{d['date']}  08:15", 9)
        y = 38
        for desc, a in d["lines"]:
            pg.text(4, y, desc, 9)
            pg.text(50, y, amount(a), 9)
            y += 5
        pg.text(4, y + 3, f"TOTAL ARTICULOS: {n}", 9)
        pg.text(4, y + 11, f"TOTAL  {amount(d['total'])}", 12, bold=True)
        pg.text(4, y + 18, f"IVA {d['rate']}% Base {amount(d['base'])}", 9)
        pg.text(4, y + 23, f"Cuota {amount(d['vat'])}", 9)
        pg.write(path(1))


def main():
    out = sys.argv[1]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 4
    truth = os.path.join(out, "verdad.txt")
    docs = documents()
    if "--sin-variables" not in sys.argv:
        docs += variable_documents()
    if os.path.exists(truth) and os.path.exists(os.path.join(out, "degradado.txt")):
        return
    for sub in ["render"] + LEVELS:
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda d: (render_variable if d.get("variable") else render)(d, out),
                      docs))
        tasks = []
        for d in docs:
            for p in range(1, d["pages"] + 1):
                src = os.path.join(out, "render", f"{d['doc']}_{p}.jpg")
                for level in LEVELS:
                    dst = os.path.join(out, level, f"{d['doc']}_{p}.jpg")
                    seed = f"{d['doc']}-{p}"
                    tasks.append((level, d["doc"], p,
                                  pool.submit(degrade, src, dst, level, seed)))
        geometry = [f"{lv}|{doc}|{p}|{f.result()[0]:.3f}|{f.result()[1]:.3f}|"
                    f"{f.result()[2]:.3f}" for lv, doc, p, f in tasks]
    with open(os.path.join(out, "degradado.txt"), "w") as f:
        f.write("# nivel|documento|página|giro (grados)|desplazamiento x (mm)|y (mm)\n")
        f.write("\n".join(geometry) + "\n")
    with open(truth + ".tmp", "w") as f:
        f.write("# documento|diseño|páginas|proveedor|NIF impreso|EMI_NIF|EMI_RSOCIAL|"
                "NUMFAC|fecha impresa|FECHA|BASIMP1|PORIVA1|CUOIVA1|TOTAL\n")
        for d in docs:
            f.write("|".join([d["doc"], d["layout"], str(d["pages"]), d["name"],
                              d["cif"], d["stored"], d["dbname"], d["num"], d["date"],
                              d["iso"], f"{d['base']:.2f}", str(d["rate"]),
                              f"{d['vat']:.2f}", f"{d['total']:.2f}"]) + "\n")
    os.replace(truth + ".tmp", truth)


# --- Tax QR codes (corpus.py OUT_FOLDER --qr) -------------------------------
#
# With --qr the corpus also holds copies of some of its invoices carrying the
# tax QR code (qrencode, error correction M) at 30 to 40 mm in the top left,
# top right or bottom right corner, among them a QR whose date and total differ
# from the printed ones, a payment QR beside the tax QR, a damaged QR (a torn
# corner and a smudge), TicketBAI QRs and a PDF page. Each copy is its
# invoice's page with the code drawn on it and degraded with the same seed,
# so that it differs from its invoice only by the code. They are written as
# OUT_FOLDER/<level>/Q<nn>_<page>.jpg (.pdf for the PDF page) and described in
# OUT_FOLDER/verdad-qr.txt: the columns of verdad.txt (FECHA and TOTAL as the
# QR gives them), then the kind, the invoice it copies, the indexes the QR
# fills and the page files' extension.

# kind, invoice copied, corner, size in mm, address. The codes are on the
# invoices of the suppliers whose identifiers pass their check character (a
# tax QR with a wrong one is refused); "nif-erroneo" carries one that does not.
QR_DOCUMENTS = [
    ("arriba-izquierda", "F701", "tl", 35, "verifactu"),
    ("arriba-izquierda", "F704", "tl", 30, "noverifactu"),
    ("arriba-derecha", "F401", "tr", 30, "verifactu"),
    ("arriba-derecha", "F501", "tr", 35, "verifactu"),
    ("arriba-derecha", "F601", "tr", 35, "noverifactu"),
    ("arriba-derecha", "F405", "tr", 35, "pruebas"),
    ("abajo", "F402", "br", 40, "pruebas"),
    ("abajo", "F502", "br", 40, "verifactu"),
    ("abajo", "F602", "br", 35, "verifactu"),
    ("abajo", "F702", "br", 40, "noverifactu"),
    ("distinto", "F403", "tr", 35, "verifactu"),
    ("distinto", "F703", "tl", 35, "verifactu"),
    ("pago", "F503", "br", 35, "verifactu"),
    ("pago", "F603", "br", 40, "verifactu"),
    ("dañado", "F504", "tr", 35, "verifactu"),
    ("dañado", "F604", "tr", 35, "verifactu"),
    ("ticketbai", "F404", "tr", 35, "bizkaia"),
    ("ticketbai", "F705", "tl", 35, "araba"),
    ("pdf", "F505", "tr", 35, "verifactu"),
    ("nif-erroneo", "F101", "tr", 35, "verifactu"),
]
QR_FIELDS = "EMI_NIF NUMFAC FECHA TOTAL"
QR_HOSTS = {
    "verifactu": "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR",
    "noverifactu": "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQRNoVerifactu",
    "pruebas": "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR",
    "bizkaia": "https://batuz.eus/QRTBAI/",
    "araba": "https://ticketbai.araba.eus/tbai/qrtbai/",
}


def tbai_crc8(text):
    """TicketBAI's CRC-8 (polynomial x^8 + x^2 + x + 1, start 0)."""
    crc = 0
    for b in text.encode():
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def qr_text(service, nif, num, day, month, total):
    from urllib.parse import quote
    amount = f"{total:.2f}"
    if service in ("bizkaia", "araba"):
        cut = len(num.rstrip("0123456789"))
        tbai = f"TBAI-{nif}-{day:02d}{month:02d}26-{'QORSCANPRUEBA'}-"
        tbai += f"{tbai_crc8(tbai):03d}"
        url = (f"{QR_HOSTS[service]}?id={tbai}&s={quote(num[:cut], safe='')}"
               f"&nf={num[cut:]}&i={amount}")
        return url + f"&cr={tbai_crc8(url):03d}"
    # The agency's examples write the amount without its last zeros.
    if service == "noverifactu":
        amount = amount.rstrip("0").rstrip(".")
    return (f"{QR_HOSTS[service]}?nif={nif}&numserie={quote(num, safe='')}"
            f"&fecha={day:02d}-{month:02d}-2026&importe={amount}")


def qr_image(text, mm, dst):
    """The code as a PNG of about `mm` millimetres at 300 ppi, whole modules."""
    run(["qrencode", "-l", "M", "-s", "1", "-m", "0", "-o", dst + ".1.png", text])
    n = int(subprocess.run(["identify", "-format", "%w", dst + ".1.png"], check=True,
                           capture_output=True, text=True).stdout)
    module = max(3, round(mm * 300 / 25.4 / n))
    run(["convert", dst + ".1.png", "-filter", "point", "-resize", f"{n * module}x{n * module}",
         dst])
    os.remove(dst + ".1.png")
    return n * module


def wrap_pdf(jpeg, dst, dpi):
    """A PDF of one page showing the JPEG at `dpi` (the JPEG's bytes kept)."""
    data = open(jpeg, "rb").read()
    out = subprocess.run(["identify", "-format", "%w %h %[channels]", jpeg], check=True,
                         capture_output=True, text=True).stdout.split()
    w, h = int(out[0]), int(out[1])
    space = "/DeviceGray" if out[2].startswith("gray") else "/DeviceRGB"
    pw, ph = w * 72 / dpi, h * 72 / dpi
    content = f"q {pw:.2f} 0 0 {ph:.2f} 0 0 cm /Im0 Do Q".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {pw:.2f} {ph:.2f}] "
        f"/Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>".encode(),
        f"<< /Type /XObject /Subtype /Image /Width {w} /Height {h} /ColorSpace {space} "
        f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>\nstream\n".encode()
        + data + b"\nendstream",
        f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream",
    ]
    pdf, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    pdf += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    pdf += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(dst, "wb") as f:
        f.write(pdf)


def qr_page(d, kind, corner, mm, service, src, dst, num_doc):
    """Draws the tax QR (and for its kind a payment QR or the damage) on page 1."""
    day, month = int(d["iso"][8:10]), int(d["iso"][5:7])
    total = d["total"]
    if kind == "distinto":  # the QR says another date and total than the print
        day = day - 1 if day > 1 else day + 1
        total = total + 10
    text = qr_text(service, d["stored"], d["num"], day, month, total)
    code = dst + ".qr.png"
    size = qr_image(text, mm, code)
    x = {"tl": 100, "tr": 2480 - 100 - size, "br": 2480 - 150 - size}[corner]
    y = 3508 - 150 - size if corner == "br" else 60
    cmd = ["convert", src, code, "-geometry", f"+{x}+{y}", "-composite"]
    if kind == "pago":  # an EPC payment code to the left of the tax QR
        pay = dst + ".pago.png"
        epc = "\n".join(["BCD", "002", "1", "SCT", "BBVAESMMXXX", d["dbname"][:70],
                         "ES7921000813610123456789", f"EUR{d['total']:.2f}", "", "",
                         f"Factura {d['num']}"])
        psize = qr_image(epc, 30, pay)
        cmd += [pay, "-geometry", f"+{x - 60 - psize}+{y + size - psize}", "-composite"]
    if kind == "dañado":  # the bottom right corner torn off, a smudge on the left
        t = size // 4
        cmd += ["-fill", "white", "-draw",
                f"polygon {x + size - t},{y + size + 2} {x + size + 2},{y + size + 2} "
                f"{x + size + 2},{y + size - t}",
                "-fill", "gray55", "-draw",
                f"ellipse {x + size // 5},{y + size // 2} {size // 12},{size // 18} 0,360"]
    run(cmd + ["-quality", "90", dst])
    os.remove(code)
    if kind == "pago":
        os.remove(pay)
    return day, month, total


def qr_main():
    out = sys.argv[1]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 4
    truth = os.path.join(out, "verdad-qr.txt")
    if os.path.exists(truth):
        return
    by_doc = {d["doc"]: d for d in documents()}
    rows, tasks = [], []
    with ThreadPoolExecutor(jobs) as pool:
        made = []
        for i, (kind, orig, corner, mm, service) in enumerate(QR_DOCUMENTS, 1):
            d, doc = by_doc[orig], f"Q{i:02d}"
            src = os.path.join(out, "render", f"{orig}_1.jpg")
            dst = os.path.join(out, "render", f"{doc}_1.jpg")
            made.append((doc, kind, d, pool.submit(qr_page, d, kind, corner, mm, service, src,
                                                   dst, doc)))
        for doc, kind, d, f in made:
            day, month, total = f.result()
            ext = "pdf" if kind == "pdf" else "jpg"
            for p in range(1, d["pages"] + 1):
                src = os.path.join(out, "render", f"{doc if p == 1 else d['doc']}_{p}.jpg")
                for level in LEVELS:
                    dst = os.path.join(out, level, f"{doc}_{p}.jpg")
                    tasks.append((ext, level, pool.submit(degrade, src, dst, level,
                                                          f"{d['doc']}-{p}"), dst))
            rows.append("|".join([doc, d["layout"], str(d["pages"]), d["name"], d["cif"],
                                  d["stored"], d["dbname"], d["num"], d["date"],
                                  f"2026/{month:02d}/{day:02d}", f"{d['base']:.2f}",
                                  str(d["rate"]), f"{d['vat']:.2f}", f"{total:.2f}", kind,
                                  d["doc"], QR_FIELDS, ext]))
        for ext, level, f, dst in tasks:
            f.result()
            if ext == "pdf":
                wrap_pdf(dst, dst[:-4] + ".pdf", 200 if level == "ppp200" else 300)
                os.remove(dst)
    with open(truth + ".tmp", "w") as f:
        f.write("# documento|diseño|páginas|proveedor|NIF impreso|EMI_NIF|EMI_RSOCIAL|NUMFAC|"
                "fecha impresa|FECHA|BASIMP1|PORIVA1|CUOIVA1|TOTAL|clase de QR|copia de|"
                "índices del QR|extensión\n")
        f.write("\n".join(rows) + "\n")
    os.replace(truth + ".tmp", truth)


if __name__ == "__main__":
    main()
    if "--qr" in sys.argv:
        qr_main()
