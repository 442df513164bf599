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
  INFCPL_XML TEXT,
  tpemis INT,
  natop VARCHAR(60),
  mod INT,
  dsaient DATETIME,
  hsaient DATETIME,
  iddest INT,
  indfinal INT,
  indpres INT,
  xjust VARCHAR(256),
  dhcont DATETIME,
  finnfe VARCHAR(1),
  cuf INT,
  cmunfg INT,
  cnpj VARCHAR(14),
  ie VARCHAR(14),
  im VARCHAR(15),
  cnae VARCHAR(7),
  xnome VARCHAR(60),
  xfan VARCHAR(60),
  iest VARCHAR(14),
  crt VARCHAR(1),
  fone VARCHAR(14),
  cep VARCHAR(8),
  xlgr VARCHAR(60),
  nro VARCHAR(60),
  xcpl VARCHAR(60),
  xbairro VARCHAR(60),
  cmun INT,
  xmun VARCHAR(60),
  uf VARCHAR(2),
  cpais INT,
  xpais VARCHAR(60),
  cnpjd VARCHAR(14),
  idestrangeiro VARCHAR(20),
  ied VARCHAR(14),
  xnomed VARCHAR(60),
  email VARCHAR(60),
  indiedest INT,
  isuf VARCHAR(9),
  cepd VARCHAR(8),
  xlgrd VARCHAR(60),
  nrod VARCHAR(60),
  xcpld VARCHAR(60),
  xbairrod VARCHAR(60),
  cmund INT,
  xmund VARCHAR(60),
  ufd VARCHAR(2),
  cpaisd INT,
  xpaisd VARCHAR(60),
  foned VARCHAR(20),
  ufembarq VARCHAR(2),
  xlocembarq VARCHAR(60),
  vbc NUMERIC(15,2),
  vicms NUMERIC(15,2),
  vFCPUFDest NUMERIC(15,2),
  vICMSUFDest NUMERIC(15,2),
  vICMSUFRemet NUMERIC(15,2),
  vbcst NUMERIC(15,2),
  vst NUMERIC(15,2),
  vprod NUMERIC(15,2),
  vfrete NUMERIC(15,2),
  vseg NUMERIC(15,2),
  vdesc NUMERIC(15,2),
  vii NUMERIC(15,2),
  vipi NUMERIC(15,2),
  vpis NUMERIC(15,2),
  vcofins NUMERIC(15,2),
  voutro NUMERIC(15,2),
  vicmsdeson NUMERIC(15,2),
  vfcp NUMERIC(15,2),
  vfcpst NUMERIC(15,2),
  vfcpstret NUMERIC(15,2),
  vipidevol NUMERIC(15,2),
  infcpl TEXT,
  infadfisco VARCHAR(2000)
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
  numord INT NOT NULL,
  cnpj VARCHAR(14),
  cpf VARCHAR(11),
  modFrete VARCHAR(1),
  xnome VARCHAR(60),
  ie VARCHAR(14),
  xender VARCHAR(60),
  xmun VARCHAR(60),
  uf VARCHAR(2),
  qVol INT,
  esp VARCHAR(60),
  marca VARCHAR(60),
  nVol VARCHAR(60),
  pesol NUMERIC(15,3),
  pesob NUMERIC(15,3),
  nlacre VARCHAR(60)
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
--   ALTER TABLE TRAVAEMAILNFE ADD contador BIGINT DEFAULT 0 NOT NULL;
--   ALTER TABLE TRAVAEMAILNFE ADD entregues VARCHAR(4000);
--   (and the same for TRAVAEMAILENVIO)
CREATE TABLE TRAVAEMAILNFE (
  numord INT NOT NULL PRIMARY KEY,
  instalacao VARCHAR(255) NOT NULL,
  validade BIGINT NOT NULL,
  contador BIGINT DEFAULT 0 NOT NULL,
  entregues VARCHAR(4000)
);

-- The same for correction letters ('CARTA <OID>') and the daily
-- stuck-invoice alert ('ALERTA yyyy-mm-dd'), by a text key: a letter
-- belongs to an invoice whose numord the invoice's claim already uses.
CREATE TABLE TRAVAEMAILENVIO (
  chave VARCHAR(40) NOT NULL PRIMARY KEY,
  instalacao VARCHAR(255) NOT NULL,
  validade BIGINT NOT NULL,
  contador BIGINT DEFAULT 0 NOT NULL,
  entregues VARCHAR(4000)
);

-- The e-mail program's requests to send an item: one row per open
-- request, by the item ('NOTA <numord>', 'CARTA <OID>'), with its
-- identifier (a random number, never a count); the booking that ends a
-- request removes its row in the same transaction.
CREATE TABLE PEDIDOENVIOEMAIL (
  chave VARCHAR(40) NOT NULL PRIMARY KEY,
  pedido BIGINT NOT NULL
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
  chave VARCHAR(44) NOT NULL PRIMARY KEY,
  numord INT NOT NULL,
  tipoes CHAR(1) NOT NULL,
  autorizadora VARCHAR(10) NOT NULL,
  tpemis INT NOT NULL,
  lote VARCHAR(15),
  recibo VARCHAR(15),
  situacao CHAR(1) NOT NULL,
  cstat INT,
  motivo VARCHAR(255),
  protocolo VARCHAR(17),
  dhprotocolo DATETIME,
  protocolocancelamento VARCHAR(17),
  dhcancelamento DATETIME,
  dataenvio DATETIME,
  dataatualizacao DATETIME
);
CREATE INDEX CHAVETRANSMITIDANFE_PEDIDO ON CHAVETRANSMITIDANFE (numord, tipoes);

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
  PDEVOL NUMERIC(5,2),
  cprod VARCHAR(60),
  cean VARCHAR(14),
  ceantrib VARCHAR(14),
  xprod VARCHAR(120),
  NCM VARCHAR(8),
  CEST VARCHAR(7),
  cbenef VARCHAR(10),
  cfop VARCHAR(4),
  ucom VARCHAR(6),
  qcom NUMERIC(15,4),
  vuncom FLOAT,
  vprod NUMERIC(15,2),
  utrib VARCHAR(6),
  qtrib NUMERIC(15,4),
  vuntrib FLOAT,
  vfrete NUMERIC(15,2),
  vseg NUMERIC(15,2),
  vdesc NUMERIC(15,2),
  voutro NUMERIC(15,2),
  indescala VARCHAR(1),
  cnpjfab VARCHAR(14),
  nfci VARCHAR(36),
  xped VARCHAR(15),
  nitemped VARCHAR(6),
  infadprod VARCHAR(500),
  cprodanp INT,
  descanp VARCHAR(95),
  ufcons VARCHAR(2),
  pGLP NUMERIC(7,4),
  pGNN NUMERIC(7,4),
  pGNI NUMERIC(7,4),
  vPart NUMERIC(15,2),
  ndi VARCHAR(15),
  ddi DATETIME,
  xlocdesemb VARCHAR(60),
  ufdesemb VARCHAR(2),
  ddesemb DATETIME,
  tpViaTransp INT,
  vAFRMM NUMERIC(15,2),
  cexportador VARCHAR(60),
  nadicao INT,
  nseqadic INT,
  cfabricante VARCHAR(60),
  vdescdi NUMERIC(15,2),
  vipidevol NUMERIC(15,2),
  orig VARCHAR(1),
  CST INT,
  CSOSN INT,
  modbc VARCHAR(1),
  vbc NUMERIC(15,2),
  predbc NUMERIC(7,4),
  picms NUMERIC(7,4),
  vicms NUMERIC(15,2),
  modbcst INT,
  pmvast NUMERIC(7,4),
  predbcst NUMERIC(7,4),
  vbcst NUMERIC(15,2),
  picmsst NUMERIC(7,4),
  vicmsst NUMERIC(15,2),
  vicmsdeson NUMERIC(15,2),
  motdesicms VARCHAR(2),
  vbcstret NUMERIC(15,2),
  vicmsstret NUMERIC(15,2),
  pst NUMERIC(7,4),
  vicmssubstituto NUMERIC(15,2),
  predbcefet NUMERIC(7,4),
  vbcefet NUMERIC(15,2),
  picmsefet NUMERIC(7,4),
  vbcfcp NUMERIC(15,2),
  pfcp NUMERIC(7,4),
  vfcp NUMERIC(15,2),
  vbcfcpst NUMERIC(15,2),
  pfcpst NUMERIC(7,4),
  vfcpst NUMERIC(15,2),
  vbcfcpstret NUMERIC(15,2),
  pfcpstret NUMERIC(7,4),
  vfcpstret NUMERIC(15,2),
  vbcdif NUMERIC(15,2),
  picmsdif NUMERIC(7,4),
  vicmsop NUMERIC(15,2),
  vicmsdif NUMERIC(15,2),
  pdif NUMERIC(7,4),
  pcredsn NUMERIC(7,4),
  vcredicmssn NUMERIC(15,2),
  cstipi VARCHAR(2),
  cenqipi VARCHAR(3),
  vbcipi NUMERIC(15,2),
  pipi NUMERIC(7,4),
  vipi NUMERIC(15,2),
  cstpis VARCHAR(2),
  vbcpis NUMERIC(15,2),
  ppis NUMERIC(7,4),
  vpis NUMERIC(15,2),
  cstcofins VARCHAR(2),
  vbcofins NUMERIC(15,2),
  pcofins NUMERIC(7,4),
  vcofins NUMERIC(15,2),
  vBCUFDest NUMERIC(15,2),
  vbcfcpufdest NUMERIC(15,2),
  pFCPUFDest NUMERIC(7,4),
  pICMSUFDest NUMERIC(7,4),
  pICMSInter NUMERIC(7,4),
  pICMSInterPart NUMERIC(7,4),
  vFCPUFDest NUMERIC(15,2),
  vICMSUFDest NUMERIC(15,2),
  vICMSUFRemet NUMERIC(15,2),
  vbcimp NUMERIC(15,2),
  vdespadu NUMERIC(15,2),
  vii NUMERIC(15,2),
  viof NUMERIC(15,2)
);

CREATE TABLE DADOSAUTORIZACAOXML (
  NUMORD INT NOT NULL,
  cpf_cnpj VARCHAR(14)
);

CREATE TABLE DADOSOBSERVACAO (
  NUMORD INT NOT NULL,
  xcampo VARCHAR(20),
  xtexto VARCHAR(60)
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

-- The builder's other sources: delivery and pickup places, referenced
-- documents, batches, payments and instalments.
CREATE TABLE dadoslocalnfe (
  numord INT NOT NULL,
  tipolocal CHAR(1) NOT NULL,
  cnpj VARCHAR(14),
  xnome VARCHAR(60),
  ie VARCHAR(14),
  xlgr VARCHAR(60),
  nro VARCHAR(60),
  xcpl VARCHAR(60),
  xbairro VARCHAR(60),
  cmun INT,
  xmun VARCHAR(60),
  uf VARCHAR(2),
  cep VARCHAR(8),
  cpais VARCHAR(4),
  xpais VARCHAR(60),
  fone VARCHAR(14),
  email VARCHAR(60)
);

CREATE TABLE referencianfcomplementar (
  numordnfcomplementar INT,
  numordnfsaida INT,
  numordnfentra INT,
  RefNfe VARCHAR(10),
  nECF VARCHAR(3),
  nCOO VARCHAR(6),
  cUF VARCHAR(2),
  AAMM VARCHAR(4),
  CNPJ VARCHAR(14),
  IE VARCHAR(14),
  Serie VARCHAR(3),
  nNF VARCHAR(9),
  ModECF VARCHAR(2)
);

CREATE TABLE dadoslotenfe (
  numord INT NOT NULL,
  ritem INT NOT NULL,
  nlote VARCHAR(20),
  qlote NUMERIC(15,3),
  dfab DATETIME,
  dval DATETIME
);

CREATE TABLE dadospagamentonfe (
  numord INT NOT NULL,
  indpag VARCHAR(1),
  tpag VARCHAR(2),
  vPag NUMERIC(15,2),
  tpintegra INT,
  cnpj VARCHAR(14),
  tband VARCHAR(2),
  caut VARCHAR(20)
);

CREATE TABLE dadoscobrancanfe (
  numord INT NOT NULL,
  ndup VARCHAR(60),
  dvenc DATETIME,
  vliq NUMERIC(15,2)
);

CREATE VIEW CARTACORRECAO_R AS SELECT * FROM CARTACORRECAO;
