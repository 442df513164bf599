-- Tables and columns the program reads and writes in the business database,
-- SQL Server dialect. The types are ones SQL Server and SQLite both accept,
-- so the same script builds the test and demonstration databases (with
-- sqlite-catalogue.sql on SQLite). Long XML texts are TEXT.

CREATE TABLE dadosnotanfe (
  numord INT NOT NULL PRIMARY KEY,
  tpnf INT,
  femail INT,
  nnf INT,
  serie INT,
  vnf NUMERIC(15,2),
  demi DATETIME,
  justificativainutilizacao VARCHAR(255),
  EMITIRGNRE INT,
  INFCPL_XML TEXT
);

CREATE TABLE complementonfsaida (
  numord INT NOT NULL PRIMARY KEY,
  chavedeacessonfe VARCHAR(44),
  situacaonfe CHAR(1),
  numeroprotocolo BIGINT,
  dhprotocolo DATETIME,
  recibonfe BIGINT,
  lotenfe VARCHAR(20),
  numeroprotocolocancelamento BIGINT,
  dhcancelamento DATETIME,
  numeroprotocoloinutilizacao BIGINT,
  dhinutilizacao DATETIME,
  recibodpec VARCHAR(20),
  dhrecibodpec DATETIME
);

CREATE TABLE complementonfentra (
  numord INT NOT NULL PRIMARY KEY,
  chavedeacessonfe VARCHAR(44),
  situacaonfe CHAR(1),
  numeroprotocolo BIGINT,
  dhprotocolo DATETIME,
  recibonfe BIGINT,
  lotenfe VARCHAR(20),
  numeroprotocolocancelamento BIGINT,
  dhcancelamento DATETIME,
  numeroprotocoloinutilizacao BIGINT,
  dhinutilizacao DATETIME,
  recibodpec VARCHAR(20),
  dhrecibodpec DATETIME
);

CREATE TABLE nfsaidacad (
  numord INT NOT NULL PRIMARY KEY,
  filial VARCHAR(10),
  numnota INT,
  modelonf VARCHAR(2),
  codclie INT,
  numped INT,
  tpo VARCHAR(20)
);

CREATE TABLE nfentracad (
  numord INT NOT NULL PRIMARY KEY,
  filial VARCHAR(10),
  numnota INT,
  modelonf VARCHAR(2),
  codfor INT,
  tpo VARCHAR(20)
);

CREATE TABLE pessoa (
  oid INT NOT NULL PRIMARY KEY,
  identificador VARCHAR(20),
  nome VARCHAR(60)
);

CREATE TABLE comunicacao (
  oid INT NOT NULL PRIMARY KEY,
  ritem INT,
  rtipo INT,
  valor VARCHAR(120)
);

CREATE TABLE pediclicomplemento (
  numped INT NOT NULL PRIMARY KEY,
  email VARCHAR(120)
);

CREATE TABLE dadostransportenfe (
  numord INT NOT NULL PRIMARY KEY,
  cnpj VARCHAR(14),
  cpf VARCHAR(11)
);

CREATE TABLE filial_r (
  oid INT NOT NULL PRIMARY KEY,
  codigo VARCHAR(10)
);

CREATE TABLE STATUSFILANFE (
  FILIAL VARCHAR(10) NOT NULL
);

CREATE TABLE tpo_r (
  oid INT NOT NULL PRIMARY KEY,
  HIERARQUIANUMERO VARCHAR(20)
);

CREATE TABLE TPOINTERFERENCIA (
  rtpo INT NOT NULL,
  RTPOINTEGRACAO INT NOT NULL,
  valor VARCHAR(10)
);

CREATE TABLE MONITORA_APLICATIVO (
  NOME_APLICATIVO VARCHAR(60) NOT NULL,
  CONTROLE INT
);

CREATE TABLE SESSAOAPLICATIVO (
  OID INT NOT NULL PRIMARY KEY,
  INICIO DATETIME,
  TERMINO DATETIME
);

CREATE TABLE historiconfe (
  dataprocessamento DATETIME,
  numord VARCHAR(20),
  historico VARCHAR(255),
  usuario VARCHAR(30)
);

CREATE TABLE inconsistencianfe (
  numord VARCHAR(20),
  codmensagem VARCHAR(10),
  descricao VARCHAR(500),
  dataprocessamento DATETIME
);

CREATE TABLE filanfe (
  filial VARCHAR(10),
  numord INT NOT NULL,
  tipoNfe CHAR(1),
  tempomedioestimado NUMERIC(12,3)
);

CREATE TABLE filaretornonfe (
  numord INT NOT NULL,
  tipoes CHAR(1) NOT NULL,
  situacaonfe CHAR(1)
);

CREATE TABLE NOTA_ELETRONICA_XML (
  DATA DATETIME,
  NUMORD VARCHAR(20),
  TIPO_OPERACAO INT,
  TIPOXML INT,
  CHAVE_SEF VARCHAR(44),
  NOME_ARQUIVO VARCHAR(255),
  ARQ_XML TEXT
);

CREATE TABLE DADOSITEMNFE (
  NUMORD INT NOT NULL,
  NITEM INT NOT NULL,
  XNEMP VARCHAR(60),
  VICMSEFET NUMERIC(15,2),
  PDEVOL NUMERIC(5,2)
);

CREATE TABLE DADOSAUTORIZACAOXML (
  NUMORD INT NOT NULL,
  CNPJCPF VARCHAR(14)
);

CREATE TABLE DADOSOBSERVACAO (
  NUMORD INT NOT NULL,
  XCAMPO VARCHAR(20),
  XTEXTO VARCHAR(60)
);

CREATE TABLE CARTACORRECAO (
  OID INT NOT NULL PRIMARY KEY,
  TWNUMORDNFS INT,
  CHAVENFE VARCHAR(44),
  NOME VARCHAR(20),
  CODIGO VARCHAR(20),
  PROTOCOLO VARCHAR(20),
  DATAPROTOCOLO DATETIME,
  CORRECAO VARCHAR(1000),
  EMAIL INT,
  RSITUACAO INT
);

CREATE VIEW CARTACORRECAO_R AS SELECT * FROM CARTACORRECAO;
