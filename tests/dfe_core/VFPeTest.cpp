// Payment-validator messages: the command envelopes the writers give, the
// request read back from its own envelope and from a flat document, and the
// replies' readers.
#include <gtest/gtest.h>

#include <string>

#include "dfe_core/integrador/vogVFPe.h"

namespace vrel {
namespace {

TEST(VFPe, VerificarStatusValidadorEnvelope) {
    TVerificarStatusValidador v;
    v.Identificador = 123;
    v.ChaveAcessoValidador = "chave-1";
    v.IDFila = 7;
    v.CNPJ = "11222333000181";
    EXPECT_EQ(v.ComandoXML(),
              "<Integrador><Identificador><Valor>123</Valor></Identificador><Componente Nome=\"VFP-e\">"
              "<Metodo Nome=\"VerificarStatusValidador\"><Construtor><Parametros><Parametro>"
              "<Nome>chaveAcessoValidador</Nome><Valor>chave-1</Valor></Parametro></Parametros></Construtor>"
              "<Parametros><Parametro><Nome>idFila</Nome><Valor>7</Valor></Parametro><Parametro><Nome>cnpj</Nome>"
              "<Valor>11222333000181</Valor></Parametro></Parametros></Metodo></Componente></Integrador>");
}

TEST(VFPe, EnviarPagamentoWritesAndReadsBackItsOwnEnvelope) {
    struct Caso {
        std::string chave, valorEscrito;
    };
    const Caso casos[] = {{"chave-comum", "<Valor>10.50</Valor>"}, {kChaveValidadorValorTexto, "<Valor>10,5</Valor>"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.chave);
        TEnviarPagamento p;
        p.Identificador = 987654;
        p.ChaveAcessoValidador = caso.chave;
        p.ChaveRequisicao = "req-1";
        p.Estabelecimento = "10";
        p.SerialPOS = "POS-9";
        p.CNPJ = "11222333000181";
        p.IcmsBase = 1.25;
        p.ValorTotalVenda = 10.5;
        p.HabilitarMultiplosPagamentos = true;
        p.CodigoMoeda = "BRL";
        p.EmitirCupomNFCE = true;
        p.OrigemPagamento = "Mesa 1";
        const std::string xml = p.ComandoXML();
        EXPECT_NE(xml.find("<Nome>ValorTotalVenda</Nome>" + caso.valorEscrito), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Nome>IcmsBase</Nome><Valor>1.25</Valor>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Nome>HabilitarMultiplosPagamentos</Nome><Valor>true</Valor>"), std::string::npos);
        EXPECT_NE(xml.find("<Nome>HabilitarControleAntiFraude</Nome><Valor>false</Valor>"), std::string::npos);

        // Written back, the envelope gives every field again.
        TEnviarPagamento lido;
        lido.SetComandoXML(xml);
        EXPECT_EQ(lido.Identificador, 987654);
        EXPECT_EQ(lido.ChaveAcessoValidador, caso.chave);
        EXPECT_EQ(lido.ChaveRequisicao, "req-1");
        EXPECT_EQ(lido.Estabelecimento, "10");
        EXPECT_EQ(lido.SerialPOS, "POS-9");
        EXPECT_EQ(lido.CNPJ, "11222333000181");
        EXPECT_DOUBLE_EQ(lido.IcmsBase, 1.25);
        EXPECT_DOUBLE_EQ(lido.ValorTotalVenda, 10.5);
        EXPECT_TRUE(lido.HabilitarMultiplosPagamentos);
        EXPECT_FALSE(lido.HabilitarControleAntiFraude);
        EXPECT_TRUE(lido.EmitirCupomNFCE);
        EXPECT_EQ(lido.CodigoMoeda, "BRL");
        EXPECT_EQ(lido.OrigemPagamento, "Mesa 1");
        EXPECT_EQ(lido.ComandoXML(), xml);
    }

    // The flat request document.
    TEnviarPagamento plano;
    plano.SetComandoXML("<Pagamento><identificador>5</identificador><chaveAcessoValidador>k</chaveAcessoValidador>"
                        "<chaveRequisicao>r</chaveRequisicao><Estabelecimento>e</Estabelecimento><CNPJ>c</CNPJ>"
                        "<SerialPOS>s</SerialPOS><IcmsBase>2.50</IcmsBase><ValorTotalVenda>7.00</ValorTotalVenda>"
                        "</Pagamento>");
    EXPECT_EQ(plano.Identificador, 5);
    EXPECT_EQ(plano.ChaveAcessoValidador + plano.ChaveRequisicao + plano.Estabelecimento + plano.CNPJ + plano.SerialPOS,
              "krecs");
    EXPECT_DOUBLE_EQ(plano.IcmsBase, 2.5);
    EXPECT_DOUBLE_EQ(plano.ValorTotalVenda, 7.0);

    // Clear keeps the options.
    plano.EmitirCupomNFCE = true;
    plano.HabilitarControleAntiFraude = true;
    plano.Clear();
    EXPECT_TRUE(plano.EmitirCupomNFCE && plano.HabilitarControleAntiFraude);
    EXPECT_EQ(plano.Identificador, 0);
    EXPECT_TRUE(plano.CNPJ.empty());
}

TEST(VFPe, RepliesAreRead) {
    TRespostaStatusPagamento status;
    status.SetXML("OK");
    EXPECT_EQ(status.Retorno, "OK");
    EXPECT_EQ(status.IntegradorResposta.Identificador, 0);
    EXPECT_TRUE(status.IntegradorResposta.Codigo.empty());

    const std::string cabecalho = "<Integrador><Identificador><Valor>55</Valor></Identificador>"
                                  "<IntegradorResposta><Codigo>AP</Codigo><Valor>ok</Valor></IntegradorResposta>";
    status.SetXML(cabecalho + "<Resposta><retorno>feito</retorno></Resposta></Integrador>");
    EXPECT_EQ(status.Retorno, "feito");
    EXPECT_EQ(status.IntegradorResposta.Identificador, 55);
    EXPECT_EQ(status.IntegradorResposta.Codigo, "AP");

    TRespostaPagamento pagamento;
    pagamento.SetXML(cabecalho + "<Resposta><IDPagamento>321</IDPagamento><Mensagem>aprovado</Mensagem>"
                                 "<StatusPagamento>OK</StatusPagamento><retorno>r</retorno></Resposta></Integrador>");
    EXPECT_EQ(pagamento.IDPagamento, 321);
    EXPECT_EQ(pagamento.Mensagem, "aprovado");
    EXPECT_EQ(pagamento.StatusPagamento, "OK");
    EXPECT_EQ(pagamento.Retorno, "r");
    EXPECT_EQ(pagamento.IntegradorResposta.Valor, "ok");

    TRespostaVerificarStatusValidador v;
    v.SetXML(cabecalho + "<Resposta><CodigoAutorizacao>A1</CodigoAutorizacao><Bin>123456</Bin><Parcelas>3</Parcelas>"
                         "<UltimosQuatroDigitos>4321</UltimosQuatroDigitos><ValorPagamento>99.90</ValorPagamento>"
                         "<idFila>8</idFila><Tipo>1</Tipo></Resposta></Integrador>");
    EXPECT_EQ(v.CodigoAutorizacao, "A1");
    EXPECT_EQ(v.Bin, "123456");
    EXPECT_EQ(v.Parcelas, 3);
    EXPECT_EQ(v.UltimosQuatroDigitos, 4321);
    EXPECT_DOUBLE_EQ(v.ValorPagamento, 99.9);
    EXPECT_EQ(v.IDFila, 8);

    TRetornoRespostaFiscal fiscal;
    fiscal.SetXML("12345");
    EXPECT_EQ(fiscal.IdRespostaFiscal, "12345");
    EXPECT_EQ(fiscal.XML(), "12345");
}

}  // namespace
}  // namespace vrel
