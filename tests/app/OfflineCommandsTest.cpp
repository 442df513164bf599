// The file commands ("validarnfe", "assinarnfe") and what closes the work on
// an invoice (the DANFE printed after processing, the queue and situation,
// the authorisation data written before anything that says "authorised").
#include <gtest/gtest.h>

#include "CommandFixture.h"
#include "app/PostProcessing.h"
#include "platform/DateTime.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/FileSystem.h"

namespace vrel::test {
namespace {

constexpr const char* kNsNFe = "http://www.portalfiscal.inf.br/nfe";

class OfflineCommandsTest : public CommandRoad {
protected:
    // The sample's invoice as an unsigned NFe file of its own.
    std::string CopyOfSample(const std::string& sample) {
        const auto file = dir_ / "entrada" / (Samples().at(sample).key + "-nfe.xml");
        std::filesystem::create_directories(file.parent_path());
        std::string nfe = ExtractNodeWithNamespace(ReadFile(SamplesDir() / Samples().at(sample).file), "NFe", kNsNFe);
        const std::size_t signature = nfe.find("<Signature");
        if (signature != std::string::npos) nfe.erase(signature, nfe.rfind("</NFe>") - signature);
        WriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nfe);
        return file.string();
    }
};

TEST_F(OfflineCommandsTest, ValidateSignsAndChecksTheFile) {
    const std::string file = CopyOfSample("01");
    EXPECT_EQ(Run("NFE.ValidarNFe(\"" + file + "\")"), "");
    ASSERT_EQ(nfe_->NotasFiscais().Count(), 1);
    EXPECT_FALSE(nfe_->NotasFiscais().Items(0)->NFe().signature.DigestValue.empty());

    // A value the schema refuses reaches the caller as the validator's error.
    WriteFile(file, ReplaceAll(ReadFile(file), "<CFOP>6101</CFOP>", "<CFOP>9101</CFOP>"));
    EXPECT_ANY_THROW(Run("NFE.ValidarNFe(\"" + file + "\")"));
    const std::string missing = (dir_ / "nada.xml").string();
    try {
        Run("NFE.ValidarNFe(\"" + missing + "\")");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Arquivo " + missing + " não encontrado.");
    }
    EXPECT_EQ(nfe_->NotasFiscais().Count(), 0);
}

TEST_F(OfflineCommandsTest, SignSavesTheSignedFileAndPutsTheSettingsBack) {
    VREL_REQUIRE_PROGRAM("xmlsec1");
    TConfiguracoesNFe& conf = nfe_->Configuracoes();
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving);
        conf.Geral().SetSalvar(saving);
        const std::string before = conf.Arquivos().PathSalvar();
        std::filesystem::remove_all(programDir_ / "Logs");
        const std::string file = CopyOfSample("01");
        EXPECT_EQ(Run("NFE.AssinarNFe(\"" + file + "\")"), "");
        EXPECT_EQ(conf.Geral().Salvar(), saving);
        EXPECT_EQ(conf.Arquivos().PathSalvar(), before);  // not left at the "Logs" folder
        EXPECT_EQ(std::filesystem::exists(programDir_ / "Logs"), !saving);
        // The signed invoice is saved beside the file it was loaded from, under its key.
        const std::string key = nfe_->NotasFiscais().Items(0)->NFe().infNFe.ID.substr(3);
        const std::string saved = (dir_ / "entrada" / (key + "-nfe.xml")).string();
        EXPECT_NE(ReadFile(saved).find("<SignatureValue>"), std::string::npos);
        EXPECT_TRUE(XmlsecVerifies(saved));
    }
}

class PostProcessingTest : public CommandRoad {
protected:
    void SetUp() override {
        CommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        numord_ = SeedForCreation();
        nfe_->NotasFiscais().Clear();
        nfe_->NotasFiscais().LoadFromFile((SamplesDir() / Samples().at("01").file).string(), false);
    }
    TPostProcessing Authorised() const {
        TPostProcessing what;
        what.situation = "6";
        what.historyText = "NFe enviada com êxito";
        what.reportText = ". Nota enviada com êxito. Protocolo: ";
        what.receipt = "351000000012345";
        what.protocol = "135250000123456";
        what.accessKey = Samples().at("01").key;
        what.mode = "criacao";
        what.xmlFile = (SamplesDir() / Samples().at("01").file).string();
        what.storeAlways = true;
        what.protocolDateTime = EncodeDateTime(2025, 5, 12, 12, 40, 0, 0);
        return what;
    }
    std::string numord_;
};

TEST_F(PostProcessingTest, AuthorisedInvoiceBookedWithItsProtocolOrNotAtAll) {
    // The protocol cannot be written (the database refuses the update): the
    // invoice is neither marked authorised nor made pending for e-mail.
    Sql("CREATE TRIGGER recusa BEFORE UPDATE OF numeroprotocolo ON complementonfsaida "
        "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;");
    EXPECT_FALSE(PostProcessCreation(connection_, 0, log_, numord_, "S", "1", "", Authorised(), memos_));
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo from complementonfsaida"), "None|None\n");
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
    EXPECT_EQ(Rows("select count(*) from NOTA_ELETRONICA_XML"), "0\n");
    EXPECT_NE(Rows("select codmensagem from inconsistencianfe"), "");
    EXPECT_EQ(memos_.mCriacao.Lines.Count(), 0);

    Sql("DROP TRIGGER recusa;");
    EXPECT_TRUE(PostProcessCreation(connection_, 0, log_, numord_, "S", "1", "", Authorised(), memos_));
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo, recibonfe, lotenfe from complementonfsaida"),
              "'6'|135250000123456|351000000012345|'1000'\n");
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n");
    EXPECT_EQ(Rows("select count(*) from filanfe"), "0\n");
    EXPECT_EQ(Rows("select tipoes, situacaonfe from filaretornonfe"), "'S'|'6'\n");
    EXPECT_EQ(Rows("select TIPOXML, CHAVE_SEF from NOTA_ELETRONICA_XML"), "1|'" + Samples().at("01").key + "'\n");
    EXPECT_EQ(Unstamped(memos_.mCriacao),
              std::vector<std::string>{" OK] Numord: 1000. Nota enviada com êxito. Protocolo: 135250000123456"});
    // A contingency mode archives kind 2 and reports on the contingency memo.
    TPostProcessing contingency = Authorised();
    contingency.mode = "contingencia";
    contingency.situation = "9";
    EXPECT_TRUE(PostProcessCreation(connection_, 0, log_, numord_, "S", "1", "", contingency, memos_));
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML order by TIPOXML"), "1\n2\n");
    EXPECT_EQ(memos_.mContingencia.Lines.Count(), 1);
}

TEST_F(PostProcessingTest, DanfePrintedAgainOnceAuthorisedAndFailuresReportedAsFailures) {
    const std::string pdf = (pdfDir_ / (Samples().at("01").key + "-nfe.pdf")).string();
    NotaFiscal& nota = *nfe_->NotasFiscais().Items(0);
    // A sound PDF of an invoice not yet authorised is kept as it is.
    nota.NFe().procNFe.cStat = 0;
    nota.NFe().procNFe.nProt.clear();
    ASSERT_TRUE(MakeTestPdf(pdf, "antes"));
    PrintDanfeAfterProcessing(*nfe_, connection_, 0, "criacao", pdfDir_.string(), numord_, "S", log_, "1", memos_);
    EXPECT_EQ(printer_.prints, 0);
    EXPECT_EQ(Unstamped(memos_.mCriacao),
              std::vector<std::string>{" OK] Numord: 1000. Arquivo gerado com sucesso: " + pdf});
    // Authorised: printed again, so the page shows the protocol.
    nota.NFe().procNFe.cStat = 100;
    nota.NFe().procNFe.nProt = "135250000123456";
    PrintDanfeAfterProcessing(*nfe_, connection_, 0, "contingencia", pdfDir_.string(), numord_, "S", log_, "1",
                              memos_);
    EXPECT_EQ(printer_.prints, 1);
    EXPECT_EQ(memos_.mContingencia.Lines.Count(), 1);
    // A DPEC invoice prints with its DPEC receipt, and the printer forgets it afterwards.
    Sql("UPDATE complementonfsaida SET recibodpec = '351000000099999' WHERE numord = 1000;");
    nota.NFe().Ide.tpEmis = teDPEC;
    PrintDanfeAfterProcessing(*nfe_, connection_, 0, "dpec", pdfDir_.string(), numord_, "S", log_, "1", memos_);
    ASSERT_EQ(printer_.prints, 2);
    EXPECT_EQ(printer_.protocols.back(), "351000000099999");
    EXPECT_EQ(printer_.Protocolo, "");
    // A printer that fails is reported as a failure, not as " OK]".
    printer_.raise = true;
    memos_.mCriacao.Lines.Clear();
    PrintDanfeAfterProcessing(*nfe_, connection_, 0, "criacao", pdfDir_.string(), numord_, "S", log_, "1", memos_);
    EXPECT_EQ(Unstamped(memos_.mCriacao),
              std::vector<std::string>{" ERRO] Numord: 1000. Erro ao gerar arquivo : " + pdf +
                                       ". Erro: impressora de teste falhou"});
    EXPECT_EQ(printer_.Protocolo, "");
}

}  // namespace
}  // namespace vrel::test
