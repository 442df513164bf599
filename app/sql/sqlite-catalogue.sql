-- The SQL Server catalogue views the schema checks query, over SQLite's own
-- catalogue: sysobjects(id, name, xtype) with tables 'U', views 'V' and the
-- functions of this script's table 'FN'; syscolumns(id, name). Names are
-- upper-cased. Run after schema-sqlserver.sql; a database built without this
-- script fails the first schema check as a real one without the function would.

CREATE TABLE vrel_catalogo_funcoes (name VARCHAR(128) NOT NULL PRIMARY KEY);
INSERT INTO vrel_catalogo_funcoes (name) VALUES ('FVALIDAREGIMEESPECIAL');

CREATE VIEW sysobjects AS
  SELECT m.rowid AS id, upper(m.name) AS name, CASE m.type WHEN 'table' THEN 'U' ELSE 'V' END AS xtype
    FROM sqlite_master m
   WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite_%'
  UNION ALL
  SELECT -f.rowid AS id, upper(f.name) AS name, 'FN' AS xtype FROM vrel_catalogo_funcoes f;

CREATE VIEW syscolumns AS
  SELECT m.rowid AS id, upper(c.name) AS name
    FROM sqlite_master m, pragma_table_info(m.name) c
   WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite_%'
     AND m.name NOT IN ('sysobjects', 'syscolumns');
