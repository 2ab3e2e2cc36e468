-- The demo's central database: three suppliers with their VAT codes and the
-- level of their plan row 1 (Levante "A": answered .YA3; the others .YA2).
INSERT INTO M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS) VALUES
  ('DEMO', '01', 'A46123456', 'SUMINISTROS LEVANTE S.A.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'B08765432', 'PAPERERIA MONTSENY S.L.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'B50111222', 'TRANSPORTES EBRO S.L.', 'G10', '@NO', '@NO', '@NO', 'N', 'N');
INSERT INTO M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) VALUES
  ('DEMO', '01', 'SUMINISTROS LEVANTE S.A.', 1, 'A'),
  ('DEMO', '01', 'PAPERERIA MONTSENY S.L.', 1, 'B'),
  ('DEMO', '01', 'TRANSPORTES EBRO S.L.', 1, 'C');
INSERT INTO M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) VALUES
  ('DEMO', '01', 'G21', 21),
  ('DEMO', '01', 'G10', 10);
