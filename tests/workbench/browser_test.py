#!/usr/bin/env python3
"""The template workbench in a real headless Chromium driven by Selenium.

On a demo installation with the demo's invoices as sample documents: opened
only through the address with its token, opens an invoice, reads it, moves the totals area so that the total falls out of it
and sees the value go, moves it back and sees it return, saves the template,
and has the server index the document with the saved template: the index
file gets the values that the page showed. «Comprobar» gives the same totals
as `qorscan-probe --comprobar`. Opening another document with a new area
unsaved is asked first; a document of two pages has its pages' strip. Takes
the screenshot of the workbench for the
documentation (build/tests/workbench-browser/banco-de-plantillas.png).

    browser_test.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from workbench_fixture import (alert_of, browser, fail, idle, read_and_wait, readings, server_indexes_document,
                               setup, start_workbench, wait_for)

BUILD = os.path.abspath(sys.argv[1])
RUN = os.path.join(BUILD, "tests", "workbench-browser")
TEMPLATE = os.path.join(RUN, "app", "IND", "FACTURAS", "A46123456_1.INI")


def drag(driver, box, dy):
    ActionChains(driver).click_and_hold(box).move_by_offset(0, dy // 2).move_by_offset(0, dy - dy // 2) \
        .release().perform()


def server_indexes(env):
    """The server, on the saved template, indexes FAC-0001 (from .YAu)."""
    cola = os.path.join(RUN, "cola")
    for name in ("FAC-0001.idx", "FAC-0001_1.jpg"):
        shutil.copy(os.path.join(RUN, "muestras", name), cola)
    return server_indexes_document(RUN, env, "FAC-0001")


def main():
    env = setup(RUN, BUILD)
    os.makedirs(os.path.join(RUN, "chromium"))
    original = open(TEMPLATE, "rb").read()
    proc, url, token = start_workbench(RUN, env)
    driver = None
    try:
        driver = browser(env, RUN)
        # Without the token of its start line the workbench shows nothing.
        driver.get(url)
        if "Falta el testigo" not in driver.find_element(By.TAG_NAME, "body").text:
            fail("sin testigo se abre el banco: " + driver.page_source[:300])
        # Its address sets a cookie that the page's scripts cannot read and
        # leaves the token out of the address bar.
        driver.get(url + "?testigo=" + token)
        cookies = driver.get_cookies()
        if driver.current_url != url or len(cookies) != 1 or cookies[0]["value"] != token or \
                not cookies[0]["httpOnly"] or cookies[0].get("sameSite") != "Strict" or \
                driver.execute_script("return document.cookie") != "":
            fail("la dirección con el testigo: %s %r" % (driver.current_url, cookies))
        wait_for("la lista de documentos", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#documento option[value='1|FAC-0001.idx']"))
        Select(driver.find_element(By.ID, "documento")).select_by_value("1|FAC-0001.idx")
        driver.find_element(By.ID, "abrir").click()
        wait_for("las áreas", lambda: len(driver.find_elements(By.CSS_SELECTOR, ".area")) == 3)

        driver.find_element(By.ID, "leer").click()
        first = read_and_wait(driver, 0)
        print("Leído:", first)
        if first.get("TOTAL") != "1493.82":
            fail("TOTAL leído %r" % first.get("TOTAL"))

        # The totals area moved 60 mm up: the total is no longer in it.
        box = driver.find_element(By.CSS_SELECTOR, ".area[data-area='TOTALES']")
        px_per_mm = 300 / 25.4 * float(driver.find_element(By.ID, "zoom").get_attribute("value"))
        dy = round(60 * px_per_mm)
        n = readings(driver)
        drag(driver, box, -dy)
        moved = read_and_wait(driver, n)
        my = float(driver.find_element(By.ID, "a_my").get_attribute("value").replace(",", "."))
        print("Movida a MY=%s:" % my, moved)
        if abs(my - 152) > 1:
            fail("el área no se movió: MY=%s" % my)
        if moved.get("TOTAL") == "1493.82":
            fail("el total sigue en el área movida")

        # Back, half a millimetre lower than it was: the total returns.
        n = readings(driver)
        drag(driver, driver.find_element(By.CSS_SELECTOR, ".area[data-area='TOTALES']"),
             dy + round(0.5 * px_per_mm))
        back = read_and_wait(driver, n)
        my = float(driver.find_element(By.ID, "a_my").get_attribute("value").replace(",", "."))
        print("De vuelta en MY=%s:" % my, back)
        if back != first:
            fail("de vuelta no se leen los mismos valores: %r" % back)
        driver.save_screenshot(os.path.join(RUN, "banco-de-plantillas.png"))

        driver.find_element(By.ID, "guardar").click()
        wait_for("el guardado", lambda: driver.execute_script(
            "return document.body.dataset.guardado || ''") and idle(driver))
        saved = open(TEMPLATE, "rb").read()
        if open(TEMPLATE + ".bak", "rb").read() != original:
            fail("la copia de seguridad no es la versión anterior")
        changed = [(a, b) for a, b in zip(original.split(b"\r\n"), saved.split(b"\r\n")) if a != b]
        expected_my = ("MY=%.1f" % my).replace(".", ",").replace(",0", "").encode()
        if len(original.split(b"\r\n")) != len(saved.split(b"\r\n")) or changed != [(b"MY=212", expected_my)]:
            fail("la plantilla guardada cambia más que la medida movida: %r" % changed)

        driver.find_element(By.ID, "comprobar").click()
        wait_for("la comprobación", lambda: driver.find_element(By.ID, "totales").get_attribute("data-bien"))
        page_totals = driver.find_element(By.ID, "totales").text
        print("Comprobar en la página:", page_totals)
        probe = subprocess.run(["./qorscan-probe", "--comprobar", os.path.join(RUN, "muestras")],
                               cwd=os.path.join(RUN, "app"), env=env, capture_output=True, text=True)
        probe_totals = probe.stdout.strip().splitlines()[-1]
        print("qorscan-probe --comprobar:", probe_totals)
        if page_totals != probe_totals or "en 5 documentos" not in page_totals:
            fail("los totales no coinciden")

        # A new area drawn with the mouse on the page.
        driver.find_element(By.ID, "nueva").click()
        page = driver.find_element(By.CSS_SELECTOR, ".pagina[data-pagina='1']")
        w, h = round(50 * px_per_mm), round(20 * px_per_mm)
        ActionChains(driver).move_to_element_with_offset(page, 0, 0).move_by_offset(-w, -h) \
            .click_and_hold().move_by_offset(w // 2, h // 2).move_by_offset(w - w // 2, h - h // 2) \
            .release().perform()
        wait_for("el área nueva", lambda: len(driver.find_elements(By.CSS_SELECTOR, ".area")) == 4)
        mw = float(driver.find_element(By.ID, "a_mw").get_attribute("value").replace(",", "."))
        if driver.find_element(By.ID, "a_nombre").get_attribute("value") != "AREA1" or abs(mw - 50) > 1:
            fail("el área nueva no tiene su nombre o su anchura: MW=%s" % mw)

        # A document of two pages: its pages' strip leads to the second one.
        # The area drawn is not saved: asked first, and let go.
        Select(driver.find_element(By.ID, "documento")).select_by_value("1|FAC-0003.idx")
        driver.find_element(By.ID, "abrir").click()
        wait_for("la pregunta de los cambios sin guardar", lambda: alert_of(driver), 30).accept()
        wait_for("las miniaturas", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#miniaturas img")) == 2
                 and idle(driver))
        driver.find_elements(By.CSS_SELECTOR, "#miniaturas img")[1].click()
        top = driver.execute_script(
            "return document.querySelector('.pagina[data-pagina=\"2\"]').getBoundingClientRect().top - "
            "document.getElementById('paginas').getBoundingClientRect().top")
        if abs(top) > 20:
            fail("la miniatura de la página 2 no lleva a ella: %s px" % top)
    finally:
        if driver:
            driver.quit()
        proc.terminate()
        proc.wait(30)

    indexed = server_indexes(env)
    print("Indexado por el servidor con la plantilla guardada:", indexed)
    for k, v in first.items():
        if v is not None and indexed.get(k) != v:
            fail("el servidor escribió %s=%r; la página mostraba %r" % (k, indexed.get(k), v))
    print("banco de plantillas en el navegador: bien")


if __name__ == "__main__":
    main()
