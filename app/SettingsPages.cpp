/*
 * Builds the settings window as named control records on seven pages, carries a TSettings into
 * them and back out, and checks and saves the result. FillLibraryLists has to run before
 * FillSettingsControls, because an index can only be selected in a list that already has items.
 * Edited values then pass through ValidateSettingsPages, which warns and tidies, and
 * InvalidFieldRefusal, which names a field to correct. SettingsFromPages lays them over the
 * current settings, and WriteCheckedSettingsFile replaces the INI only after a written copy has
 * been read back. The functions share no state but the TSettingsPages passed in, whose controls
 * are looked up by name.
 */
#include "app/SettingsPages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/LogFiles.h"
#include "dfe_core/VrelDFeConfiguracoes.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace vrel {

namespace {

using K = TControlKind;

TSettingsControl Control(const char* name, K kind, const char* caption, int page, bool hidden = false) {
    TSettingsControl c;
    c.name = name;
    c.kind = kind;
    c.caption = caption;
    c.page = page;
    c.hidden = hidden;
    return c;
}

// The text starts at the lower bound, so Value() is already in range before a setting has been
// loaded into the control.
TSettingsControl Number(const char* name, const char* caption, int page, int minValue, int maxValue,
                        bool hidden = false) {
    TSettingsControl c = Control(name, K::NumberEdit, caption, page, hidden);
    c.minValue = minValue;
    c.maxValue = maxValue;
    c.text = std::to_string(minValue);
    return c;
}

// An index of -1 means nothing is selected; SelectedOr and the "+ 1" conversions in
// SettingsFromPages rely on that value.
TSettingsControl Choice(const char* name, K kind, const char* caption, int page, std::vector<std::string> items,
                        int index = -1) {
    TSettingsControl c = Control(name, kind, caption, page);
    c.items = std::move(items);
    c.itemIndex = index;
    return c;
}

// The position in this list is what the settings store and what LibraryChoiceChanged casts to
// TSSLLib, so reordering or inserting a name makes saved files select a different library. The
// same holds for the crypt, HTTP and XML signature lists below.
const std::vector<std::string> kSSLLibNames{"libNone",    "libOpenSSL",  "libCapicom",
                                            "libCapicomTarnelSoap", "libWinCrypt", "libCustom"};
const std::vector<std::string> kCryptLibNames{"cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"};
const std::vector<std::string> kHttpLibNames{"httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"};
const std::vector<std::string> kXmlSignLibNames{"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"};
// The position is saved directly as TSettings::SSLType, so the order is part of the file's
// meaning.
const std::vector<std::string> kSSLTypeNames{"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                             "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};

// The SSL type list can be used only with these two HTTP libraries; with others it is disabled but
// keeps its selection, which is still saved.
bool SSLTypeApplies(int httpLib) { return httpLib == httpWinHttp || httpLib == httpOpenSSL; }

// An index outside the list becomes "no selection" instead of being clamped to a neighbour. With
// an empty list every index ends as -1, which is why the items must be filled first.
void SelectIndex(TSettingsControl& c, int index) {
    c.itemIndex = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
}

// Counterpart of SelectIndex when saving: a stored value the list cannot show survives. For
// example a tipoBd of 7 is displayed as no selection (-1) and, if the user picks nothing, is saved
// as 7 again.
int SelectedOr(const TSettingsControl& c, int fallback) { return c.itemIndex >= 0 ? c.itemIndex : fallback; }

// Folder texts lose one trailing separator.
std::string WithoutTrailingDelimiter(const std::string& text) {
    // The trimmed text is returned only when a separator was removed; otherwise the text comes
    // back as typed, outer spaces included. Just one separator goes, so a path ending in two keeps
    // one.
    const std::string trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.back() == PathDelim) return trimmed.substr(0, trimmed.size() - 1);
    return text;
}

}  // namespace

// Text that is not a number counts as the minimum, and numbers are clamped. For sedLogLinhas (5000
// to 50000) "abc" gives 5000 and "99999" gives 50000.
int TSettingsControl::Value() const {
    int value = 0;
    if (!TryStrToInt(Trim(text), value)) return minValue;
    return std::clamp(value, minValue, maxValue);
}

// Clamping happens on the way in as well, so an out-of-range setting is altered as soon as it is
// shown: an address font of 0 becomes 4 in seFonteEndereco and is saved as 4.
void TSettingsControl::SetValue(int value) { text = std::to_string(std::clamp(value, minValue, maxValue)); }

// Gives an empty string when nothing is selected, so callers that need a fallback must test
// itemIndex themselves, as SettingsFromPages does for the state.
std::string TSettingsControl::SelectedText() const {
    return itemIndex >= 0 && itemIndex < static_cast<int>(items.size()) ? items[itemIndex] : std::string();
}

// The position is the page number passed to each control in the constructor and used in refusals,
// so moving a caption means renumbering the controls and the pages given to complain and
// WriteAndCheckCopy.
const char* const TSettingsPages::kPageCaptions[kPageCount] = {
    "Certificado", "Geral", "Diretórios", "WebService", "Email", "Banco de Dados", "DANFE (pdf)"};

// The constructor preselects index 24, which is "SP" in this order. The setting itself holds the
// abbreviation and not the index, so a reordering affects only that default.
const char* const TSettingsPages::kStates[27] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                                 "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                                                 "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

// The names given here are the keys by which all functions below find a control; a misspelt one
// throws at run time instead of failing to compile. Hiding a control only affects its display: its
// value is still loaded and, apart from the four numbers held in THiddenNumbers, saved from the
// control.
TSettingsPages::TSettingsPages() {
    // Page 0: the certificate group is hidden; its controls are still filled and saved. The PIN field
    // alone is shown: a PIN typed there is the only one handed back to a token that refused it, so
    // the user needs a place to type it.
    Add(Control("edtCaminho", K::Edit, "Caminho", 0, true));
    Add(Control("edtSenha", K::PasswordEdit, "Senha", 0));
    Add(Control("edtNumSerie", K::Edit, "Número de Série", 0, true));
    Add(Control("sbtnCaminhoCert", K::Button, "...", 0, true));
    Add(Control("sbtnGetCert", K::Button, "...", 0, true));
    Add(Control("Validade", K::Button, "Validade", 0, true));
    Add(Control("btnImpressora", K::Button, "Impressora", 0));
    // The four library lists and cbSSLType start empty and get their names from FillLibraryLists.
    Add(Choice("cbXmlSignLib", K::PickList, "XMLSignLib", 0, {}));
    Add(Choice("cbHttpLib", K::PickList, "HttpLib", 0, {}));
    Add(Choice("cbCryptLib", K::PickList, "CryptLib", 0, {}));
    Add(Choice("cbSSLLib", K::PickList, "SSLLib", 0, {}));
    // Page 1
    Add(Control("edtPathLogs", K::Edit, "Local dos Arquivos XML", 1));
    Add(Control("sbPathSalvar", K::Button, "...", 1));
    Add(Control("edtFilial", K::Edit, "Filial de Controle Ex: 01,02", 1));
    Add(Number("sedLogLinhas", "Quantidade de Linhas dos Arquivos de Log", 1, 5000, 50000));
    Add(Choice("cboModoExecucao", K::PickList, "Modo de Execução", 1, {"Manual", "Automático"}));
    Add(Control("EdtNomeMonitoramento", K::Edit, "Nome para Monitoramento", 1));
    Add(Control("cbSalvarXmlBd", K::CheckBox, "Salvar arquivo XML processado no BD.", 1, true));
    Add(Control("cbNaoMostrarFatDesc", K::CheckBox, "Não Mostrar Tag Fat vDesc", 1, true));
    Add(Control("cbGerarTag938", K::CheckBox, "Gerar Tag Rejeição 938", 1, true));
    Add(Control("cbMostrarResponsavel", K::CheckBox, "Mostrar Responsável Técnico", 1, true));
    // Page 2
    Add(Control("edtPathNFe", K::Edit, "Pasta Arquivos NFe", 2));
    Add(Control("sbPathNFe", K::Button, "...", 2));
    Add(Control("edtPathCan", K::Edit, "Pasta Arquivos Eventos( Cancelamento, EPEC e CCe)", 2));
    Add(Control("sbPathCan", K::Button, "...", 2));
    Add(Control("edtPathPDF", K::Edit, "Salvar arquivos PDF ou HTML", 2));
    Add(Control("sbPathPDF", K::Button, "...", 2));
    Add(Control("edtPathInu", K::Edit, "Pasta Arquivos Inutilização", 2));
    Add(Control("sbPathInu", K::Button, "...", 2));
    Add(Control("cbxPastaMensal", K::CheckBox, "Criar Pastas Mensalmente", 2));
    // Page 3
    Add(Choice("cbUF", K::PickList, "Selecione UF de Destino", 3, std::vector<std::string>(kStates, kStates + 27),
               24));
    Add(Choice("rgTipoAmb", K::RadioGroup, "Selecione o Ambiente de Destino", 3, {"Produção", "Homologação"}));
    // The ranges of these three hidden numbers are narrower than the values the file may hold: a
    // tempoRetorno of 1000 shows as 300 in edtAguardar. For that reason they are saved from
    // ReadHiddenNumbers and not from the controls.
    Add(Number("edtTentativas", "Tentativas", 3, 1, 10, true));
    Add(Number("edtIntervalo", "Intervalo (seg)", 3, 5, 300, true));
    Add(Number("edtAguardar", "Aguardar (seg)", 3, 5, 300, true));
    Add(Control("edtProxyHost", K::Edit, "Host", 3, true));
    Add(Control("edtProxyPorta", K::Edit, "Porta", 3, true));
    Add(Control("edtProxyUser", K::Edit, "Usuário", 3, true));
    Add(Control("edtProxySenha", K::PasswordEdit, "Senha", 3, true));
    Add(Control("cbSincrono", K::CheckBox, "Sincrono", 3, true));
    Add(Control("cbConexaoLenta", K::CheckBox, "Conexão Lenta", 3, true));
    Add(Control("cbFuso", K::CheckBox, "Fuso (eventos)", 3, true));
    Add(Control("cbTZAntigo", K::CheckBox, "TZ Antigo", 3, true));
    // Built in a local first because Choice has no parameter for the hint.
    TSettingsControl sslType = Choice("cbSSLType", K::PickList, "SSLType", 3, {});
    sslType.hint = "Depende de configuração de  SSL.HttpLib";
    Add(sslType);
    // Page 4
    Add(Control("edtSmtpHost", K::Edit, "Servidor SMTP", 4));
    Add(Control("edtSmtpPort", K::Edit, "Porta", 4));
    Add(Control("edtSmtpUser", K::Edit, "Usuário", 4));
    Add(Control("edtSmtpPass", K::PasswordEdit, "Senha", 4));
    Add(Control("edtEmailAssunto", K::Edit, "Assunto do email enviado", 4));
    Add(Control("mmEmailMsg", K::Memo, "Mensagem do Email", 4));
    Add(Control("cbEmailSSL", K::CheckBox, "SSL", 4));
    Add(Control("cbEmailTLS", K::CheckBox, "TLS", 4));
    Add(Control("edtSmtpUser2", K::Edit, "Usuário SMTP", 4));
    Add(Control("edtUsuarioResponsavel", K::Edit, "Usuário Responsável", 4));
    Add(Control("edtEmailAuditoria", K::Edit, "Email Auditoria/Contabilidade:", 4));
    Add(Control("cbTransportadora", K::CheckBox, "Transportadora Remessa Mercadoria", 4));
    Add(Control("cbTransportadoraSimples", K::CheckBox, "Transportadora Simples Faturamento ", 4));
    // Page 5
    Add(Choice("cboTipoBd", K::PickList, "Selecione Tipo de Banco de Dados", 5, {"SQL Server", "Oracle"}));
    Add(Control("edtHostBd", K::Edit, "Host", 5));
    Add(Control("edtUsuarioBd", K::Edit, "Usuário", 5));
    Add(Control("edtNomeBd", K::Edit, "Banco de Dados", 5));
    Add(Control("edtSenhaBd", K::PasswordEdit, "Senha", 5));
    // Page 6
    Add(Choice("cbxImpressora", K::EditableList, "Impressora Padrão", 6, {}));
    Add(Control("edtSiteEmpresa", K::Edit, "Site", 6));
    Add(Control("edtEmailEmpresa", K::Edit, "Email", 6));
    Add(Control("edtFaxEmpresa", K::Edit, "Fax", 6));
    Add(Control("edtLogoMarca", K::Edit, "Logo Marca", 6));
    Add(Control("sbtnLogoMarca", K::Button, "...", 6));
    Add(Control("edtMarcadagua", K::Edit, "Marca-d'água", 6));
    Add(Control("btnMarcadagua", K::Button, "...", 6));
    Add(Control("cbxImpDescPorc", K::CheckBox, "Desconto em %", 6));
    Add(Control("cbxHoraSaida", K::CheckBox, "Hora de Saída ", 6, true));
    Add(Control("cbxImpValLiq", K::CheckBox, "Valor Líquido do Produto", 6));
    Add(Control("cbxExpandirLogo", K::CheckBox, "Expandir Logo ", 6));
    Add(Control("cbxUnComercialTributavel", K::CheckBox, "Unidade Comercial e Tributável", 6));
    Add(Choice("rgCasasDecimaisQtd", K::RadioGroup, "Decimais Quantidade", 6, {"2", "3", "4"}));
    Add(Choice("rgCasasDecimaisValor", K::RadioGroup, "Decimais Valor Unitário", 6, {"2", "3", "4"}));
    Add(Choice("rgTipoDanfe", K::RadioGroup, "DANFE", 6, {"Retrato", "Paisagem"}));
    Add(Number("seFonteRazaoSocial", "Razão Social", 6, 6, 36));
    Add(Number("seFonteEndereco", "Endereço", 6, 4, 36));
    Add(Number("seFonteDemais", "Demais", 6, 4, 36));
    Add(Number("seAlturaCampos1", "Altura Campos", 6, 10, 100));
    // Hidden and disabled; the product quantity that is saved comes from THiddenNumbers, so the 0
    // to 50 range here does not limit it.
    TSettingsControl prodPag = Number("edtProdPag", "", 6, 0, 50, true);
    prodPag.enabled = false;
    Add(prodPag);
}

// The index is recorded before the push, when the size equals the position the new control will
// take, and before the move empties the name. A repeated name would redirect lookups to the later
// control and leave the earlier one unreachable by name.
void TSettingsPages::Add(TSettingsControl control) {
    byName_[control.name] = controls_.size();
    controls_.push_back(std::move(control));
}

// Uses find and throws for an unknown name, so a typing error surfaces at once instead of creating
// an empty control as a map's own operator[] would.
TSettingsControl& TSettingsPages::operator[](const std::string& name) {
    const auto it = byName_.find(name);
    if (it == byName_.end()) throw std::out_of_range("No settings control named " + name);
    return controls_[it->second];
}

const TSettingsControl& TSettingsPages::operator[](const std::string& name) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) throw std::out_of_range("No settings control named " + name);
    return controls_[it->second];
}

// Also resets each of the five lists to its first entry, so calling it after FillSettingsControls
// would discard the choices loaded from the file.
void FillLibraryLists(TSettingsPages& pages) {
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"cbSSLLib", &kSSLLibNames},
                                                                             {"cbCryptLib", &kCryptLibNames},
                                                                             {"cbHttpLib", &kHttpLibNames},
                                                                             {"cbXmlSignLib", &kXmlSignLibNames},
                                                                             {"cbSSLType", &kSSLTypeNames}};
    for (const auto& [name, names] : lists) {
        TSettingsControl& c = pages[name];
        c.items = *names;
        c.itemIndex = 0;
    }
    pages.Changed();
}

// httpLib is separate from s.HttpLib: the list shows the stored library, while this argument
// decides only whether the SSL type can be chosen. Changed() runs once, after all controls hold
// their new values.
void FillSettingsControls(TSettingsPages& p, const TSettings& s, int httpLib) {
    // Clearing `typed` marks the text as loaded and not entered by the user, which matters for the
    // PIN field, where only a typed PIN may be offered again to a token.
    const auto text = [&p](const char* name, const std::string& value) {
        p[name].text = value;
        p[name].typed = false;
    };
    const auto check = [&p](const char* name, bool value) { p[name].checked = value; };
    const auto index = [&p](const char* name, int value) { SelectIndex(p[name], value); };
    const auto number = [&p](const char* name, int value) { p[name].SetValue(value); };

    index("cboTipoBd", s.tipoBd);
    text("edtHostBd", s.hostBd);
    text("edtNomeBd", s.nomeBd);
    text("edtUsuarioBd", s.usuarioBd);
    text("edtSenhaBd", s.senhaBd);
    text("edtCaminho", s.caminhoCert);
    text("edtSenha", s.senhaCert);
    text("edtNumSerie", s.numSerieCert);
    index("cbXmlSignLib", s.XmlSignLib);
    index("cbHttpLib", s.HttpLib);
    index("cbCryptLib", s.CryptLib);
    index("cbSSLLib", s.SSLLib);
    text("edtPathLogs", s.localArquivo);
    text("edtLogoMarca", s.localLogo);
    text("edtMarcadagua", s.marcadagua);
    text("edtFilial", s.filial);
    // Clamped to the control's range and later saved from it, so a limLog of 1000 becomes 5000
    // once the settings are shown and saved.
    number("sedLogLinhas", s.limLog);
    index("cboModoExecucao", s.modoExecucao);
    check("cbSalvarXmlBd", s.salvarXmlBd);
    text("EdtNomeMonitoramento", s.nomeAppMonitoramento);
    check("cbNaoMostrarFatDesc", s.naoMostrarFatDesc);
    check("cbGerarTag938", s.gerarTag938);
    check("cbMostrarResponsavel", s.mostrarResponsavel);
    check("cbxPastaMensal", s.pastaMensal);
    text("edtPathNFe", s.localNfe);
    text("edtPathCan", s.localCan);
    text("edtPathPDF", s.localPdf);
    text("edtPathInu", s.localInu);
    text("edtSiteEmpresa", s.site);
    text("edtEmailEmpresa", s.email);
    text("edtFaxEmpresa", s.fax);
    text("cbxImpressora", s.impressora);
    check("cbxImpDescPorc", s.impDesc);
    check("cbxUnComercialTributavel", s.unComercialTributavel);
    check("cbxHoraSaida", s.impHoraData);
    check("cbxImpValLiq", s.impValLiq);
    check("cbxExpandirLogo", s.impExpLogo);
    number("edtProdPag", s.impQtdeProd);
    number("seFonteRazaoSocial", s.impFonteRazaoSocial);
    number("seFonteEndereco", s.impFonteEndereco);
    number("seFonteDemais", s.impFonteDemais);
    number("seAlturaCampos1", s.impAlturaCampos);
    // The setting holds the list position and not the number of decimals: 0 selects "2", 1 selects
    // "3" and 2 selects "4".
    index("rgCasasDecimaisQtd", s.impCasasDecimaisQtd);
    index("rgCasasDecimaisValor", s.impCasasDecimaisValor);
    // The setting counts from 1 and the list from 0: 1 selects "Retrato" and 2 "Paisagem". An
    // unset 0 becomes -1, no selection, and SettingsFromPages turns that back into 0.
    index("rgTipoDanfe", s.tipoDanfe - 1);
    // The state is stored as its abbreviation, so it is searched by exact text; an unknown or
    // lower-case one leaves nothing selected, and saving then keeps the stored text.
    TSettingsControl& uf = p["cbUF"];
    const auto found = std::find(uf.items.begin(), uf.items.end(), s.ufWs);
    uf.itemIndex = found == uf.items.end() ? -1 : static_cast<int>(found - uf.items.begin());
    // Counts from 1 like the DANFE type: 1 is "Produção", 2 is "Homologação", and 0 shows no
    // selection.
    index("rgTipoAmb", s.ambienteWs - 1);
    number("edtAguardar", s.tempoRetorno);
    number("edtTentativas", s.tentativaRetorno);
    number("edtIntervalo", s.intervaloBuscaWs);
    check("cbSincrono", s.sincrono);
    check("cbConexaoLenta", s.conexaolenta);
    check("cbFuso", s.fuso);
    check("cbTZAntigo", s.tzantigo);
    index("cbSSLType", s.SSLType);
    text("edtProxyHost", s.hostProxy);
    text("edtProxyPorta", s.portaProxy);
    text("edtProxyUser", s.usuarioProxy);
    text("edtProxySenha", s.senhaProxy);
    text("edtSmtpHost", s.hostSmtp);
    text("edtSmtpPort", s.portaSmtp);
    text("edtSmtpUser", s.usuarioSmtp);
    text("edtSmtpUser2", s.usuario2Smtp);
    text("edtUsuarioResponsavel", s.usuarioResponsavel);
    text("edtEmailAuditoria", s.emailAuditoria);
    text("edtSmtpPass", s.senhaSmtp);
    text("edtEmailAssunto", s.assuntoEmail);
    check("cbEmailSSL", s.sslEmail);
    check("cbEmailTLS", s.tlsEmail);
    check("cbTransportadora", s.transportadoraEmail);
    check("cbTransportadoraSimples", s.transportadoraSimplesEmail);
    p["mmEmailMsg"].lines = s.mensagem;
    p["cbSSLType"].enabled = SSLTypeApplies(httpLib);
    p.Changed();
}

// The configuration object decides here: the lists are made to show the libraries it currently
// holds, whatever was selected in them before.
void SyncLibraryChoices(TSettingsPages& pages, const TGeralConf& geral) {
    SelectIndex(pages["cbSSLLib"], geral.SSLLib());
    SelectIndex(pages["cbCryptLib"], geral.SSLCryptLib());
    SelectIndex(pages["cbHttpLib"], geral.SSLHttpLib());
    SelectIndex(pages["cbXmlSignLib"], geral.SSLXmlSignLib());
    pages["cbSSLType"].enabled = SSLTypeApplies(geral.SSLHttpLib());
    pages.Changed();
}

// Applies the choice of one library list to the configuration. With no selection, or with a list
// other than the four named here, nothing is set and the lists are only brought back in line; a
// name that is no control throws.
void LibraryChoiceChanged(TSettingsPages& pages, const std::string& listName, TGeralConf& geral) {
    const int index = pages[listName].itemIndex;
    if (index >= 0) {
        if (listName == "cbSSLLib")
            geral.SetSSLLib(static_cast<TSSLLib>(index));
        else if (listName == "cbCryptLib")
            geral.SetSSLCryptLib(static_cast<TSSLCryptLib>(index));
        else if (listName == "cbHttpLib")
            geral.SetSSLHttpLib(static_cast<TSSLHttpLib>(index));
        else if (listName == "cbXmlSignLib")
            geral.SetSSLXmlSignLib(static_cast<TSSLXmlSignLib>(index));
    }
    // Reads all four libraries back, not only the one chosen, so the lists stay right if setting
    // one library also changes another.
    SyncLibraryChoices(pages, geral);
}

// Adapter that shows each warning through the window shell; the checks themselves are in the
// overload below, which can run without a window.
void ValidateSettingsPages(TSettingsPages& p, IWindowShell& shell) {
    ValidateSettingsPages(p, [&shell](const std::string& message) { shell.ShowError(message); });
}

// Warns but does not stop or return a verdict: all checks run, and the page and focus end on the
// last complaint. With both the XML folder and the Inutilização folder missing, two warnings
// appear and the focus lands on edtPathInu, page 2.
void ValidateSettingsPages(TSettingsPages& p, const std::function<void(const std::string&)>& warn) {
    const auto complain = [&p, &warn](const char* control, int page, const char* message) {
        warn(message);
        p.activePage = page;
        p.focused = control;
    };
    // The constructor hides this field, so the certificate path is checked only if something makes
    // it visible again; a user should not be sent to a control that cannot be seen.
    TSettingsControl& caminho = p["edtCaminho"];
    if (!caminho.hidden && !Trim(caminho.text).empty() && !FileExists(caminho.text))
        complain("edtCaminho", 0, "Por favor, selecione um arquivo .pfx válido.");

    // A blank folder is accepted here. Otherwise the trailing separator goes first, so the
    // existence test sees the same text that will be saved.
    TSettingsControl& logs = p["edtPathLogs"];
    if (!Trim(logs.text).empty()) {
        logs.text = WithoutTrailingDelimiter(logs.text);
        if (!DirectoryExists(logs.text))
            complain("edtPathLogs", 1,
                     "Por favor, selecione um diretório para armazenar arquivos de envio e retorno válido.");
    }
    // No exemption for a blank text, unlike the XML folder above. The text is tested as it stands
    // and loses its separator only when the test fails, so an existing folder keeps the form in
    // which it was typed.
    TSettingsControl& nfe = p["edtPathNFe"];
    if (!DirectoryExists(nfe.text)) {
        nfe.text = WithoutTrailingDelimiter(nfe.text);
        complain("edtPathNFe", 2, "Por favor, selecione um diretório para armazenar arquivos processados da NFe.");
    }
    // Only tidied: whether this folder exists is not tested, so no warning comes from it.
    TSettingsControl& pdf = p["edtPathPDF"];
    if (!Trim(pdf.text).empty()) pdf.text = WithoutTrailingDelimiter(pdf.text);
    TSettingsControl& inu = p["edtPathInu"];
    if (!DirectoryExists(inu.text)) {
        inu.text = WithoutTrailingDelimiter(inu.text);
        complain("edtPathInu", 2,
                 "Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.");
    }
    // Index 0 is "Manual". The monitoring name is cleared in the control itself, so a save after
    // this call also writes it empty.
    if (p["cboModoExecucao"].itemIndex == 0) p["EdtNomeMonitoramento"].text.clear();
    p.Changed();
}

namespace {

// "Campo "<caption>" (página <page>): " + why.
TSettingsRefusal FieldRefusal(const TSettingsControl& c, const std::string& why) {
    // Quotes the caption and the page caption, for example: Campo "Porta" (página Email), followed
    // by the reason. The page number and control name travel along so the caller can take the user
    // to the field.
    return {"Campo \"" + c.caption + "\" (página " + TSettingsPages::kPageCaptions[c.page] + "): " + why, c.page,
            c.name};
}

// The length limit and the digit test come before std::stoi, which would otherwise throw on
// letters or on an overflowing number. "65535" and "00080" pass; "0", "65536", "+25" and an empty
// text do not.
bool IsPortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const int port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

}  // namespace

// Returns the first refusal found, in the order mail server, mail port, database file, or nothing
// when all pass. Blank fields are not refused here. The pages are left unchanged.
std::optional<TSettingsRefusal> InvalidFieldRefusal(const TSettingsPages& p) {
    // Trimming first means only inner blanks count: a space before or after the name passes, while
    // "smtp exemplo" is refused.
    const TSettingsControl& host = p["edtSmtpHost"];
    if (Trim(host.text).find_first_of(" \t") != std::string::npos)
        return FieldRefusal(host, "\"" + host.text + "\" não é um nome de servidor (tem espaço).");
    const TSettingsControl& port = p["edtSmtpPort"];
    if (!Trim(port.text).empty() && !IsPortNumber(Trim(port.text)))
        return FieldRefusal(port, "\"" + port.text + "\" não é uma porta (número de 1 a 65535).");
    // The embedded database is a file: opening a path that does not exist
    // would make an empty database instead of reading the business one.
    const TSettingsControl& name = p["edtNomeBd"];
    // Applies only to database type 0 with the host word "sqlite", where the database name is a
    // file path; for a real server the name is no file and must not be tested as one.
    if (p["cboTipoBd"].itemIndex == 0 && SameText(Trim(p["edtHostBd"].text), "sqlite") &&
        !Trim(name.text).empty() && !FileExists(Trim(name.text)))
        return FieldRefusal(name, "o arquivo do banco de dados \"" + name.text + "\" não existe.");
    return std::nullopt;
}

// Takes these four numbers straight from the file, because their controls would clamp them. A key
// that is absent keeps the default set in THiddenNumbers.
THiddenNumbers ReadHiddenNumbers(const std::string& settingsFile) {
    const TMemIniFile ini(settingsFile);
    THiddenNumbers h;
    h.timeout = ini.ReadInteger("WebService", "Timeout", h.timeout);
    h.tentativa = ini.ReadInteger("WebService", "Tentativa", h.tentativa);
    h.intervalo = ini.ReadInteger("WebService", "Intervalo", h.intervalo);
    h.quantideProd = ini.ReadInteger("DANFE", "QuantideProd", h.quantideProd);
    return h;
}

// Builds the settings to be saved without touching the pages or `current`. Passing the numbers
// from ReadHiddenNumbers is the caller's duty; the values of edtAguardar, edtTentativas,
// edtIntervalo and edtProdPag are ignored.
TSettings SettingsFromPages(const TSettingsPages& p, const TSettings& current, const THiddenNumbers& hidden) {
    // This also covers fields with no control, such as janelaReenvioHoras and localDpec; starting
    // from a fresh TSettings would reset them to defaults.
    TSettings v = current;  // keys the writer does not write keep their values
    const auto text = [&p](const char* name) { return p[name].text; };
    const auto check = [&p](const char* name) { return p[name].checked; };

    v.tipoBd = SelectedOr(p["cboTipoBd"], current.tipoBd);
    v.hostBd = text("edtHostBd");
    v.nomeBd = text("edtNomeBd");
    v.usuarioBd = text("edtUsuarioBd");
    v.senhaBd = text("edtSenhaBd");
    v.caminhoCert = text("edtCaminho");
    v.senhaCert = text("edtSenha");
    v.numSerieCert = text("edtNumSerie");
    v.XmlSignLib = SelectedOr(p["cbXmlSignLib"], current.XmlSignLib);
    v.HttpLib = SelectedOr(p["cbHttpLib"], current.HttpLib);
    v.CryptLib = SelectedOr(p["cbCryptLib"], current.CryptLib);
    v.SSLLib = SelectedOr(p["cbSSLLib"], current.SSLLib);
    v.localArquivo = text("edtPathLogs");
    v.localLogo = text("edtLogoMarca");
    v.marcadagua = text("edtMarcadagua");
    v.filial = text("edtFilial");
    // Fixed at 1 whatever the current settings hold, since no control exists for it.
    v.quantidadeLote = 1;
    v.limLog = p["sedLogLinhas"].Value();
    v.modoExecucao = SelectedOr(p["cboModoExecucao"], current.modoExecucao);
    v.salvarXmlBd = check("cbSalvarXmlBd");
    v.nomeAppMonitoramento = text("EdtNomeMonitoramento");
    v.naoMostrarFatDesc = check("cbNaoMostrarFatDesc");
    v.gerarTag938 = check("cbGerarTag938");
    v.mostrarResponsavel = check("cbMostrarResponsavel");
    v.pastaMensal = check("cbxPastaMensal");
    v.localNfe = text("edtPathNFe");
    v.localCan = text("edtPathCan");
    v.localPdf = text("edtPathPDF");
    v.localInu = text("edtPathInu");
    v.site = text("edtSiteEmpresa");
    v.email = text("edtEmailEmpresa");
    v.fax = text("edtFaxEmpresa");
    v.impressora = text("cbxImpressora");
    v.impDesc = check("cbxImpDescPorc");
    v.unComercialTributavel = check("cbxUnComercialTributavel");
    v.impHoraData = check("cbxHoraSaida");
    v.impValLiq = check("cbxImpValLiq");
    v.impExpLogo = check("cbxExpandirLogo");
    // From the file's own number, not from edtProdPag, whose value is clamped to 50.
    v.impQtdeProd = hidden.quantideProd;
    v.impFonteRazaoSocial = p["seFonteRazaoSocial"].Value();
    v.impFonteEndereco = p["seFonteEndereco"].Value();
    v.impFonteDemais = p["seFonteDemais"].Value();
    v.impAlturaCampos = p["seAlturaCampos1"].Value();
    // Here the fallback is 0 and not the current value, so an out-of-range number of decimals is
    // replaced by the first choice, "2", on saving.
    v.impCasasDecimaisQtd = SelectedOr(p["rgCasasDecimaisQtd"], 0);
    v.impCasasDecimaisValor = SelectedOr(p["rgCasasDecimaisValor"], 0);
    // Reverses the "- 1" of FillSettingsControls; no selection (-1) gives 0 again, so an unset
    // type stays unset. The same goes for ambienteWs below.
    v.tipoDanfe = p["rgTipoDanfe"].itemIndex + 1;
    v.ufWs = p["cbUF"].itemIndex >= 0 ? p["cbUF"].SelectedText() : current.ufWs;
    v.ambienteWs = p["rgTipoAmb"].itemIndex + 1;
    v.tempoRetorno = hidden.timeout;
    v.tentativaRetorno = hidden.tentativa;
    v.intervaloBuscaWs = hidden.intervalo;
    v.sincrono = check("cbSincrono");
    v.conexaolenta = check("cbConexaoLenta");
    v.fuso = check("cbFuso");
    v.tzantigo = check("cbTZAntigo");
    v.SSLType = SelectedOr(p["cbSSLType"], current.SSLType);
    v.hostProxy = text("edtProxyHost");
    v.portaProxy = text("edtProxyPorta");
    v.usuarioProxy = text("edtProxyUser");
    v.senhaProxy = text("edtProxySenha");
    v.hostSmtp = text("edtSmtpHost");
    v.portaSmtp = text("edtSmtpPort");
    v.usuarioSmtp = text("edtSmtpUser");
    v.usuario2Smtp = text("edtSmtpUser2");
    v.usuarioResponsavel = text("edtUsuarioResponsavel");
    v.emailAuditoria = text("edtEmailAuditoria");
    v.senhaSmtp = text("edtSmtpPass");
    v.assuntoEmail = text("edtEmailAssunto");
    v.sslEmail = check("cbEmailSSL");
    v.tlsEmail = check("cbEmailTLS");
    v.transportadoraEmail = check("cbTransportadora");
    v.transportadoraSimplesEmail = check("cbTransportadoraSimples");
    v.mensagem = p["mmEmailMsg"].lines;
    return v;
}

namespace {

// Writes the values into a copy of the file and reads the copy back as the
// program would; a refusal, or nothing when the copy would be accepted.
std::optional<TSettingsRefusal> WriteAndCheckCopy(const TSettings& values, const std::string& settingsFile,
                                                  const std::string& copy) {
    namespace fs = std::filesystem;
    // A copy left over from an earlier run must not seed this one when the settings file does not
    // exist yet. The error code keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove(copy, ignored);
    // Starting from the present file lets entries the writer does not write carry over into the
    // new one. A first save has no file to copy; a failed copy throws to the caller.
    if (FileExists(settingsFile)) fs::copy_file(settingsFile, copy, fs::copy_options::overwrite_existing);
    WriteSettingsFile(values, copy);
    TSettings readBack;
    // The values read back are discarded; only the reader's verdict counts, so a save is judged by
    // the same rules as the next program start.
    const std::optional<TSettingsProblem> problem = ReadSettings(readBack, copy);
    if (!problem || !problem->fatal) return std::nullopt;
    // A certificate problem leads to page 0, any other section, including an empty one, to the
    // database page 5. No control is named, since the problem gives only the section.
    return TSettingsRefusal{problem->message, problem->section == "Certificado" ? 0 : 5, {}};
}

}  // namespace

// A trial save: the real file is only read, and the copy is deleted whether or not it was
// accepted.
std::optional<TSettingsRefusal> SettingsRefusal(const TSettings& values, const std::string& settingsFile) {
    const std::string copy = settingsFile + ".verificar";
    auto refusal = WriteAndCheckCopy(values, settingsFile, copy);
    DeleteFile(copy);
    return refusal;
}

// The copy lies beside the settings file, so the final rename stays within one file system, where
// it can replace the target in a single step. On a refusal the copy is deleted and the present
// file stays as it was; a failing rename throws.
std::optional<TSettingsRefusal> WriteCheckedSettingsFile(const TSettings& values, const std::string& settingsFile) {
    const std::string copy = settingsFile + ".novo";
    auto refusal = WriteAndCheckCopy(values, settingsFile, copy);
    if (refusal) {
        DeleteFile(copy);
        return refusal;
    }
    // Replaces the file in one step, so a reader never sees half a file.
    std::filesystem::rename(copy, settingsFile);
    return std::nullopt;
}

}  // namespace vrel
