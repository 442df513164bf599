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
  INFCPL_XML CLOB,
  tpemis NUMBER(10),
  natop VARCHAR2(60),
  mod NUMBER(10),
  dsaient DATE,
  hsaient DATE,
  iddest NUMBER(10),
  indfinal NUMBER(10),
  indpres NUMBER(10),
  xjust VARCHAR2(256),
  dhcont DATE,
  finnfe VARCHAR2(1),
  cuf NUMBER(10),
  cmunfg NUMBER(10),
  cnpj VARCHAR2(14),
  ie VARCHAR2(14),
  im VARCHAR2(15),
  cnae VARCHAR2(7),
  xnome VARCHAR2(60),
  xfan VARCHAR2(60),
  iest VARCHAR2(14),
  crt VARCHAR2(1),
  fone VARCHAR2(14),
  cep VARCHAR2(8),
  xlgr VARCHAR2(60),
  nro VARCHAR2(60),
  xcpl VARCHAR2(60),
  xbairro VARCHAR2(60),
  cmun NUMBER(10),
  xmun VARCHAR2(60),
  uf VARCHAR2(2),
  cpais NUMBER(10),
  xpais VARCHAR2(60),
  cnpjd VARCHAR2(14),
  idestrangeiro VARCHAR2(20),
  ied VARCHAR2(14),
  xnomed VARCHAR2(60),
  email VARCHAR2(60),
  indiedest NUMBER(10),
  isuf VARCHAR2(9),
  cepd VARCHAR2(8),
  xlgrd VARCHAR2(60),
  nrod VARCHAR2(60),
  xcpld VARCHAR2(60),
  xbairrod VARCHAR2(60),
  cmund NUMBER(10),
  xmund VARCHAR2(60),
  ufd VARCHAR2(2),
  cpaisd NUMBER(10),
  xpaisd VARCHAR2(60),
  foned VARCHAR2(20),
  ufembarq VARCHAR2(2),
  xlocembarq VARCHAR2(60),
  vbc NUMBER(15,2),
  vicms NUMBER(15,2),
  vFCPUFDest NUMBER(15,2),
  vICMSUFDest NUMBER(15,2),
  vICMSUFRemet NUMBER(15,2),
  vbcst NUMBER(15,2),
  vst NUMBER(15,2),
  vprod NUMBER(15,2),
  vfrete NUMBER(15,2),
  vseg NUMBER(15,2),
  vdesc NUMBER(15,2),
  vii NUMBER(15,2),
  vipi NUMBER(15,2),
  vpis NUMBER(15,2),
  vcofins NUMBER(15,2),
  voutro NUMBER(15,2),
  vicmsdeson NUMBER(15,2),
  vfcp NUMBER(15,2),
  vfcpst NUMBER(15,2),
  vfcpstret NUMBER(15,2),
  vipidevol NUMBER(15,2),
  infcpl CLOB,
  infadfisco VARCHAR2(2000)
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
  numord NUMBER(10) NOT NULL,
  cnpj VARCHAR2(14),
  cpf VARCHAR2(11),
  modFrete VARCHAR2(1),
  xnome VARCHAR2(60),
  ie VARCHAR2(14),
  xender VARCHAR2(60),
  xmun VARCHAR2(60),
  uf VARCHAR2(2),
  qVol NUMBER(10),
  esp VARCHAR2(60),
  marca VARCHAR2(60),
  nVol VARCHAR2(60),
  pesol NUMBER(15,3),
  pesob NUMBER(15,3),
  nlacre VARCHAR2(60)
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

-- The e-mail program's claims: the installation (host name and settings
-- file) sending an invoice; a counter its holder moves at every renewal
-- (another installation takes the claim over only after seeing it
-- unchanged for 10 minutes of its own clock, so the machines' clocks need
-- not agree); the addresses already delivered, separated by ';' (whoever
-- finishes the invoice sends only the others); and until when (seconds
-- since 1970, UTC) the claim holds for the program's earlier version.
-- Without this table two installations on one database are not kept from
-- sending the same invoice both. A table made for the earlier version
-- gets the two columns with:
--   ALTER TABLE TRAVAEMAILNFE ADD contador NUMBER(19) DEFAULT 0 NOT NULL;
--   ALTER TABLE TRAVAEMAILNFE ADD entregues VARCHAR2(4000);
--   (and the same for TRAVAEMAILENVIO)
CREATE TABLE TRAVAEMAILNFE (
  numord NUMBER(10) NOT NULL PRIMARY KEY,
  instalacao VARCHAR2(255) NOT NULL,
  validade NUMBER(19) NOT NULL,
  contador NUMBER(19) DEFAULT 0 NOT NULL,
  entregues VARCHAR2(4000)
);

-- The same for correction letters ('CARTA <OID>') and the daily
-- stuck-invoice alert ('ALERTA yyyy-mm-dd'), by a text key: a letter
-- belongs to an invoice whose numord the invoice's claim already uses.
CREATE TABLE TRAVAEMAILENVIO (
  chave VARCHAR2(40) NOT NULL PRIMARY KEY,
  instalacao VARCHAR2(255) NOT NULL,
  validade NUMBER(19) NOT NULL,
  contador NUMBER(19) DEFAULT 0 NOT NULL,
  entregues VARCHAR2(4000)
);

-- The e-mail program's requests to send an item: one row per open
-- request, by the item ('NOTA <numord>', 'CARTA <OID>'), with its
-- identifier (a random number, never a count); the booking that ends a
-- request removes its row in the same transaction.
CREATE TABLE PEDIDOENVIOEMAIL (
  chave VARCHAR2(40) NOT NULL PRIMARY KEY,
  pedido NUMBER(19) NOT NULL
);

-- The command processor's record of every access key whose batch left
-- the program, per order (numord and direction letter tipoes): the
-- authority the batch went to ('SP', 'SVC-AN', 'SVC-RS'...), its emission
-- form, batch and receipt, and what is known of the key there: situacao
-- 'E' sent with its outcome unknown, 'A' authorised (protocolo), 'D' use
-- denied, 'C' cancelled (protocolocancelamento), 'R' refused without an
-- invoice, 'N' not held by the authority; cstat and motivo of the last
-- answer. The complement row holds one key per order; an invoice number
-- may have a key at the state's authority and another in SVC contingency,
-- and this table keeps both. Without it the program works as before and
-- says so once in its log. An existing database gets it with these two
-- statements as they stand.
CREATE TABLE CHAVETRANSMITIDANFE (
  chave VARCHAR2(44) NOT NULL PRIMARY KEY,
  numord NUMBER(10) NOT NULL,
  tipoes CHAR(1) NOT NULL,
  autorizadora VARCHAR2(10) NOT NULL,
  tpemis NUMBER(10) NOT NULL,
  lote VARCHAR2(15),
  recibo VARCHAR2(15),
  situacao CHAR(1) NOT NULL,
  cstat NUMBER(10),
  motivo VARCHAR2(255),
  protocolo VARCHAR2(17),
  dhprotocolo DATE,
  protocolocancelamento VARCHAR2(17),
  dhcancelamento DATE,
  dataenvio DATE,
  dataatualizacao DATE
);
CREATE INDEX CHAVETRANSMITIDANFE_PEDIDO ON CHAVETRANSMITIDANFE (numord, tipoes);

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
  PDEVOL NUMBER(5,2),
  cprod VARCHAR2(60),
  cean VARCHAR2(14),
  ceantrib VARCHAR2(14),
  xprod VARCHAR2(120),
  NCM VARCHAR2(8),
  CEST VARCHAR2(7),
  cbenef VARCHAR2(10),
  cfop VARCHAR2(4),
  ucom VARCHAR2(6),
  qcom NUMBER(15,4),
  vuncom BINARY_DOUBLE,
  vprod NUMBER(15,2),
  utrib VARCHAR2(6),
  qtrib NUMBER(15,4),
  vuntrib BINARY_DOUBLE,
  vfrete NUMBER(15,2),
  vseg NUMBER(15,2),
  vdesc NUMBER(15,2),
  voutro NUMBER(15,2),
  indescala VARCHAR2(1),
  cnpjfab VARCHAR2(14),
  nfci VARCHAR2(36),
  xped VARCHAR2(15),
  nitemped VARCHAR2(6),
  infadprod VARCHAR2(500),
  cprodanp NUMBER(10),
  descanp VARCHAR2(95),
  ufcons VARCHAR2(2),
  pGLP NUMBER(7,4),
  pGNN NUMBER(7,4),
  pGNI NUMBER(7,4),
  vPart NUMBER(15,2),
  ndi VARCHAR2(15),
  ddi DATE,
  xlocdesemb VARCHAR2(60),
  ufdesemb VARCHAR2(2),
  ddesemb DATE,
  tpViaTransp NUMBER(10),
  vAFRMM NUMBER(15,2),
  cexportador VARCHAR2(60),
  nadicao NUMBER(10),
  nseqadic NUMBER(10),
  cfabricante VARCHAR2(60),
  vdescdi NUMBER(15,2),
  vipidevol NUMBER(15,2),
  orig VARCHAR2(1),
  CST NUMBER(10),
  CSOSN NUMBER(10),
  modbc VARCHAR2(1),
  vbc NUMBER(15,2),
  predbc NUMBER(7,4),
  picms NUMBER(7,4),
  vicms NUMBER(15,2),
  modbcst NUMBER(10),
  pmvast NUMBER(7,4),
  predbcst NUMBER(7,4),
  vbcst NUMBER(15,2),
  picmsst NUMBER(7,4),
  vicmsst NUMBER(15,2),
  vicmsdeson NUMBER(15,2),
  motdesicms VARCHAR2(2),
  vbcstret NUMBER(15,2),
  vicmsstret NUMBER(15,2),
  pst NUMBER(7,4),
  vicmssubstituto NUMBER(15,2),
  predbcefet NUMBER(7,4),
  vbcefet NUMBER(15,2),
  picmsefet NUMBER(7,4),
  vbcfcp NUMBER(15,2),
  pfcp NUMBER(7,4),
  vfcp NUMBER(15,2),
  vbcfcpst NUMBER(15,2),
  pfcpst NUMBER(7,4),
  vfcpst NUMBER(15,2),
  vbcfcpstret NUMBER(15,2),
  pfcpstret NUMBER(7,4),
  vfcpstret NUMBER(15,2),
  vbcdif NUMBER(15,2),
  picmsdif NUMBER(7,4),
  vicmsop NUMBER(15,2),
  vicmsdif NUMBER(15,2),
  pdif NUMBER(7,4),
  pcredsn NUMBER(7,4),
  vcredicmssn NUMBER(15,2),
  cstipi VARCHAR2(2),
  cenqipi VARCHAR2(3),
  vbcipi NUMBER(15,2),
  pipi NUMBER(7,4),
  vipi NUMBER(15,2),
  cstpis VARCHAR2(2),
  vbcpis NUMBER(15,2),
  ppis NUMBER(7,4),
  vpis NUMBER(15,2),
  cstcofins VARCHAR2(2),
  vbcofins NUMBER(15,2),
  pcofins NUMBER(7,4),
  vcofins NUMBER(15,2),
  vBCUFDest NUMBER(15,2),
  vbcfcpufdest NUMBER(15,2),
  pFCPUFDest NUMBER(7,4),
  pICMSUFDest NUMBER(7,4),
  pICMSInter NUMBER(7,4),
  pICMSInterPart NUMBER(7,4),
  vFCPUFDest NUMBER(15,2),
  vICMSUFDest NUMBER(15,2),
  vICMSUFRemet NUMBER(15,2),
  vbcimp NUMBER(15,2),
  vdespadu NUMBER(15,2),
  vii NUMBER(15,2),
  viof NUMBER(15,2)
);

CREATE TABLE DADOSAUTORIZACAOXML (
  NUMORD NUMBER(10) NOT NULL,
  cpf_cnpj VARCHAR2(14)
);

CREATE TABLE DADOSOBSERVACAO (
  NUMORD NUMBER(10) NOT NULL,
  xcampo VARCHAR2(20),
  xtexto VARCHAR2(60)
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

-- The builder's other sources: delivery and pickup places, referenced
-- documents, batches, payments and instalments.
CREATE TABLE dadoslocalnfe (
  numord NUMBER(10) NOT NULL,
  tipolocal CHAR(1) NOT NULL,
  cnpj VARCHAR2(14),
  xnome VARCHAR2(60),
  ie VARCHAR2(14),
  xlgr VARCHAR2(60),
  nro VARCHAR2(60),
  xcpl VARCHAR2(60),
  xbairro VARCHAR2(60),
  cmun NUMBER(10),
  xmun VARCHAR2(60),
  uf VARCHAR2(2),
  cep VARCHAR2(8),
  cpais VARCHAR2(4),
  xpais VARCHAR2(60),
  fone VARCHAR2(14),
  email VARCHAR2(60)
);

CREATE TABLE referencianfcomplementar (
  numordnfcomplementar NUMBER(10),
  numordnfsaida NUMBER(10),
  numordnfentra NUMBER(10),
  RefNfe VARCHAR2(10),
  nECF VARCHAR2(3),
  nCOO VARCHAR2(6),
  cUF VARCHAR2(2),
  AAMM VARCHAR2(4),
  CNPJ VARCHAR2(14),
  IE VARCHAR2(14),
  Serie VARCHAR2(3),
  nNF VARCHAR2(9),
  ModECF VARCHAR2(2)
);

CREATE TABLE dadoslotenfe (
  numord NUMBER(10) NOT NULL,
  ritem NUMBER(10) NOT NULL,
  nlote VARCHAR2(20),
  qlote NUMBER(15,3),
  dfab DATE,
  dval DATE
);

CREATE TABLE dadospagamentonfe (
  numord NUMBER(10) NOT NULL,
  indpag VARCHAR2(1),
  tpag VARCHAR2(2),
  vPag NUMBER(15,2),
  tpintegra NUMBER(10),
  cnpj VARCHAR2(14),
  tband VARCHAR2(2),
  caut VARCHAR2(20)
);

CREATE TABLE dadoscobrancanfe (
  numord NUMBER(10) NOT NULL,
  ndup VARCHAR2(60),
  dvenc DATE,
  vliq NUMBER(15,2)
);

CREATE VIEW CARTACORRECAO_R AS SELECT * FROM CARTACORRECAO;

CREATE OR REPLACE FUNCTION FVALIDAREGIMEESPECIAL(pNumOrd IN NUMBER) RETURN NUMBER IS
BEGIN
  RETURN 0;
END;
/
