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

    std::unique_ptr<AutoridadeFalsa> authority_;
    std::string numord_, key_;
};

}  // namespace vrel::test
