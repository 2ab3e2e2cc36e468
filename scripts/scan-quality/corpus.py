#!/usr/bin/env python3
"""Renders the scan-quality corpus and degrades it reproducibly.

Every invoice is rendered with the demo renderer (scripts/demo/render-invoice.sh)
at 300 ppi and then written at four levels, each page with its own fixed seed:

  limpio   the rendered page as it is
  oficina  skew up to 1.2 degrees, shift up to 3.5 mm, noise, JPEG quality 50
  ppp200   the same page as oficina at 200 ppi
  aspero   skew up to 2 degrees, shift up to 5 mm, heavy noise and blur, JPEG 35

  corpus.py OUT_FOLDER [--jobs N]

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
    """Writes one page at one level; returns (skew degrees, shift mm x, y)."""
    if level == "limpio":
        run(["cp", src, dst])
        return 0.0, 0.0, 0.0
    # oficina and ppp200 share their page geometry and noise.
    rng = random.Random(f"{seed}-{'oficina' if level == 'ppp200' else level}")
    skew, shift = (1.2, 3.5) if level != "aspero" else (2.0, 5.0)
    angle = rng.uniform(-skew, skew)
    dx, dy = rng.uniform(-shift, shift), rng.uniform(-shift, shift)
    noise_seed = rng.randint(1, 1 << 30)
    px = lambda mm: round(mm * 300 / 25.4)
    # With the gravity at the centre an extent offset moves the window, so the
    # content moves the other way.
    ox, oy = -px(dx), -px(dy)
    cmd = ["convert", src, "-background", "white", "-rotate", f"{angle:.3f}",
           "-gravity", "center", "-extent", f"2480x3508{ox:+d}{oy:+d}", "+repage",
           "-gravity", "northwest"]
    if level == "ppp200":
        cmd += ["-units", "PixelsPerInch", "-resample", "200"]
    if level == "aspero":
        cmd += ["-blur", "0x1.1", "-seed", str(noise_seed), "-attenuate", "1.6",
                "+noise", "Gaussian", "-quality", "35"]
    else:
        cmd += ["-seed", str(noise_seed), "-attenuate", "0.7", "+noise",
                "Gaussian", "-quality", "50"]
    dpi = "200" if level == "ppp200" else "300"
    cmd += ["-colorspace", "Gray", "-units", "PixelsPerInch", "-density", dpi, dst]
    run(cmd)
    return angle, px(dx) * 25.4 / 300, px(dy) * 25.4 / 300


def main():
    out = sys.argv[1]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 4
    truth = os.path.join(out, "verdad.txt")
    docs = documents()
    if os.path.exists(truth) and os.path.exists(os.path.join(out, "degradado.txt")):
        return
    for sub in ["render"] + LEVELS:
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda d: render(d, out), docs))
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


if __name__ == "__main__":
    main()
