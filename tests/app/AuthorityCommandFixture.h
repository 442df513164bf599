// The command road against the loopback fake authority: the component
// pointed at the fake (homologation, SP, two polling attempts), sample 01's
// invoice seeded as order 1000 for the builder, and the key the builder
// gives it.
#pragma once

#include "CommandFixture.h"
#include "app/NFeBuilder.h"
#include "authority/FakeAuthority.h"

namespace vrel::test {

class AuthorityCommandRoad : public CommandRoad {
protected:
    void SetUp() override {
        CommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        VREL_REQUIRE_PROGRAM("openssl");
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        if (!authority_->Ok()) GTEST_SKIP() << "skipped: the fake authority did not start: " << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        nfe_->Configuracoes().WebServices().SetTentativas(2);
        numord_ = SeedForCreation();
        key_ = BuiltKey();
    }
    // The key the builder gives the seeded invoice (built and generated offline).
    std::string BuiltKey() {
        TNFeBuilderEnvironment env;
        env.programFolder = programDir_.string();
        if (!BuildNFeFromDatabase(*nfe_, connection_, 0, 2, numord_, "S", log_, "", "1", "criarenviarnfe", env))
            return "";
        nfe_->NotasFiscais().GerarNFe();
        const std::string key = nfe_->NotasFiscais().Items(0)->NFe().infNFe.ID.substr(3);
        nfe_->NotasFiscais().Clear();
        return key;
    }
    std::string Complement() const {
        return Rows("select situacaonfe, numeroprotocolo is not null, recibonfe is not null, lotenfe, "
                    "chavedeacessonfe from complementonfsaida where numord = 1000");
    }
    std::string Inconsistencies() const { return Rows("select codmensagem, descricao from inconsistencianfe"); }
    std::size_t Requests(const std::string& service) const { return authority_->Requisicoes(service).size(); }
    // Letter, whether a protocol is stored, the key and the e-mail status.
    std::string Row() const {
        return Rows("select c.situacaonfe, c.numeroprotocolo is not null, c.chavedeacessonfe, d.femail from "
                    "complementonfsaida c, dadosnotanfe d where c.numord = d.numord");
    }
    std::string History() const { return Rows("select historico from historiconfe"); }
    std::string SavedXml() const { return ReadFile(saveDir_ / (key_ + "-nfe.xml")); }
    void ResetRow() {
        Sql("DELETE FROM inconsistencianfe; DELETE FROM historiconfe; DELETE FROM CHAVETRANSMITIDANFE; "
            "UPDATE complementonfsaida SET situacaonfe = "
            "NULL, numeroprotocolo = NULL, recibonfe = NULL, lotenfe = NULL, chavedeacessonfe = NULL; UPDATE "
            "dadosnotanfe SET femail = 0;");
    }
    // The key with another invoice number (a valid check digit), as another invoice of the issuer has.
    std::string OtherKey() const { return KeyWith(33, key_[33] == '9' ? '8' : static_cast<char>(key_[33] + 1)); }
    // The key with one digit changed and its check digit computed again.
    std::string KeyWith(std::size_t position, char digit) const {
        std::string other = key_.substr(0, 43);
        other[position] = digit;
        int total = 0, weight = 2;
        for (auto it = other.rbegin(); it != other.rend(); ++it) {
            total += (*it - '0') * weight;
            weight = weight == 9 ? 2 : weight + 1;
        }
        const int check = 11 - total % 11;
        return other + std::to_string(check >= 10 ? 0 : check);
    }
    static std::string Quoted(const std::string& text) { return "'" + text + "'"; }
    // The business system switches the invoice to SVC-AN contingency (the
    // services table knows the state's and SVC-AN's services); the key it
    // will be issued under.
    std::string SwitchToSvcAn() {
        const std::string table = authority_->Path("servicos-svc.ini");
        WriteFile(table, authority_->TabelaServicos({"SP", "SVC-AN"}));
        nfe_->Configuracoes().Arquivos().SetIniServicos(table);
        nfe_->Configuracoes().WebServices().LerParams();
        nfe_->CarregarTabelaServicos(false);
        Sql("UPDATE dadosnotanfe SET tpemis = 6, xjust = 'Falha de comunicacao com a autorizadora do estado', "
            "dhcont = strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-3 hours') WHERE numord = " + numord_ + ";");
        return KeyWith(34, '6');
    }

    std::unique_ptr<AutoridadeFalsa> authority_;
    std::string numord_, key_;
};

}  // namespace vrel::test
