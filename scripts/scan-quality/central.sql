-- The scan-quality corpus's suppliers beyond the demo's three (after
-- scripts/demo/central.sql). Their identifiers pass the Spanish check
-- character.
INSERT INTO M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS) VALUES
  ('DEMO', '01', 'B18345678', 'FERRETERIA SIERRA NEVADA S.L.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'A28456788', 'DELTA LOGISTICA S.A.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'B17654328', 'IMPREMTA DEL GARRAF S.L.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', '24356781B', 'JOSE RUIZ MORENO', 'G21', '@NO', '@NO', '@NO', 'N', 'N');
INSERT INTO M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) VALUES
  ('DEMO', '01', 'FERRETERIA SIERRA NEVADA S.L.', 1, 'A'),
  ('DEMO', '01', 'DELTA LOGISTICA S.A.', 1, 'B'),
  ('DEMO', '01', 'IMPREMTA DEL GARRAF S.L.', 1, 'A'),
  ('DEMO', '01', 'JOSE RUIZ MORENO', 1, 'B');
-- The suppliers of the documents whose values move (variable-length
-- invoices, receipts).
INSERT INTO M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS) VALUES
  ('DEMO', '01', 'B46123451', 'COMERCIAL MERCADO CENTRAL S.L.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'A08111221', 'DISTRIBUCIONES ALAMEDA S.A.', 'G10', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'B28700011', 'KIOSCO LA PLAZA S.L.', 'G21', '@NO', '@NO', '@NO', 'N', 'N'),
  ('DEMO', '01', 'B41000027', 'HORNO REAL S.L.', 'G10', '@NO', '@NO', '@NO', 'N', 'N');
INSERT INTO M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) VALUES
  ('DEMO', '01', 'COMERCIAL MERCADO CENTRAL S.L.', 1, 'A'),
  ('DEMO', '01', 'DISTRIBUCIONES ALAMEDA S.A.', 1, 'B'),
  ('DEMO', '01', 'KIOSCO LA PLAZA S.L.', 1, 'A'),
  ('DEMO', '01', 'HORNO REAL S.L.', 1, 'B');
