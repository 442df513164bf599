// "validarnfe" and "assinarnfe": an invoice file loaded, signed and
// validated, or signed and saved, without the tax authority.
#include "app/CommandMethods.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"

namespace vrel {

void RequireFile(const std::string& fileName) {
    if (!FileExists(fileName)) throw Exception("Arquivo " + fileName + " não encontrado.");
}

namespace {

void LoadFile(TVrelNFe& nfe, const std::string& fileName) {
    nfe.NotasFiscais().Clear();
    RequireFile(fileName);
    nfe.NotasFiscais().LoadFromFile(fileName, false);
}

// Saving switched on for one signing, with the folder it needs when saving
// was off; both are put back afterwards, also when signing raises.
class TSaveForSigning {
public:
    TSaveForSigning(TConfiguracoesNFe& conf, const std::string& programFolder)
        : conf_(conf), salvar_(conf.Geral().Salvar()), pathSalvar_(conf.Arquivos().PathSalvar()) {
        if (!salvar_) {
            const std::string logs = IncludeTrailingPathDelimiter(programFolder) + "Logs";
            ForceDirectories(logs);
            conf_.Arquivos().SetPathSalvar(logs);
        }
        conf_.Geral().SetSalvar(true);
    }
    ~TSaveForSigning() {
        conf_.Geral().SetSalvar(salvar_);
        conf_.Arquivos().SetPathSalvar(pathSalvar_);
    }
    TSaveForSigning(const TSaveForSigning&) = delete;
    TSaveForSigning& operator=(const TSaveForSigning&) = delete;

private:
    TConfiguracoesNFe& conf_;
    bool salvar_;
    std::string pathSalvar_;
};

}  // namespace

void ValidarNFe(const TNFeCommandInputs& in) {
    LoadFile(in.nfe, in.command.Params(0));
    in.nfe.NotasFiscais().Assinar();
    in.nfe.NotasFiscais().Validar();
}

void AssinarNFe(const TNFeCommandInputs& in) {
    LoadFile(in.nfe, in.command.Params(0));
    const TSaveForSigning saving(in.nfe.Configuracoes(), in.programFolder);
    in.nfe.NotasFiscais().Assinar();
}

}  // namespace vrel
