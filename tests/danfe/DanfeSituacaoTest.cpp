// What every DANFE layout says of the invoice's situation: each notice that
// applies prints (homologation, cancelled or denied, the authority's refusal,
// contingency), several at once, and the protocol's caption never calls a
// refused, unsent or denied invoice authorised.
#include <regex>

#include "DanfeSupport.h"

namespace vrel::test {
namespace {

constexpr int kSemStatus = 0;
const char* const kRecusa = "Rejeicao: Falha no Schema XML";

// The texts one layout prints for each notice and protocol caption.
struct Textos {
    TvogTipoImpressao tipo;
    const char* nome;
    std::string homologacao, naoProtocolada, contingencia, autorizacao, denegacao;
};

const Textos kRetrato{tiRetrato,
                      "portrait",
                      "AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL",
                      "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL",
                      "DANFE em Contingência - Impresso em decorrência de problemas técnicos",
                      "PROTOCOLO DE AUTORIZAÇÃO DE USO",
                      "PROTOCOLO DE DENEGAÇÃO DE USO"};
const Textos kPaisagem{tiPaisagem,
                       "landscape",
                       kRetrato.homologacao,
                       kRetrato.naoProtocolada,
                       kRetrato.contingencia,
                       kRetrato.autorizacao,
                       kRetrato.denegacao};
const Textos kSimplificado{tiSimplificado,
                           "simplified",
                           "HOMOLOGAÇÃO - SEM VALOR FISCAL",
                           "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL",
                           "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos",
                           "Protocolo de Autorização",
                           "Protocolo de Denegação de Uso"};

// DadosDaNFe: an authorised invoice on a security form, whose data key takes
// the protocol's box where the layout has one.
enum class Legenda { Autorizacao, Denegacao, Nenhuma, DadosDaNFe };

struct Caso {
    const char* nome;
    TvogTipoAmbiente tpAmb;
    TvogTipoEmissao tpEmis;
    bool cancelada;  // the printer's Cancelada
    int cStat;
    std::string status;  // the status line expected ("" none)
    Legenda legenda;     // the protocol caption expected
};

class DanfeSituacao : public DanfeTest {
protected:
    // The whole document's text, its blanks and line breaks made one blank
    // (a wrapped notice reads whole).
    std::string Texto(const Caso& caso, const Textos& layout) {
        auto nota = NotaComItens(c.Nota(0), 1, true);
        nota->Ide.tpAmb = caso.tpAmb;
        nota->Ide.tpEmis = caso.tpEmis;
        nota->procNFe.cStat = caso.cStat;
        nota->procNFe.xMotivo = caso.cStat == 100 ? "Autorizado o uso da NF-e" : kRecusa;
        if (caso.cStat == kSemStatus) {
            nota->procNFe.nProt.clear();
            nota->procNFe.dhRecbto = 0;
        }
        danfe.SetTipoDANFE(layout.tipo);
        danfe.Cancelada = caso.cancelada;
        danfe.ImprimirDANFEPDF(nota.get());
        return std::regex_replace(PdfText(danfe.ArquivoPDF()), std::regex("\\s+"), " ");
    }
};

TEST_F(DanfeSituacao, EveryNoticeThatAppliesPrintsAndNoCaptionCallsAnUnauthorisedInvoiceAuthorised) {
    const Caso casos[] = {
        {"authorised", taProducao, teNormal, false, 100, "", Legenda::Autorizacao},
        {"homologation on a security form", taHomologacao, teContingencia, false, 100, "", Legenda::DadosDaNFe},
        {"homologation in SVC contingency", taHomologacao, teSVCAN, false, 100, "", Legenda::Autorizacao},
        {"homologation, cancelled by the printer", taHomologacao, teNormal, true, 100, "NF-e CANCELADA",
         Legenda::Autorizacao},
        {"homologation, contingency, cancelled 135", taHomologacao, teSVCRS, false, 135, "NF-e CANCELADA",
         Legenda::Autorizacao},
        {"denied 110", taProducao, teNormal, false, 110, "NF-e DENEGADA", Legenda::Denegacao},
        {"denied 205", taProducao, teNormal, false, 205, "NF-e DENEGADA", Legenda::Denegacao},
        {"denied 301 in homologation", taHomologacao, teNormal, false, 301, "NF-e DENEGADA", Legenda::Denegacao},
        {"denied 302 in contingency", taProducao, teSVCAN, false, 302, "NF-e DENEGADA", Legenda::Denegacao},
        {"refused 539 in homologation", taHomologacao, teNormal, false, 539, kRecusa, Legenda::Nenhuma},
        {"refused 539 in contingency", taProducao, teSVCAN, false, 539, kRecusa, Legenda::Nenhuma},
        {"never sent", taProducao, teNormal, false, kSemStatus, "NF-E NÃO ENVIADA PARA SEFAZ", Legenda::Nenhuma},
        {"never sent, homologation", taHomologacao, teNormal, false, kSemStatus, "NF-E NÃO ENVIADA PARA SEFAZ",
         Legenda::Nenhuma},
        {"contingency, no answer yet", taProducao, teSVCAN, false, kSemStatus, "", Legenda::Nenhuma},
    };
    for (const Textos* layout : {&kRetrato, &kPaisagem, &kSimplificado}) {
        for (const Caso& caso : casos) {
            SCOPED_TRACE(std::string(layout->nome) + ": " + caso.nome);
            const std::string texto = Texto(caso, *layout);
            const auto tem = [&texto](const std::string& t) { return texto.find(t) != std::string::npos; };
            // every notice that applies
            EXPECT_EQ(tem(layout->homologacao), caso.tpAmb == taHomologacao) << layout->homologacao;
            EXPECT_EQ(tem(layout->contingencia), caso.tpEmis != teNormal) << layout->contingencia;
            if (!caso.status.empty()) {
                EXPECT_TRUE(tem(caso.status)) << caso.status;
            }
            for (const char* outro : {"NF-e CANCELADA", "NF-e DENEGADA", "NF-E NÃO ENVIADA PARA SEFAZ", kRecusa}) {
                if (caso.status != outro) {
                    EXPECT_FALSE(tem(outro)) << outro;
                }
            }
            // an invoice never sent says it has no fiscal value, in production too
            if (caso.cStat == kSemStatus && caso.tpEmis == teNormal && caso.tpAmb == taProducao) {
                EXPECT_TRUE(tem(layout->naoProtocolada)) << layout->naoProtocolada;
            }
            // the protocol's caption
            Legenda legenda = caso.legenda;
            if (legenda == Legenda::DadosDaNFe) {
                if (layout->tipo == tiSimplificado) {
                    legenda = Legenda::Autorizacao;
                } else {
                    EXPECT_TRUE(tem("DADOS DA NF-E"));
                    EXPECT_FALSE(tem(layout->denegacao));
                    continue;  // the additional data repeats the authorisation's protocol
                }
            }
            EXPECT_EQ(tem(layout->autorizacao), legenda == Legenda::Autorizacao) << layout->autorizacao;
            EXPECT_EQ(tem(layout->denegacao), legenda == Legenda::Denegacao) << layout->denegacao;
        }
    }
}

}  // namespace
}  // namespace vrel::test
