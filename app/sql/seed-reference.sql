-- Reference rows a demonstration or test database needs besides invoices:
-- operation types of sales ("2...") and returns ("6..."), the billing-only
-- marker of one operation type, persons with e-mail contacts (rtipo 32979),
-- the company's own branches, a branch left out of the correction-letter
-- workflow, and the monitored application's row.

INSERT INTO tpo_r (oid, HIERARQUIANUMERO) VALUES (101, '2.01');
INSERT INTO tpo_r (oid, HIERARQUIANUMERO) VALUES (102, '2.02');
INSERT INTO tpo_r (oid, HIERARQUIANUMERO) VALUES (601, '6.01');
-- 2.02 is a billing-only sale (simples faturamento).
INSERT INTO TPOINTERFERENCIA (rtpo, RTPOINTEGRACAO, valor) VALUES (102, 30413, 'S');

-- Customers, a supplier and a carrier; identificador is the formatted tax number.
INSERT INTO pessoa (oid, identificador, nome) VALUES (1001, '11.222.333/0001-81', 'Cliente Exemplo Ltda');
INSERT INTO pessoa (oid, identificador, nome) VALUES (1002, '123.456.789-09', 'Cliente Pessoa Fisica');
INSERT INTO pessoa (oid, identificador, nome) VALUES (2001, '44.555.666/0001-72', 'Fornecedor Exemplo SA');
INSERT INTO pessoa (oid, identificador, nome) VALUES (3001, '77.888.999/0001-10', 'Transportadora Exemplo');
INSERT INTO pessoa (oid, identificador, nome) VALUES (9001, '12.345.678/0001-95', 'Filial Propria');

INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (1, 1001, 32979, 'compras@cliente.example');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (2, 1001, 32979, 'fiscal@cliente.example');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (3, 1001, 11111, '(31) 3333-4444');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (4, 1002, 32979, 'pessoa@cliente.example');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (5, 2001, 32979, 'nfe@fornecedor.example');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (6, 3001, 32979, 'coleta@transportadora.example');
INSERT INTO comunicacao (oid, ritem, rtipo, valor) VALUES (7, 9001, 32979, 'expedicao@propria.example');

INSERT INTO filial_r (oid, codigo) VALUES (9001, '01');
INSERT INTO STATUSFILANFE (FILIAL) VALUES ('99');

INSERT INTO MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) VALUES ('ZorvNFeEmail', 0);
