-- Tables and columns the program reads and writes in the business database,
-- Oracle dialect: the same tables and columns as schema-sqlserver.sql.

CREATE TABLE dadosnotanfe (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  tpnf NUMBER(10),
  femail NUMBER(10),
  nnf NUMBER(10),
  serie NUMBER(10),
  vnf NUMBER(15,2),
  demi DATE,
  justificativainutilizacao VARCHAR2(255),
  EMITIRGNRE NUMBER(10),
  INFCPL_XML CLOB
);

CREATE TABLE complementonfsaida (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  chavedeacessonfe VARCHAR2(44),
  situacaonfe CHAR(1),
  numeroprotocolo NUMBER(20),
  dhprotocolo DATE,
  recibonfe NUMBER(20),
  lotenfe VARCHAR2(20),
  numeroprotocolocancelamento NUMBER(20),
  dhcancelamento DATE,
  numeroprotocoloinutilizacao NUMBER(20),
  dhinutilizacao DATE,
  recibodpec VARCHAR2(20),
  dhrecibodpec DATE
);

CREATE TABLE complementonfentra (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  chavedeacessonfe VARCHAR2(44),
  situacaonfe CHAR(1),
  numeroprotocolo NUMBER(20),
  dhprotocolo DATE,
  recibonfe NUMBER(20),
  lotenfe VARCHAR2(20),
  numeroprotocolocancelamento NUMBER(20),
  dhcancelamento DATE,
  numeroprotocoloinutilizacao NUMBER(20),
  dhinutilizacao DATE,
  recibodpec VARCHAR2(20),
  dhrecibodpec DATE
);

CREATE TABLE nfsaidacad (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  filial VARCHAR2(10),
  numnota NUMBER(10),
  modelonf VARCHAR2(2),
  codclie NUMBER(10),
  numped NUMBER(10),
  tpo VARCHAR2(20)
);

CREATE TABLE nfentracad (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  filial VARCHAR2(10),
  numnota NUMBER(10),
  modelonf VARCHAR2(2),
  codfor NUMBER(10),
  tpo VARCHAR2(20)
);

CREATE TABLE pessoa (
  oid NUMBER(10) NOT NULL PRIMARY KEY,
  identificador VARCHAR2(20),
  nome VARCHAR2(60)
);

CREATE TABLE comunicacao (
  oid NUMBER(10) NOT NULL PRIMARY KEY,
  ritem NUMBER(10),
  rtipo NUMBER(10),
  valor VARCHAR2(120)
);

CREATE TABLE pediclicomplemento (
  numped NUMBER(10) NOT NULL PRIMARY KEY,
  email VARCHAR2(120)
);

CREATE TABLE dadostransportenfe (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  cnpj VARCHAR2(14),
  cpf VARCHAR2(11)
);

CREATE TABLE filial_r (
  oid NUMBER(10) NOT NULL PRIMARY KEY,
  codigo VARCHAR2(10)
);

CREATE TABLE STATUSFILANFE (
  FILIAL VARCHAR2(10) NOT NULL
);

CREATE TABLE tpo_r (
  oid NUMBER(10) NOT NULL PRIMARY KEY,
  HIERARQUIANUMERO VARCHAR2(20)
);

CREATE TABLE TPOINTERFERENCIA (
  rtpo NUMBER(10) NOT NULL,
  RTPOINTEGRACAO NUMBER(10) NOT NULL,
  valor VARCHAR2(10)
);

CREATE TABLE MONITORA_APLICATIVO (
  NOME_APLICATIVO VARCHAR2(60) NOT NULL,
  CONTROLE NUMBER(10)
);

CREATE TABLE SESSAOAPLICATIVO (
  OID NUMBER(10) NOT NULL PRIMARY KEY,
  INICIO DATE,
  TERMINO DATE
);

CREATE TABLE historiconfe (
  dataprocessamento DATE,
  numord VARCHAR2(20),
  historico VARCHAR2(255),
  usuario VARCHAR2(30)
);

CREATE TABLE inconsistencianfe (
  numord VARCHAR2(20),
  codmensagem VARCHAR2(10),
  descricao VARCHAR2(500),
  dataprocessamento DATE
);

CREATE TABLE filanfe (
  filial VARCHAR2(10),
  numord NUMBER(10) NOT NULL,
  tipoNfe CHAR(1),
  tempomedioestimado NUMBER(12,3)
);

CREATE TABLE filaretornonfe (
  numord NUMBER(10) NOT NULL,
  tipoes CHAR(1) NOT NULL,
  situacaonfe CHAR(1)
);

CREATE TABLE NOTA_ELETRONICA_XML (
  DATA DATE,
  NUMORD VARCHAR2(20),
  TIPO_OPERACAO NUMBER(10),
  TIPOXML NUMBER(10),
  CHAVE_SEF VARCHAR2(44),
  NOME_ARQUIVO VARCHAR2(255),
  ARQ_XML CLOB
);

CREATE TABLE DADOSITEMNFE (
  NUMORD NUMBER(10) NOT NULL,
  NITEM NUMBER(10) NOT NULL,
  XNEMP VARCHAR2(60),
  VICMSEFET NUMBER(15,2),
  PDEVOL NUMBER(5,2)
);

CREATE TABLE DADOSAUTORIZACAOXML (
  NUMORD NUMBER(10) NOT NULL,
  CNPJCPF VARCHAR2(14)
);

CREATE TABLE DADOSOBSERVACAO (
  NUMORD NUMBER(10) NOT NULL,
  XCAMPO VARCHAR2(20),
  XTEXTO VARCHAR2(60)
);

CREATE TABLE CARTACORRECAO (
  OID NUMBER(10) NOT NULL PRIMARY KEY,
  TWNUMORDNFS NUMBER(10),
  CHAVENFE VARCHAR2(44),
  NOME VARCHAR2(20),
  CODIGO VARCHAR2(20),
  PROTOCOLO VARCHAR2(20),
  DATAPROTOCOLO DATE,
  CORRECAO VARCHAR2(1000),
  EMAIL NUMBER(10),
  RSITUACAO NUMBER(10)
);

CREATE VIEW CARTACORRECAO_R AS SELECT * FROM CARTACORRECAO;

CREATE OR REPLACE FUNCTION FVALIDAREGIMEESPECIAL(pNumOrd IN NUMBER) RETURN NUMBER IS
BEGIN
  RETURN 0;
END;
/
