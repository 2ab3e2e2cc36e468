-- Tables of the central database read by the QORScan server. The same script
-- runs in psql (PostgreSQL) and in sqlite3 (embedded database):
--   psql -v ON_ERROR_STOP=1 -f schema.sql      sqlite3 central.db < schema.sql
-- Text columns hold the texts as the clients know them (Spanish and Catalan);
-- WEB and EMPRESA name the installation and the company of every row.

-- Suppliers, keyed by their tax identifier, with their VAT codes (up to three,
-- "@NO" = none), withholding code, and whether they charge exempt expenses
-- and outlays ("S").
CREATE TABLE IF NOT EXISTS M_PROVEEDORES (
  WEB       VARCHAR(20)  NOT NULL,
  EMPRESA   VARCHAR(20)  NOT NULL,
  CIF       VARCHAR(30)  NOT NULL,
  NOMBRE    VARCHAR(120) NOT NULL,
  IVA1      VARCHAR(10),
  IVA2      VARCHAR(10),
  IVA3      VARCHAR(10),
  IRPF      VARCHAR(10),
  GASTOS    VARCHAR(10),
  SUPLIDOS  VARCHAR(10),
  PRIMARY KEY (WEB, EMPRESA, CIF)
);

-- The plan of a supplier (by its name): numbered rows, each with a level.
CREATE TABLE IF NOT EXISTS M_PROVEEDORES_PLAN (
  WEB       VARCHAR(20)  NOT NULL,
  EMPRESA   VARCHAR(20)  NOT NULL,
  NOMBRE    VARCHAR(120) NOT NULL,
  ORDEN     NUMERIC      NOT NULL,
  NIVEL     VARCHAR(10),
  PRIMARY KEY (WEB, EMPRESA, NOMBRE, ORDEN)
);

-- VAT and withholding codes with their rates in percent.
CREATE TABLE IF NOT EXISTS M_TIPOIVA (
  WEB        VARCHAR(20) NOT NULL,
  EMPRESA    VARCHAR(20) NOT NULL,
  CODIGO     VARCHAR(10) NOT NULL,
  PORCENTAJE NUMERIC,
  PRIMARY KEY (WEB, EMPRESA, CODIGO)
);

-- Index list of a document type, one row per index (TIPO "N" number,
-- "F" date, anything else text).
CREATE TABLE IF NOT EXISTS XW_LISIND (
  WEB         VARCHAR(20)  NOT NULL,
  EMPRESA     VARCHAR(20)  NOT NULL,
  IDOCU       VARCHAR(30)  NOT NULL,
  ORDEN       INTEGER      NOT NULL,
  INDICE      VARCHAR(60)  NOT NULL,
  DESCRIPCION VARCHAR(120),
  TIPO        VARCHAR(10),
  LONGITUD    VARCHAR(10),
  PRIMARY KEY (WEB, EMPRESA, IDOCU, ORDEN)
);

-- The labels (indexes) of a document type, in order ...
CREATE TABLE IF NOT EXISTS GI_DOCU_NOMETI (
  WEB       VARCHAR(20) NOT NULL,
  EMPRESA   VARCHAR(20) NOT NULL,
  IDOCU     VARCHAR(30) NOT NULL,
  ORDEN     INTEGER     NOT NULL,
  ETIQUETA  VARCHAR(60) NOT NULL,
  PRIMARY KEY (WEB, EMPRESA, IDOCU, ORDEN)
);

-- ... and the definition of each label (the first row by ORDEN is used).
CREATE TABLE IF NOT EXISTS GI_DOCU_ETI (
  WEB          VARCHAR(20)  NOT NULL,
  EMPRESA      VARCHAR(20)  NOT NULL,
  ETIQUETA     VARCHAR(60)  NOT NULL,
  ORDEN        INTEGER      NOT NULL,
  DESCRIPCION5 VARCHAR(120),
  TIPOCAMPO    VARCHAR(10),
  DECIMALES    VARCHAR(10),
  LONGITUD     VARCHAR(10),
  PRIMARY KEY (WEB, EMPRESA, ETIQUETA, ORDEN)
);

-- Template files that the server fetches when a supplier's template is
-- missing locally. NOMBRE is the name the server asks for, compared without
-- regard to case: "<SUBDOC>.INI", or "\plantillas\<SUBDOC>.INI". CONTENIDO
-- holds the file's bytes unchanged (Windows-1252 profile text).
CREATE TABLE IF NOT EXISTS QS_PLANTILLAS (
  NOMBRE     VARCHAR(260) NOT NULL PRIMARY KEY,
  CONTENIDO  BYTEA
);
