// The command processor on real peers: the business database of the e-mail
// road, the NF-e component configured with the schemas, a certificate of
// sample 01's issuer made with openssl and the test DANFE printer, the
// window's memos, and each command string run through TVrelNFeCmd and
// ProcessNFeCommand.
#pragma once

#include "EmailRoadFixture.h"
#include "TestCertificates.h"
#include "app/NFeCommandProcessor.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel::test {

class CommandRoad : public EmailRoad {
protected:
    void SetUp() override {
        EmailRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        VREL_REQUIRE_PATH(SchemasDir() / "PL_009_V4");
        certificates_ = Certificados::Get();
        if (certificates_ == nullptr) GTEST_SKIP() << "skipped: key material could not be made with openssl";
        programDir_ = dir_ / "programa";
        saveDir_ = dir_ / "salvar";
        std::filesystem::create_directories(programDir_);
        TConfiguracoesNFe& conf = nfe_->Configuracoes();
        conf.Arquivos().SetPathSalvar(saveDir_.string());
        conf.Arquivos().PathNFe = (dir_ / "nfe-lib").string();
        conf.Arquivos().PathInu = (dir_ / "inu").string();
        conf.Arquivos().SetPathSchemas((SchemasDir() / "PL_009_V4").string() + "/");
        conf.Certificados().SetArquivoPFX(certificates_->Pfx("emitente"));
        conf.Certificados().SetSenha(kSenha);
        conf.Geral().SetSSLCryptLib(cryOpenSSL);
        conf.Geral().SetSSLXmlSignLib(xsLibXml2);
        printer_.SetPathPDF(pdfDir_.string());
        nfe_->SetDANFE(&printer_);
    }
    void TearDown() override {
        if (nfe_) nfe_->SetDANFE(nullptr);
        EmailRoad::TearDown();
    }
    // Runs the command for the invoice `numord`; the reply.
    std::string Run(const std::string& command, const std::string& numord = "1000") {
        TVrelNFeCmd cmd;
        cmd.SetComando(command);
        TNFeCommandInputs in{*nfe_, connection_, 0, log_, numord, "S", "1", "", pdfDir_.string(), "", "", "", "",
                             "", "", nullptr, false, false, synchronous_, false, cmd, storeAlways_, mail_, &memos_};
        in.programFolder = programDir_.string();
        ProcessNFeCommand(in);
        lastCommand_ = cmd.Comando();
        return cmd.Resposta();
    }
    // Sample 01's invoice as the builder's rows, made current: emitted an
    // hour ago (the business rules refuse an emission date over a month
    // old, and instalments due before it; four hours back in UTC stays in the past in the issuer's zone)
    // and with state registrations whose check digits are sound (the
    // sample's are masked). Its order number.
    std::string SeedForCreation(int firstNumord = 1000) {
        const std::string numord = Seed({"01"}, firstNumord, {"--for-builder"}).at("01");
        // The instalments keep their distance from the emission, one day later.
        Sql("UPDATE dadoscobrancanfe SET dvenc = strftime('%Y-%m-%d 00:00:00.000', 'now', '+' || CAST(julianday(dvenc) "
            "- julianday((SELECT demi FROM dadosnotanfe WHERE numord = " + numord + ")) + 1 AS INTEGER) || ' days') "
            "WHERE numord = " + numord + ";");
        Sql("UPDATE dadosnotanfe SET demi = strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-4 hours'), "
            "dsaient = strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-4 hours'), ie = '" + std::string(kSoundIe) +
            "' WHERE numord = " + numord + "; UPDATE dadostransportenfe SET ie = '" + kSoundIe +
            "' WHERE numord = " + numord + ";");
        return numord;
    }
    static constexpr const char* kSoundIe = "110042490114";  // a registration of SP with sound check digits
    // The memo's lines without their time stamps.
    static std::vector<std::string> Unstamped(const TMemo& memo) {
        std::vector<std::string> out;
        for (int i = 0; i < memo.Lines.Count(); ++i) {
            const std::string& line = memo.Lines[i];
            out.push_back(line.size() > 20 && line[0] == '[' ? line.substr(20) : line);
        }
        return out;
    }
    bool XmlsecVerifies(const std::string& file) const {
        return RunCommand("xmlsec1 --verify --trusted-pem " + ShellQuote(certificates_->Pem("emitente")) +
                          " --id-attr:Id infNFe " + ShellQuote(file) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }

    const Certificados* certificates_ = nullptr;
    TTestDANFE printer_;
    TCommandMemos memos_;
    std::filesystem::path programDir_, saveDir_;
    bool synchronous_ = false;
    bool storeAlways_ = false;
    std::string lastCommand_;  // the command text as the run left it (a nested query replaces it)
};

}  // namespace vrel::test
