// The fixture of the DANFE tests (the component with samples loaded, a
// printer with the program's settings, a temporary folder), invoices made
// from sample 01 through the model, and the document checks every produced
// DANFE must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ComponenteNFe.h"
#include "DanfePdf.h"
#include "TestSupport.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_model/vogNFe.h"
#include "platform/DateTime.h"

namespace vrel::test {

inline const char* kSample01 = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
inline const char* kSample04 = "04_nfeProc55_prod_PE_ICMS40_2dup.xml";

// A sample file of the shared folder.
inline std::string Sample(const std::string& name) { return (SamplesDir() / name).string(); }

// The printer as the program sets it up (margins 7/7/5/5 mm, no preview).
inline void ConfigurarComoPrograma(TVrelNFeDANFeRL& danfe, const std::string& pasta) {
    danfe.SetMargemSuperior(7);
    danfe.SetMargemInferior(7);
    danfe.SetMargemEsquerda(5);
    danfe.SetMargemDireita(5);
    danfe.MostraPreview = false;
    danfe.MostraStatus = false;
    danfe.Sistema = " ";
    danfe.SetPathPDF(pasta);
}

// The DANFE tests' start: skipped when the shared samples are absent; the
// component holds the given samples (sample 01 unless told otherwise) and
// is linked to a printer set up as the program does, writing into a
// temporary folder.
class DanfeTest : public ::testing::Test {
protected:
    explicit DanfeTest(std::vector<std::string> samples = {kSample01}) : samples_(std::move(samples)) {}
    void SetUp() override {
        VREL_REQUIRE_PATH(SamplesDir());
        ConfigurarComoPrograma(danfe, dir.path().string());
        c.LigarDANFE(&danfe);
        for (const std::string& sample : samples_) c.Carregar(Sample(sample));
    }
    TempDir dir;
    ComponenteNFe c;
    TVrelNFeDANFeRL danfe;

private:
    std::vector<std::string> samples_;
};

// A copy of the printer's PDF named `nome`.pdf in `pasta` (every layout of
// an invoice writes the same file), and one in VREL_DANFE_OUT when set; the
// copy's path.
inline std::string GuardarPdf(const std::string& pdf, const std::filesystem::path& pasta, const std::string& nome) {
    const std::filesystem::path copia = pasta / (nome + ".pdf");
    std::filesystem::copy_file(pdf, copia, std::filesystem::copy_options::overwrite_existing);
    if (const char* saida = std::getenv("VREL_DANFE_OUT"))
        std::filesystem::copy_file(copia, std::filesystem::path(saida) / (nome + ".pdf"),
                                   std::filesystem::copy_options::overwrite_existing);
    return copia.string();
}

// Sample 01 with `itens` items: its lines repeated with unique short codes;
// every seventh item carries a two-part note, every fifth a different taxable unit.
inline std::unique_ptr<TNFe> NotaComItens(const TNFe& base, int itens, bool umaLinha = false) {
    auto copia = std::make_unique<TNFe>();
    copia->Assign(base);
    TNFe& nfe = *copia;
    nfe.Det.Clear();
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem* d = nfe.Det.New();
        d->Assign(base.Det[i % base.Det.Count()]);
        d->Prod.cProd = "C" + std::to_string(10000 + i);
        d->Prod.nItem = i + 1;
        if (umaLinha) {
            d->Prod.xProd = "ITEM " + std::to_string(i + 1);
            d->Prod.cEAN = "SEM GTIN";
            d->infAdProd.clear();
        } else {
            d->infAdProd = i % 7 == 3 ? "lote A" + std::to_string(i) + ";validade B" + std::to_string(i) : "";
            if (i % 5 == 2) d->Prod.uTrib = "KG";
        }
    }
    return copia;
}

// A number-voiding request and its answer: numbers 5 to 9 of series 1 of
// model 55 voided in homologation in 2025, with the justification and the
// protocol.
inline void PedidoDeInutilizacao(TinutNFe& inut) {
    inut.ID = "ID35250345678901234567550010000000050000000009";
    TRetInutNFe& r = inut.RetInutNFe;
    r.tpAmb = taHomologacao;
    r.cUF = 35;
    r.ano = 25;
    r.Modelo = 55;
    r.Serie = 1;
    r.nNFIni = 5;
    r.nNFFin = 9;
    r.cStat = 102;
    r.xMotivo = "Inutilizacao de numero homologado";
    r.xJust = "Numeracao pulada por falha no sistema emissor durante a troca de versao";
    r.nProt = "135250000987654";
    r.dhRecbto = EncodeDate(2025, 3, 4) + EncodeTime(5, 6, 7, 0);
}

inline std::vector<std::string> Codigos(const TNFe& nfe) {
    std::vector<std::string> codes;
    for (int i = 0; i < nfe.Det.Count(); ++i) codes.push_back(nfe.Det[i].Prod.cProd);
    return codes;
}

// The checks every DANFE passes: file and size, sheet numbers, the key and its
// barcode on every page, the blocks of page 1 and of the continuation pages,
// every item code once in the code column and no page without content. Each
// tool runs once for the whole document (twice for the barcodes), however
// many pages it has.
inline void ConferirDocumento(const std::string& pdf, const TNFe& nfe, const std::filesystem::path& pasta) {
    SCOPED_TRACE(pdf);
    const std::string key = DigitsOnly(nfe.infNFe.ID);
    ASSERT_EQ(std::filesystem::path(pdf).filename().string(), key + "-nfe.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(QpdfCheck(pdf));
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Page size:       595.5 x 842.25 pts (A4)"), std::string::npos) << info;
    const int pages = PagesIn(info);
    ASSERT_GE(pages, 1);
    const std::vector<std::string> textos = PdfTextOfPages(pdf);
    ASSERT_EQ(textos.size(), static_cast<std::size_t>(pages));
    const std::vector<std::vector<PdfWord>> palavras = PdfWordsByPage(pdf);
    ASSERT_EQ(palavras.size(), static_cast<std::size_t>(pages));
    const std::map<int, std::vector<std::string>> barrasPorPagina = BarcodesOfPages(pdf, pages, pasta);
    const std::string grupos = FormatAccessKey(key);
    std::map<std::string, int> vistos;
    const std::vector<std::string> codes = Codigos(nfe);
    const std::set<std::string> codeSet(codes.begin(), codes.end());
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string& text = textos[static_cast<std::size_t>(p - 1)];
        EXPECT_TRUE(std::regex_search(text, std::regex("fl\\.\\s*" + std::to_string(p) + "\\s*/\\s*" +
                                                       std::to_string(pages) + "\\b")));
        EXPECT_NE(text.find(grupos), std::string::npos);
        EXPECT_NE(text.find("CHAVE DE ACESSO"), std::string::npos);
        EXPECT_NE(text.find("DANFE"), std::string::npos);
        // the whole page on pages 1 and 2, then the key box (B2) on every page
        const auto barras = barrasPorPagina.find(p);
        ASSERT_TRUE(barras != barrasPorPagina.end() && !barras->second.empty());
        for (const std::string& b : barras->second) EXPECT_EQ(b, key);
        if (p == 1) {
            for (const char* t : {"RECEBEMOS DE", "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
                                  "DOCUMENTO AUXILIAR DA", "NOTA FISCAL ELETRÔNICA", "0 - ENTRADA", "1 - SAÍDA",
                                  "DESTINATÁRIO / REMETENTE", "NOME / RAZÃO SOCIAL", "DATA DA EMISSÃO",
                                  "CÁLCULO DO IMPOSTO", "BASE DE CÁLCULO DO ICMS", "VALOR TOTAL DA NOTA",
                                  "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "FRETE POR CONTA",
                                  "DADOS DO PRODUTO / SERVIÇOS", "NCM / SH", "CFOP", "UNID.", "DADOS ADICIONAIS",
                                  "INFORMAÇÕES COMPLEMENTARES", "RESERVADO AO FISCO"})
                EXPECT_NE(text.find(t), std::string::npos) << t;
            EXPECT_EQ(Count(text, "SÉRIE " + PadNumberWithZeros(nfe.Ide.serie, 3)), 2);
        } else {
            for (const char* t : {"RECEBEMOS DE", "DATA DE RECEBIMENTO", "DESTINATÁRIO / REMETENTE",
                                  "CÁLCULO DO IMPOSTO", "RESERVADO AO FISCO", "CÁLCULO DO ISSQN"})
                EXPECT_EQ(text.find(t), std::string::npos) << t;
        }
        // The words that start in the code column (4.9 to 19.8 mm from the
        // left edge) and read an item's code.
        int itensNaPagina = 0;
        for (const PdfWord& w : palavras[static_cast<std::size_t>(p - 1)]) {
            const double xMm = w.xMin * 25.4 / 72.0;
            if (xMm < 4.9 || xMm > 19.8) continue;
            if (codeSet.count(w.text)) {
                ++vistos[w.text];
                ++itensNaPagina;
            }
        }
        if (p > 1) {
            const bool continuacao = text.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES") != std::string::npos;
            EXPECT_TRUE(itensNaPagina > 0 || continuacao) << "a page without content";
            if (itensNaPagina > 0) {
                EXPECT_NE(text.find("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"), std::string::npos);
            }
        }
    }
    for (const std::string& c : codes) EXPECT_EQ(vistos[c], 1) << "item " << c;
}

}  // namespace vrel::test
