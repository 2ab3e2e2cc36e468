#!/usr/bin/env python3
"""A new supplier's template made in the workbench, in a real headless
Chromium driven by Selenium, as a new administrator would make it.

On a demo installation, three invoices of a supplier the installation does
not know (rendered here, labels above their values): the first one is opened
and «Leer» proposes its template from the page's words; one correction is
made (the template's language); «Guardar» makes it the document's template;
the supplier is added to the central database from the page's form; the
first two invoices are stored as samples in a samples folder made from the
page; «Comprobar» finds every field right; an area nudged with the keyboard
is undone, and opening another document with it unsaved is asked first;
Ctrl + wheel zooms in keeping the point under the cursor. The
server then indexes the third invoice to .YA3 with every value right. Prints
the path's time by this test's clock and takes the screenshots of the guide
(build/tests/workbench-new-supplier/*.png).

    new_supplier_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from workbench_fixture import (ROOT, alert_of, browser, fail, idle, read_and_wait, readings,
                               server_indexes_document, setup, start_workbench, wait_for)

BUILD = os.path.abspath(sys.argv[1])
RUN = os.path.join(BUILD, "tests", "workbench-new-supplier")
NAME = "Ferretería Sierra S.L."
CIF = "B-18.765.438"
# name|number|printed date|base|VAT|total, and the values the server writes.
INVOICES = [
    ("SIE-0001", "S-2026-0311", "05/11/2026", "1.000,00", "210,00", "1.210,00"),
    ("SIE-0002", "S-2026-0342", "19/11/2026", "412,50", "86,63", "499,13"),
    ("SIE-0003", "S-2026-0377", "02/12/2026", "2.345,60", "492,58", "2.838,18"),
]
SUPPLIER = "FERRETERIA SIERRA S.L."


def expected(inv):
    _, num, date, base, vat, total = inv
    amount = lambda a: a.replace(".", "").replace(",", ".")  # noqa: E731
    return {"EMI_NIF": "B18765438", "EMI_RSOCIAL": SUPPLIER, "NUMFAC": num,
            "FECHA": "%s/%s/%s" % (date[6:], date[3:5], date[:2]), "BASIMP1": amount(base),
            "PORIVA1": "21", "CUOIVA1": amount(vat), "TOTAL": amount(total)}


def render(folder, inv, subdoc=""):
    doc, num, date, base, vat, total = inv
    subprocess.run([os.path.join(ROOT, "scripts/demo/render-invoice.sh"), os.path.join(folder, doc + "_1.jpg"),
                    "sierra", NAME, CIF, num, date, base, "21", vat, total], check=True)
    with open(os.path.join(folder, doc + ".idx"), "wb") as f:
        f.write((">%s_1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\n" % doc).encode() +
                (b"SUBDOC=" + subdoc.encode() + b"\r\n" if subdoc else b""))


def data(driver, key):
    return driver.execute_script("return document.body.dataset[arguments[0]] || ''", key)


def status(driver):
    return driver.find_element(By.ID, "estado").text


def open_document(driver, value):
    Select(driver.find_element(By.ID, "documento")).select_by_value(value)
    driver.find_element(By.ID, "abrir").click()
    wait_for("el documento " + value, lambda: idle(driver) and
             status(driver).startswith("Documento " + value.split("|")[1] + " abierto"))


def read(driver):
    n = readings(driver)
    driver.find_element(By.ID, "leer").click()
    return read_and_wait(driver, n)


def check_values(what, got, want):
    wrong = {k: (got.get(k), v) for k, v in want.items() if got.get(k) != v}
    if wrong:
        fail("%s: %r" % (what, wrong))


def shot(driver, name, show=None):
    """A screenshot for the guide, with the element `show` (an id) in sight."""
    if show:
        driver.execute_script("document.getElementById(arguments[0]).scrollIntoView()", show)
    driver.save_screenshot(os.path.join(RUN, name))


def main():
    env = setup(RUN, BUILD)
    os.makedirs(os.path.join(RUN, "chromium"))
    entrada = os.path.join(RUN, "entrada")
    os.makedirs(entrada)
    for inv in INVOICES[:2]:
        render(entrada, inv)
    proc, url, token = start_workbench(RUN, env, "--muestras", entrada)
    driver = None
    try:
        driver = browser(env, RUN)
        driver.get(url + "?testigo=" + token)
        wait_for("la lista de documentos", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#documento option[value='2|SIE-0001.idx']"))
        start = time.monotonic()

        # The proposal: every index but the supplier's name (the database's) from the page.
        open_document(driver, "2|SIE-0001.idx")
        first = read(driver)
        print("Propuesta leída:", first)
        want = expected(INVOICES[0])
        check_values("la plantilla propuesta", first, dict(want, EMI_RSOCIAL=""))
        if driver.find_element(By.ID, "subdoc").get_attribute("value") != "B18765438_1" or \
                driver.find_element(By.ID, "val_id1").get_attribute("value") != "B18765438":
            fail("SUBDOC o VAL_ID1 propuestos")
        reasons = driver.find_element(By.CSS_SELECTOR, "tr[data-indice='PORIVA1'] .propuesta").text
        if "FORMATO 99999" not in reasons:
            fail("la propuesta no dice por qué FORMATO: " + reasons)
        shot(driver, "plantilla-propuesta.png")

        # The one correction: the invoices are Spanish.
        idioma = driver.find_element(By.ID, "idioma")
        idioma.clear()
        idioma.send_keys("ES", Keys.TAB)
        read(driver)
        driver.find_element(By.ID, "guardar").click()
        wait_for("el guardado", lambda: data(driver, "guardado") and idle(driver))
        template = os.path.join(RUN, "app", "IND", "FACTURAS", "B18765438_1.INI")
        if b"\r\nIDIOMA=ES\r\n" not in open(template, "rb").read() or \
                b"\r\nSUBDOC=B18765438_1\r\n" not in open(os.path.join(entrada, "SIE-0001.idx"), "rb").read():
            fail("la plantilla guardada o su documento: " + status(driver))

        # The supplier the central database lacks, added from its form.
        warning = driver.find_element(By.ID, "aviso_proveedor")
        if not warning.is_displayed() or ".YA2" not in warning.text:
            fail("no se avisa del proveedor que falta: " + warning.text)
        warning.find_element(By.ID, "abrir_proveedor").click()
        wait_for("el formulario del proveedor", lambda: driver.find_element(By.ID, "proveedor").is_displayed() and idle(driver))
        driver.find_element(By.ID, "p_nombre").send_keys(SUPPLIER)
        Select(driver.find_element(By.ID, "p_iva1")).select_by_value("G21")
        shot(driver, "proveedor-nuevo.png", "proveedor")
        n = readings(driver)
        driver.find_element(By.ID, "p_guardar").click()
        named = read_and_wait(driver, n)
        check_values("con el proveedor añadido", named, want)
        if warning.is_displayed():
            fail("sigue el aviso del proveedor: " + warning.text)

        # Its test set: a samples folder made from the page, two samples stored.
        driver.find_element(By.ID, "carpeta_nueva").send_keys("proveedor-sierra")
        driver.find_element(By.ID, "crear_carpeta").click()
        wait_for("la carpeta de muestras", lambda: idle(driver) and Select(driver.find_element(
            By.ID, "carpeta_muestras")).first_selected_option.text.endswith("proveedor-sierra/"))
        driver.find_element(By.ID, "guardar_muestra").click()
        wait_for("la primera muestra", lambda: data(driver, "muestras") == "1" and idle(driver))
        open_document(driver, "2|SIE-0002.idx")
        second = read(driver)
        check_values("la segunda factura con la plantilla del proveedor", second, expected(INVOICES[1]))
        driver.find_element(By.ID, "guardar_muestra").click()
        wait_for("la segunda muestra", lambda: data(driver, "muestras") == "2" and idle(driver))

        driver.find_element(By.ID, "comprobar").click()
        wait_for("la comprobación", lambda: driver.find_element(By.ID, "totales").get_attribute("data-bien") and idle(driver))
        totals = driver.find_element(By.ID, "totales")
        elapsed = time.monotonic() - start
        print("Comprobar:", totals.text)
        if totals.get_attribute("data-mal") != "0" or totals.get_attribute("data-bien") != "16":
            fail("la comprobación de las dos muestras: " + totals.text)
        shot(driver, "comprobar-muestras.png", "muestras")
        print("Camino de un proveedor nuevo en el navegador: %.0f s" % elapsed)

        # An area nudged with Shift+↓ (5 mm) leaves the template unsaved:
        # opening another document asks first; Ctrl+Z puts it back.
        open_document(driver, "2|SIE-0001.idx")
        box = driver.find_element(By.CSS_SELECTOR, ".area[data-area='TOTAL']")
        ActionChains(driver).click(box).perform()
        my = driver.find_element(By.ID, "a_my").get_attribute("value")
        ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_DOWN).key_up(Keys.SHIFT).perform()
        moved = driver.find_element(By.ID, "a_my").get_attribute("value")
        if abs(float(moved.replace(",", ".")) - float(my.replace(",", ".")) - 5) > 0.01 or data(driver, "sinGuardar") != "1":
            fail("el empujón con la flecha: MY %s → %s" % (my, moved))
        wait_for("la lectura tras el empujón", lambda: idle(driver))
        Select(driver.find_element(By.ID, "documento")).select_by_value("2|SIE-0002.idx")
        driver.find_element(By.ID, "abrir").click()
        alert = wait_for("la pregunta de los cambios sin guardar", lambda: alert_of(driver), 30)
        if "sin guardar" not in alert.text:
            fail("la pregunta: " + alert.text)
        alert.dismiss()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait_for("deshacer", lambda: driver.find_element(By.ID, "a_my").get_attribute("value") == my and
                 data(driver, "sinGuardar") == "0")

        # Ctrl + wheel zooms in about the point under the cursor: the total's
        # area stays under it (at 60 %, where the page is wider than its pane).
        Select(driver.find_element(By.ID, "zoom")).select_by_value("0.6")
        driver.execute_script("document.querySelector(\".area[data-area='TOTAL']\")"
                              ".scrollIntoView({block: 'center', inline: 'center'})")
        centre = "const b = document.querySelector(\".area[data-area='TOTAL']\").getBoundingClientRect();" \
                 "return [b.left + b.width / 2, b.top + b.height / 2];"
        x, y = driver.execute_script(centre)
        zoom = float(driver.find_element(By.ID, "zoom").get_attribute("value"))
        driver.execute_script(
            "document.getElementById('paginas').dispatchEvent(new WheelEvent('wheel', {deltaY: -100, "
            "ctrlKey: true, clientX: arguments[0], clientY: arguments[1], bubbles: true, cancelable: true}))", x, y)
        x2, y2 = driver.execute_script(centre)
        zoomed = float(driver.find_element(By.ID, "zoom").get_attribute("value"))
        if not zoomed > zoom * 1.1 or abs(x2 - x) > 3 or abs(y2 - y) > 3:
            fail("zoom con la rueda: %s → %s, el área de (%d, %d) a (%d, %d)" % (zoom, zoomed, x, y, x2, y2))
    finally:
        if driver:
            driver.quit()
        proc.terminate()
        proc.wait(30)

    # The server indexes the third invoice with the saved template.
    render(os.path.join(RUN, "cola"), INVOICES[2], "B18765438_1")
    indexed = server_indexes_document(RUN, env, "SIE-0003")
    print("Indexado por el servidor:", indexed)
    check_values("el servidor", indexed, dict(expected(INVOICES[2]), _estado=".YA3"))
    print("proveedor nuevo en el banco de plantillas: bien")


if __name__ == "__main__":
    main()
