// NF-e configuration: the NF-e general and folder parts, their INI keys in
// section "NFe" and the invoice, voiding and event folders.
#include "nfe_component/VrelNFeConfiguracoes.h"

#include <cerrno>
#include <cstring>

#include "dfe_core/VrelDFe.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// CriarGeralConf hands this to the base as the section name, and both parts reach it through
// SessaoIni() when they read or write their keys.
constexpr const char* kSessaoNFe = "NFe";
constexpr const char* kRecursoServicosNFe = "VrelNFeServicos";

// The file holds the enumerator's position, not its name or fiscal code. Reordering an enum, or
// inserting a value before the end, changes the meaning of INI files already saved.
template <class E>
void GravarOrdinal(TCustomIniFile& ini, const std::string& secao, std::string_view chave, E valor) {
    ini.WriteInteger(secao, chave, static_cast<int>(valor));
}

// An ordinal outside 0..ultimo keeps the current value, as the base parts do.
template <class E>
E LerOrdinal(const TCustomIniFile& ini, const std::string& secao, std::string_view chave, E atual, E ultimo) {
    // The current value is also the default, so an absent key changes nothing.
    const int lido = ini.ReadInteger(secao, chave, static_cast<int>(atual));
    // Tested on the int before the cast, so no out-of-range enum value gets out: -1 and ultimo + 1
    // both give back atual. The caller must pass the last enumerator as ultimo; one added after it
    // is refused until that argument changes.
    if (lido < 0 || lido > static_cast<int>(ultimo)) return atual;
    return static_cast<E>(lido);
}

}  // namespace

// ---- General part ----------------------------------------------------------------------

TGeralConfNFe::TGeralConfNFe(TConfiguracoes& AConfiguracoes) : TGeralConf(AConfiguracoes) {}

// FModeloDFCodigo is derived here and nowhere else, so Assign and LerIni call this setter instead
// of writing FModeloDF. A code that is not a number would give 0.
void TGeralConfNFe::SetModeloDF(TvogModeloDF value) {
    FModeloDF = value;
    FModeloDFCodigo = StrToIntDef(ModeloDFToCode(value), 0);
}

// "12" becomes 12 and then "000012"; "-5" and "abc" both end as "000000"; "1234567" keeps its
// seven digits, since the padding only lengthens. The early return matters for a token never set:
// LerIni without the key passes the empty field back in, and it stays empty instead of becoming
// "000000".
void TGeralConfNFe::SetIdCSC(const std::string& value) {
    if (value == FIdCSC) return;
    const long long numero = StrToInt64Def(Trim(value), 0);
    std::string texto = std::to_string(numero < 0 ? 0 : numero);
    if (texto.size() < 6) texto.insert(0, 6 - texto.size(), '0');
    FIdCSC = std::move(texto);
}

void TGeralConfNFe::SetCSC(const std::string& value) {
    if (value == FCSC) return;
    FCSC = Trim(value);
}

void TGeralConfNFe::Assign(const TGeralConf& DeGeralConf) {
    TGeralConf::Assign(DeGeralConf);
    // A source that is a plain TGeralConf gives only the base part; the NF-e settings here keep
    // their values.
    const auto* de = dynamic_cast<const TGeralConfNFe*>(&DeGeralConf);
    if (!de) return;
    SetModeloDF(de->FModeloDF);
    FVersaoDF = de->FVersaoDF;
    FAtualizarXMLCancelado = de->FAtualizarXMLCancelado;
    SetIdCSC(de->FIdCSC);
    SetCSC(de->FCSC);
    FVersaoQRCode = de->FVersaoQRCode;
    FCamposFatObrigatorios = de->FCamposFatObrigatorios;
    FForcarGerarTagRejeicao938 = de->FForcarGerarTagRejeicao938;
    FForcarGerarTagRejeicao906 = de->FForcarGerarTagRejeicao906;
}

// Keys and section must match LerIni. FModeloDFCodigo is not written because SetModeloDF derives
// it again on reading.
void TGeralConfNFe::GravarIni(TCustomIniFile& AIni) const {
    TGeralConf::GravarIni(AIni);
    const std::string& s = fpConfiguracoes.SessaoIni();
    AIni.WriteString(s, "IdCSC", FIdCSC);
    AIni.WriteString(s, "CSC", FCSC);
    GravarOrdinal(AIni, s, "ModeloDF", FModeloDF);
    GravarOrdinal(AIni, s, "VersaoDF", FVersaoDF);
    AIni.WriteBool(s, "AtualizarXMLCancelado", FAtualizarXMLCancelado);
    GravarOrdinal(AIni, s, "VersaoQRCode", FVersaoQRCode);
    AIni.WriteBool(s, "CamposFatObrigatorios", FCamposFatObrigatorios);
    // This key keeps the name of the technical note that introduced the tag.
    GravarOrdinal(AIni, s, "TagNT2018005", FForcarGerarTagRejeicao938);
    GravarOrdinal(AIni, s, "ForcarGerarTagRejeicao906", FForcarGerarTagRejeicao906);
}

// Lays the file over the current settings: each read has the present value as its default, so a
// partial file changes only the keys it holds.
void TGeralConfNFe::LerIni(const TCustomIniFile& AIni) {
    TGeralConf::LerIni(AIni);
    const std::string& s = fpConfiguracoes.SessaoIni();
    SetIdCSC(AIni.ReadString(s, "IdCSC", FIdCSC));
    SetCSC(AIni.ReadString(s, "CSC", FCSC));
    // Goes through the setter so that the numeric model code follows the ordinal read.
    SetModeloDF(LerOrdinal(AIni, s, "ModeloDF", FModeloDF, moNFCe));
    SetVersaoDF(LerOrdinal(AIni, s, "VersaoDF", FVersaoDF, ve400));
    FAtualizarXMLCancelado = AIni.ReadBool(s, "AtualizarXMLCancelado", FAtualizarXMLCancelado);
    FVersaoQRCode = LerOrdinal(AIni, s, "VersaoQRCode", FVersaoQRCode, veqr200);
    FCamposFatObrigatorios = AIni.ReadBool(s, "CamposFatObrigatorios", FCamposFatObrigatorios);
    // The key differs from the field name and must stay equal to the one in GravarIni, or the
    // saved value is no longer found.
    FForcarGerarTagRejeicao938 = LerOrdinal(AIni, s, "TagNT2018005", FForcarGerarTagRejeicao938, fgtSempre);
    FForcarGerarTagRejeicao906 =
        LerOrdinal(AIni, s, "ForcarGerarTagRejeicao906", FForcarGerarTagRejeicao906, fgtSempre);
}

// ---- Folder part -------------------------------------------------------------------------

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes& AConfiguracoes) : TArquivosConf(AConfiguracoes) {}

// A new folder setting needs a line here, in GravarIni and in LerIni, or it is lost on copying or
// saving.
void TArquivosConfNFe::Assign(const TArquivosConf& DeArquivosConf) {
    TArquivosConf::Assign(DeArquivosConf);
    const auto* de = dynamic_cast<const TArquivosConfNFe*>(&DeArquivosConf);
    if (!de) return;
    EmissaoPathNFe = de->EmissaoPathNFe;
    SalvarEvento = de->SalvarEvento;
    SalvarApenasNFeProcessadas = de->SalvarApenasNFeProcessadas;
    NormatizarMunicipios = de->NormatizarMunicipios;
    PathNFe = de->PathNFe;
    PathInu = de->PathInu;
    PathEvento = de->PathEvento;
    PathArquivoMunicipios = de->PathArquivoMunicipios;
}

void TArquivosConfNFe::GravarIni(TCustomIniFile& AIni) const {
    TArquivosConf::GravarIni(AIni);
    const std::string& s = fpConfiguracoes.SessaoIni();
    AIni.WriteBool(s, "SalvarEvento", SalvarEvento);
    AIni.WriteBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    AIni.WriteBool(s, "EmissaoPathNFe", EmissaoPathNFe);
    AIni.WriteBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    AIni.WriteString(s, "PathNFe", PathNFe);
    AIni.WriteString(s, "PathInu", PathInu);
    AIni.WriteString(s, "PathEvento", PathEvento);
    AIni.WriteString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

void TArquivosConfNFe::LerIni(const TCustomIniFile& AIni) {
    TArquivosConf::LerIni(AIni);
    const std::string& s = fpConfiguracoes.SessaoIni();
    SalvarEvento = AIni.ReadBool(s, "SalvarEvento", SalvarEvento);
    SalvarApenasNFeProcessadas = AIni.ReadBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    EmissaoPathNFe = AIni.ReadBool(s, "EmissaoPathNFe", EmissaoPathNFe);
    NormatizarMunicipios = AIni.ReadBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    PathNFe = AIni.ReadString(s, "PathNFe", PathNFe);
    PathInu = AIni.ReadString(s, "PathInu", PathInu);
    PathEvento = AIni.ReadString(s, "PathEvento", PathEvento);
    PathArquivoMunicipios = AIni.ReadString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

std::string TArquivosConfNFe::GetPathNFe(TDateTime Data, const std::string& CNPJ, const std::string& IE,
                                         int Modelo) {
    // Stays empty for a model outside the switch, such as 57.
    std::string literal;
    switch (Modelo) {
        case 0: {
            TVrelDFe* dono = fpConfiguracoes.OwnerDFe();
            literal = dono ? dono->GetNomeModeloDFe() : "NFe";
            break;
        }
        case 55: literal = "NFe"; break;
        case 65: literal = "NFCe"; break;
        default: break;
    }
    // The literal goes in twice, as second and as last argument; the voiding and event folders
    // pass an empty last one.
    return GetPath(PathNFe, literal, CNPJ, IE, Data, literal);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE) {
    return GetPath(PathInu, "Inu", CNPJ, IE, 0, "");
}

std::string TArquivosConfNFe::GetPathEvento(TvogTpEvento tipoEvento, const std::string& CNPJ, const std::string& IE,
                                            TDateTime Data) {
    std::string path = GetPath(PathEvento, "Evento", CNPJ, IE, Data, "");
    if (AdicionarLiteral()) path = WithTrailingBackslash(path) + TpEventoToName(tipoEvento);
    // Checked here because the event type's sub-folder is added after GetPath has returned. The
    // order of tests counts: an empty path is returned as it is, an existing folder is left alone,
    // and only a failed creation throws, with errno read at once before another call can overwrite
    // it.
    if (!path.empty() && !DirectoryExists(path) && !ForceDirectories(path))
        throw EInOutError("Unable to create directory \"" + path + "\": " + std::strerror(errno));
    return path;
}

// ---- Root ----------------------------------------------------------------------------------

TConfiguracoesNFe::TConfiguracoesNFe(TChave chave, TVrelDFe* AOwner) : TConfiguracoes(chave, AOwner) {}

std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeralConf() {
    // The base empties the section name just before it makes the parts, so
    // the NF-e section is named here, with the first part.
    FPSessaoIni = kSessaoNFe;
    // Geral() casts to TGeralConfNFe without a check, so this must return that type or one derived
    // from it.
    return std::make_unique<TGeralConfNFe>(*this);
}

// Keeps the part the base makes and changes only its resource name.
std::unique_ptr<TWebServicesConf> TConfiguracoesNFe::CriarWebServicesConf() {
    auto ws = TConfiguracoes::CriarWebServicesConf();
    // Named before the component fixes the services file's default from it.
    ws->SetResourceName(kRecursoServicosNFe);
    return ws;
}

std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivosConf() {
    // Arquivos() relies on this type through the same kind of unchecked cast.
    return std::make_unique<TArquivosConfNFe>(*this);
}

// The source is seen as the generic tree, so the general and folder parts each find out by
// dynamic_cast whether NF-e settings can be copied. The section name is not copied here.
void TConfiguracoesNFe::Assign(const TConfiguracoes& DeConfiguracoes) {
    Geral().Assign(DeConfiguracoes.Geral());
    WebServices().Assign(DeConfiguracoes.WebServices());
    Certificados().Assign(DeConfiguracoes.Certificados());
    Arquivos().Assign(DeConfiguracoes.Arquivos());
    RespTec().Assign(DeConfiguracoes.RespTec());
}

}  // namespace vrel
