// Notices, pagination, the complementary-text split and the mended faults of
// the DANFE printer and its base form.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "DanfeSupport.h"
#include "TestPictures.h"
#include "danfe/DFeReportTavrin.h"
#include "danfe/frlDANFeRLRetrato.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "report/RLPrinters.h"

namespace vrel::test {

class DanfeRules : public DanfeTest {
protected:
    // Page texts of the invoice's DANFE.
    std::vector<std::string> Paginas(TNFe& nfe) {
        danfe.ImprimirDANFEPDF(&nfe);
        std::vector<std::string> textos;
        const int n = PdfPages(danfe.ArquivoPDF());
        for (int p = 1; p <= n; ++p) textos.push_back(PdfText(danfe.ArquivoPDF(), p));
        return textos;
    }
};

TEST_F(DanfeRules, NoticesFollowStatusEmissionAndOptions) {
    struct Caso {
        const char* nome;
        std::function<void(TNFe&, TVrelNFeDANFeRL&)> preparar;
        std::vector<std::pair<std::string, int>> esperado;  // text and its count on page 1 (-1: at least once)
    };
    const std::vector<Caso> casos = {
        {"homologation", [](TNFe& n, TVrelNFeDANFeRL&) { n.Ide.tpAmb = taHomologacao; },
         {{"AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL", 1}, {"NF-E NÃO ENVIADA PARA SEFAZ", 0}}},
        {"no protocol", [](TNFe& n, TVrelNFeDANFeRL&) { n.procNFe.cStat = 0; n.procNFe.nProt.clear(); },
         {{"NF-E NÃO ENVIADA PARA SEFAZ", 1}, {"NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL", 1},
          {"PROTOCOLO DE AUTORIZAÇÃO DE USO", 0}}},
        {"cancelled by status", [](TNFe& n, TVrelNFeDANFeRL&) { n.procNFe.cStat = 135; },
         {{"NF-e CANCELADA", 2}, {"PROTOCOLO DE AUTORIZAÇÃO DE USO", 1}}},
        {"cancelled by the printer", [](TNFe&, TVrelNFeDANFeRL& d) { d.Cancelada = true; },
         {{"NF-e CANCELADA", 2}}},
        {"denied", [](TNFe& n, TVrelNFeDANFeRL&) { n.procNFe.cStat = 110; }, {{"NF-e DENEGADA", 2}}},
        {"FS-DA", [](TNFe& n, TVrelNFeDANFeRL&) { n.Ide.tpEmis = teFSDA; },
         {{"DADOS DA NF-E", 1},
          {"DANFE em Contingência - Impresso em decorrência de problemas técnicos", 1}}},
        {"EPEC without protocol",
         [](TNFe& n, TVrelNFeDANFeRL& d) {
             n.Ide.tpEmis = teDPEC;
             n.procNFe.nProt.clear();
             d.Protocolo = "123456789012345";
         },
         {{"NÚMERO DE REGISTRO DO EPEC", 1}, {"123456789012345", 1},
          {"DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil", 1}}},
        {"approximate taxes", [](TNFe& n, TVrelNFeDANFeRL&) { n.Total.ICMSTot.vTotTrib = Currency(1234.5); },
         {{"VALOR APROX. DOS TRIBUTOS", 1}}},
        {"no discount column",
         [](TNFe& n, TVrelNFeDANFeRL& d) {
             n.Total.ICMSTot.vDesc = Currency(0);
             d.ImprimeDescAcrescItem = idaiComValor;
         },
         {}},
        {"Simples Nacional", [](TNFe& n, TVrelNFeDANFeRL&) { n.Emit.CRT = crtSimplesNacional; }, {{"CSOSN", 1}}},
        {"three volumes",
         [](TNFe& n, TVrelNFeDANFeRL&) {
             for (int i = 0; i < 2; ++i) {
                 TVolCollectionItem* v = n.Transp.Vol.New();
                 v->qVol = 777 + i;
             }
         },
         {{"777", 1}, {"778", 1}, {"1015", 1}}},
        {"pickup and delivery",
         [](TNFe& n, TVrelNFeDANFeRL&) {
             n.Retirada.xLgr = "Rua da Retirada";
             n.Entrega.xLgr = "Rua da Entrega";
         },
         {{"INFORMAÇÕES DO LOCAL DE RETIRADA", 1}, {"INFORMAÇÕES DO LOCAL DE ENTREGA", 1}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 3, true);
        TVrelNFeDANFeRL printer;
        ConfigurarComoPrograma(printer, dir.path().string());
        caso.preparar(*nota, printer);
        printer.ImprimirDANFEPDF(nota.get());
        const std::string texto = PdfText(printer.ArquivoPDF(), 1);
        for (const auto& [t, n] : caso.esperado) EXPECT_EQ(Count(texto, t), n) << t;
        if (std::string(caso.nome) == "FS-DA") {
            EXPECT_TRUE(std::regex_search(texto, std::regex("(\\d{4} ){8}\\d{4}")));
        }
        if (std::string(caso.nome) == "no discount column") {
            // the tax row keeps its caption; the item heading has none
            const auto heading = texto.find("DADOS DO PRODUTO / SERVIÇOS");
            EXPECT_EQ(texto.find("DESCONTO", heading), std::string::npos);
        }
    }
}

// The expanded logo takes the issuer's box in place of the name and address,
// but only when there is a logo: the program expands by default, and with no
// logo file the box would be left without the issuer.
TEST_F(DanfeRules, AnExpandedLogoReplacesTheIssuerOnlyWhenThereIsALogo) {
    const std::string logo = (dir / "logo.bmp").string();
    GravarBmp(logo);
    struct Caso {
        const char* nome;
        bool expande;
        std::string arquivo;
        int nomes;  // the issuer's name on page 1: the stub's line, plus the box's unless the logo replaces it
    };
    const std::vector<Caso> casos = {
        {"not expanded, no logo", false, "", 2},
        {"expanded, no logo file set", true, "", 2},
        {"expanded, logo file missing", true, (dir / "missing.bmp").string(), 2},
        {"not expanded, with logo", false, logo, 2},
        {"expanded, with logo", true, logo, 1},
    };
    const std::string emitente = c.Nota(0).Emit.xNome;
    const std::string rua = c.Nota(0).Emit.EnderEmit.xLgr;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 3, true);
        TVrelNFeDANFeRL printer;
        ConfigurarComoPrograma(printer, dir.path().string());
        printer.ExpandeLogoMarca = caso.expande;
        printer.Logo = caso.arquivo;
        printer.ImprimirDANFEPDF(nota.get());
        const std::string texto = PdfText(printer.ArquivoPDF(), 1);
        EXPECT_EQ(Count(texto, emitente), caso.nomes);
        EXPECT_EQ(Count(texto, rua), caso.nomes - 1);
    }
}

TEST_F(DanfeRules, SixtyOneInstalmentsPrintEveryOne) {
    auto nota = NotaComItens(c.Nota(0), 2, true);
    nota->Cobr.Dup.Clear();
    for (int i = 0; i < 61; ++i) {
        TDupCollectionItem* d = nota->Cobr.Dup.New();
        d->nDup = "D" + std::to_string(100 + i);
        d->vDup = Currency(10);
    }
    // the box holds 60; the 61st continues after the items under the box's captions
    const std::string texto = Paginas(*nota).front();
    EXPECT_NE(texto.find("Nº DUPLICATA"), std::string::npos);
    EXPECT_NE(texto.find("D159"), std::string::npos);
    const std::size_t continuacao = texto.find("CONTINUAÇÃO DAS DUPLICATAS");
    ASSERT_NE(continuacao, std::string::npos);
    EXPECT_GT(texto.find("D160"), continuacao);
    EXPECT_EQ(Count(texto, "D160"), 1);
}

TEST_F(DanfeRules, PageCountsFollowTheReferenceCapacity) {
    struct Caso {
        int itens;
        bool issqn;
        int paginas;
        int primeiroDaPagina2;  // 0: none
    };
    for (const Caso& caso : std::vector<Caso>{{0, false, 1, 0},   {29, false, 1, 0},  {30, false, 2, 30},
                                              {100, false, 2, 30}, {101, false, 3, 30}, {29, true, 2, 26}}) {
        SCOPED_TRACE(std::to_string(caso.itens) + (caso.issqn ? " with ISSQN" : ""));
        auto nota = NotaComItens(c.Nota(0), caso.itens, true);
        nota->Cobr.Fat.nFat.clear();
        nota->Cobr.Dup.Clear();
        nota->InfAdic.infCpl = "Texto curto";
        danfe.ExibeDadosISSQN = caso.issqn;
        const auto paginas = Paginas(*nota);
        EXPECT_EQ(static_cast<int>(paginas.size()), caso.paginas);
        if (caso.primeiroDaPagina2 && paginas.size() > 1) {
            const std::string& p2 = paginas[1];
            const auto pos = p2.find("C" + std::to_string(10000 + caso.primeiroDaPagina2 - 1));
            EXPECT_NE(pos, std::string::npos);
            EXPECT_EQ(p2.find("C" + std::to_string(10000 + caso.primeiroDaPagina2 - 2)), std::string::npos);
        }
        if (caso.itens == 0) {
            EXPECT_NE(paginas[0].find("DADOS DO PRODUTO / SERVIÇOS"), std::string::npos);
        }
    }
}

// The plain cut: remove text from the end at the last blank, CR or LF until it fits.
std::size_t CorteIngenuo(std::string texto, const std::function<bool(const std::string&)>& cabe) {
    if (cabe(texto)) return std::string::npos;
    for (;;) {
        const std::size_t p = texto.find_last_of(" \r\n");
        if (p == std::string::npos) return 0;
        texto.resize(p);
        if (cabe(texto)) return p;
    }
}

// With a blank, CR or LF early enough the cut is the blank-by-blank one;
// without (no separator at all, or only late ones) the naive cut leaves the
// box empty, and the cut falls inside the first word instead, after as many
// characters as fit.
TEST(DanfeCorte, BisectionFindsTheSameCutAsRemovingBlankByBlank) {
    // a real measure: the box memo's width and font, eight lines
    TFont fonte;
    fonte.SetName("Arial");
    fonte.SetSize(8);
    auto cabe = [&](const std::string& t) {
        return LayoutTextLines(t, nullptr, fonte, taLeftJustify, true, TRect{0, 0, 470, 1 << 20}, true).Y <= 101;
    };
    std::mt19937 rng(21);
    const char* palavras[] = {"nota", "fiscal", "ICMS", "recolhido", "conforme", "artigo", "123;", "\r\n",
                              "PEDIDO:4455", "x", "transportadora", "  "};
    for (int caso = 0; caso < 60; ++caso) {
        std::string texto;
        const int n = caso == 0 ? 0 : static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) texto += std::string(palavras[rng() % 12]) + (rng() % 3 ? " " : "");
        if (caso == 1) texto = std::string(900, 'A');  // no separator at all
        if (caso == 2) texto = std::string(900, '7') + " fim";  // the only blank too late
        const std::size_t ingenuo = CorteIngenuo(texto, cabe);
        const std::size_t corte = CorteDadosAdicionais(texto, cabe);
        if (ingenuo != 0) {
            EXPECT_EQ(corte, ingenuo) << texto;
            continue;
        }
        ASSERT_GT(corte, 0u) << texto;
        ASSERT_LT(corte, texto.size());
        EXPECT_TRUE(cabe(texto.substr(0, corte)));
        EXPECT_FALSE(cabe(texto.substr(0, corte + 1)));
        EXPECT_EQ(texto.substr(0, corte) + ContinuacaoDadosAdicionais(texto, corte), texto) << "every character kept";
    }
}

TEST_F(DanfeRules, ComplementaryTextContinuesWordForWord) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Cobr.Fat.nFat.clear();
    nota->Cobr.Dup.Clear();
    std::string longo;
    for (int i = 0; longo.size() < 2500; ++i) longo += "palavra" + std::to_string(i) + (i % 9 == 8 ? ";" : " ");
    nota->InfAdic.infCpl = longo;
    for (bool primeira : {false, true}) {
        SCOPED_TRACE(primeira);
        danfe.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = primeira;
        const auto paginas = Paginas(*nota);
        EXPECT_EQ(paginas[0].find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES") != std::string::npos, primeira);
        // words of the box and the continuation, in order
        // the box of page 1 holds the beginning; the continuation follows, page after page
        std::vector<std::string> caixa, continuada;
        for (int p = 1; p <= static_cast<int>(paginas.size()); ++p) {
            bool continuacao = false;
            for (const TextRun& r : TextRuns(danfe.ArquivoPDF(), p)) {
                if (r.text.find("CONTINUAÇÃO DAS INFORMAÇÕES") != std::string::npos) {
                    continuacao = true;
                    continue;
                }
                const bool naCaixa = p == 1 && r.y > 259 && r.y < 287 && r.x < 131;
                if (!naCaixa && !continuacao) continue;
                std::istringstream in(r.text);
                for (std::string w; in >> w;)
                    if (w.rfind("palavra", 0) == 0) (naCaixa ? caixa : continuada).push_back(w);
            }
        }
        std::vector<std::string> vistas = caixa;
        vistas.insert(vistas.end(), continuada.begin(), continuada.end());
        EXPECT_FALSE(caixa.empty());
        EXPECT_FALSE(continuada.empty());
        std::vector<std::string> esperadas;
        std::string t = longo;
        for (char& ch : t) if (ch == ';') ch = ' ';
        std::istringstream in(t);
        for (std::string w; in >> w;) esperadas.push_back(w);
        EXPECT_EQ(vistas, esperadas);
    }
    // grown to its text, the box takes what page 1 leaves under its boxes
    // (the totals and the carrier stay there); the text goes on after the
    // items word for word
    danfe.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = false;
    danfe.ExpandirDadosAdicionaisAuto = true;
    const auto paginas = Paginas(*nota);
    EXPECT_NE(paginas[0].find("VALOR TOTAL DA NOTA"), std::string::npos);
    EXPECT_NE(paginas[0].find("FRETE POR CONTA"), std::string::npos);
    std::vector<std::string> vistas, esperadas;
    for (const auto& p : paginas) {
        std::istringstream in(p);
        for (std::string w; in >> w;)
            if (w.rfind("palavra", 0) == 0) vistas.push_back(w);
    }
    std::string t = longo;
    for (char& ch : t) if (ch == ';') ch = ' ';
    std::istringstream in(t);
    for (std::string w; in >> w;) esperadas.push_back(w);
    EXPECT_EQ(vistas, esperadas);
}

// A page that only continues the complementary text carries no items
// heading: the heading is for pages that print items.
TEST_F(DanfeRules, APageOfContinuedTextOnlyHasNoItemsHeading) {
    auto nota = NotaComItens(c.Nota(0), 2, true);
    std::string longo;
    for (int i = 0; longo.size() < 12000; ++i) longo += "palavra" + std::to_string(i) + " ";
    nota->InfAdic.infCpl = longo;
    const auto paginas = Paginas(*nota);
    ASSERT_GE(paginas.size(), 2u);
    for (std::size_t p = 1; p < paginas.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_NE(paginas[p].find("palavra"), std::string::npos);
        EXPECT_EQ(paginas[p].find("CONTINUAÇÃO DOS DADOS DO PRODUTO"), std::string::npos) << paginas[p];
        EXPECT_EQ(paginas[p].find("NCM / SH"), std::string::npos);
    }
    // the items, all on page 1, keep their heading there
    EXPECT_NE(paginas[0].find("NCM / SH"), std::string::npos);
}

TEST_F(DanfeRules, ARefusedPreparationWritesNothingAndKeepsTheOlderFile) {
    TNFe& nfe = c.Nota(0);
    const std::string nome = danfe.NomeArquivoPDF(nfe);
    { std::ofstream(nome) << "older"; }
    auto recusa = [] {
        auto form = TfrlDANFeRLRetrato::Criar();
        form->RLNFe().BeforePrint = [](TRLCustomControl&, bool& printIt) { printIt = false; };
        return form;
    };
    EXPECT_THROW(TfrlDANFeRL::SalvarPDF(recusa, danfe, nfe, nome), EDANFePreparacao);
    std::ifstream in(nome);
    std::string conteudo((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(conteudo, "older");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string(), nome) << "left behind";
    TMemoryStream stream;
    EXPECT_THROW(TfrlDANFeRL::SalvarPDF(recusa, danfe, nfe, stream), EDANFePreparacao);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(DanfeRules, AnExportLeavesTheSharedPrinterAsItWas) {
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    const int copias = printer.Copies();
    const std::string nome = printer.PrinterName();
    danfe.SetNumCopias(copias + 3);
    danfe.Impressora = "Impressora do balcão";
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    TMemoryStream stream;
    danfe.ImprimirDANFEPDF(stream, &c.Nota(0));
    EXPECT_GT(stream.Size(), 1000);
    EXPECT_EQ(printer.Copies(), copias);
    EXPECT_EQ(printer.PrinterName(), nome);
}

TEST_F(DanfeRules, AFailedCancelledPrintDoesNotMarkTheNextDanfe) {
    danfe.MostraPreview = false;
    EXPECT_ANY_THROW(danfe.ImprimirDANFECancelado(&c.Nota(0)));  // printing is not available here
    EXPECT_FALSE(danfe.Cancelada);
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    EXPECT_EQ(Count(PdfText(danfe.ArquivoPDF(), 1), "CANCELADA"), 0);
}

TEST_F(DanfeRules, EachInvoiceShowsItsOwnProtocol) {
    auto dpec = NotaComItens(c.Nota(0), 1, true);
    dpec->Ide.tpEmis = teDPEC;
    dpec->procNFe.nProt = "999888777666555";
    auto normal = NotaComItens(c.Nota(0), 1, true);
    normal->infNFe.ID = "NFe" + std::string(43, '1') + "2";
    danfe.ImprimirDANFEPDF(dpec.get());
    EXPECT_NE(PdfText(danfe.ArquivoPDF(), 1).find("999888777666555"), std::string::npos);
    danfe.ImprimirDANFEPDF(normal.get());
    const std::string texto = PdfText(danfe.ArquivoPDF(), 1);
    EXPECT_EQ(texto.find("999888777666555"), std::string::npos);
    EXPECT_NE(texto.find(c.Nota(0).procNFe.nProt), std::string::npos);
}

TEST_F(DanfeRules, FileNamesTitleAndCollectionExport) {
    // two invoices through the collection: two files, one name per line
    c.Carregar(Sample(kSample04));
    c.ImprimirPDF();
    const std::string esperado = (dir / (DigitsOnly(c.Nota(0).infNFe.ID) + "-nfe.pdf")).string() + "\r\n" +
                                 (dir / (DigitsOnly(c.Nota(1).infNFe.ID) + "-nfe.pdf")).string();
    EXPECT_EQ(danfe.ArquivoPDF(), esperado);
    auto nota = NotaComItens(c.Nota(0), 1, true);
    nota->Ide.nNF = 7;
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string info = PdfInfo(danfe.ArquivoPDF());
    EXPECT_NE(info.find("Title:           DANFE - Nota fiscal nº 000.000.007"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Keywords:\\s+Número:\\d{3}[.]\\d{3}[.]\\d{3}; Data de emissão: "
                                                   "\\d\\d/\\d\\d/\\d{4}; Destinatário: .+; CNPJ: \\d*; Valor total: "
                                                   "[\\d.]+,\\d\\d\\n")))
        << info;
    // a document name makes every invoice overwrite one file; numbering restarts
    danfe.SetNomeDocumento("unico");
    danfe.ImprimirDANFEPDF(nullptr);
    const std::string unico = (dir / "unico.pdf").string();
    EXPECT_EQ(danfe.ArquivoPDF(), unico + "\r\n" + unico);
    EXPECT_TRUE(std::regex_search(PdfText(unico, 1), std::regex("fl\\.\\s*1\\s*/")));
    EXPECT_NE(PdfText(unico, 1).find(FormatAccessKey(DigitsOnly(c.Nota(1).infNFe.ID))), std::string::npos);
}

TEST_F(DanfeRules, TheEanColumnIsForTheOtherLayoutsOnly) {
    danfe.SetTipoDANFE(tiPaisagem);
    danfe.SetExibeEAN(true);
    EXPECT_TRUE(danfe.ExibeEAN());
    danfe.SetTipoDANFE(tiRetrato);
    EXPECT_FALSE(danfe.ExibeEAN());
    danfe.SetExibeEAN(true);
    EXPECT_FALSE(danfe.ExibeEAN());
}

// On continuous forms the pre-printed texts (stub, title, the entry / exit
// legend) are hidden and the printed data stays: the exit date of the
// recipient block is data, and the "1 - SAÍDA" legend beside the type box is
// a pre-printed text.
TEST_F(DanfeRules, ContinuousFormsHideThePrePrintedTextsButNotTheExitDate) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Ide.dSaiEnt = EncodeDate(2031, 7, 9);
    const std::string data = "09/07/2031";
    const char* preImpressos[] = {"1 - SAÍDA",         "0 - ENTRADA",           "RECEBEMOS DE",
                                  "DATA DE RECEBIMENTO", "DOCUMENTO AUXILIAR DA", "NOTA FISCAL ELETRÔNICA",
                                  "CHAVE DE ACESSO",   "IDENTIFICAÇÃO DO EMITENTE"};
    for (bool continuo : {false, true}) {
        SCOPED_TRACE(continuo);
        danfe.FormularioContinuo = continuo;
        const std::string texto = Paginas(*nota).front();
        EXPECT_EQ(Count(texto, data), 1);
        EXPECT_EQ(Count(texto, "DATA SAÍDA / ENTRADA"), 1);
        for (const char* t : preImpressos) EXPECT_EQ(Count(texto, t), continuo ? 0 : 1) << t;
    }
    // the date field and the legend are two controls
    TfrlDANFeRLRetrato form;
    for (const auto& [nome, banda] : {std::pair{"rllSaida", "rlbDestinatario"}, {"rllTipoSaida", "rlbEmitente"}}) {
        const TRLCustomControl* controle = form.Controle(nome);
        ASSERT_NE(controle, nullptr) << nome;
        EXPECT_EQ(controle->Parent(), form.Banda(banda)) << nome;
    }
}

}  // namespace vrel::test
