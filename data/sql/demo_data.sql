-- Sample rows for a demonstration installation (WEB 'DEMO', EMPRESA '01'):
-- one supplier with 21 % VAT and 15 % withholding whose plan row 1 has level
-- "A", the index list of the document type FAC, and nothing else. Runs after
-- schema.sql in psql and in sqlite3 alike.
--   ENTORNO.INI: WEB DEMO / EMPRESA 01 / PLAFAC 1 / XW_LISIND 1

INSERT INTO M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS)
VALUES ('DEMO', '01', 'B00000000', 'SUMINISTROS DEMO S.L.', 'G21', '@NO', '@NO', 'R15', 'S', 'N');

INSERT INTO M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) VALUES
  ('DEMO', '01', 'SUMINISTROS DEMO S.L.', 0, 'B'),
  ('DEMO', '01', 'SUMINISTROS DEMO S.L.', 1, 'A');

INSERT INTO M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) VALUES
  ('DEMO', '01', 'G21', 21),
  ('DEMO', '01', 'G10', 10),
  ('DEMO', '01', 'G4', 4),
  ('DEMO', '01', 'R15', 15);

INSERT INTO XW_LISIND (WEB, EMPRESA, IDOCU, ORDEN, INDICE, DESCRIPCION, TIPO, LONGITUD) VALUES
  ('DEMO', '01', 'FAC', 1, 'EMI_NIF', 'NIF emisor', 'X', '15'),
  ('DEMO', '01', 'FAC', 2, 'EMI_RSOCIAL', 'Razon social', 'X', '60'),
  ('DEMO', '01', 'FAC', 3, 'FECHA', 'Fecha factura', 'F', '10'),
  ('DEMO', '01', 'FAC', 4, 'NUMFAC', 'Numero factura', 'X', '20'),
  ('DEMO', '01', 'FAC', 5, 'BASIMP1', 'Base imponible', 'N', '12'),
  ('DEMO', '01', 'FAC', 6, 'TOTAL', 'Total factura', 'N', '12');
