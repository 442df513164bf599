/*
 * Writes a number-voiding request as XML and reads one back together with the authority's reply.
 * Writing derives the identifier from the fields first, then emits the group, checks values as it
 * goes and collects problems as alerts. Reading runs two passes over the same text, one for the
 * request and its signature, one for the reply, and the second decides the result. Signature
 * values found by a read are held in the object, so a later write puts them out again.
 */
#include "nfe_messages/vogInutNFe.h"

#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The justification with line breaks as ";", accents and repeated blanks
// removed as the options say, trimmed. Escaping is left to the field writer.
std::string JustificativaPreparada(const std::string& xJust, const TGeradorOpcoes& opcoes) {
    std::string text = opcoes.RetirarAcentos ? StripAccents(xJust) : xJust;
    // Only runs of the blank character shrink; tabs and line breaks pass through to the next step.
    if (opcoes.RetirarEspacos) {
        std::string collapsed;
        for (char c : text)
            if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
        text = std::move(collapsed);
    }
    // A CR LF pair counts as one break, so "a\r\nb" becomes "a;b" and not "a;;b". Trimming comes
    // last, when breaks are already ";", so a break at either end of the text survives as ";".
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            joined += ';';
        } else if (text[i] == '\n') {
            joined += ';';
        } else {
            joined += text[i];
        }
    }
    return Trim(joined);
}

}  // namespace

std::string TinutNFe::Identificador() const {
    std::string documento = DigitsOnly(CNPJ);
    // An 11-digit CPF is filled up to the 14 places of a CNPJ, which keeps the identifier's length
    // the same for both.
    if (cUF == 51 && documento.size() == 11) documento = "000" + documento;
    // Taking the last two of four digits gives "24" for 2024 as well as for 24, so the identifier
    // does not depend on whether GerarXML has already shortened the year.
    const std::string ano4 = IntToFixedWidth(ano, 4);
    return "ID" + IntToFixedWidth(cUF, 2) + ano4.substr(2, 2) + documento + IntToFixedWidth(modelo, 2) +
           IntToFixedWidth(serie, 3) + IntToFixedWidth(nNFIni, 9) + IntToFixedWidth(nNFFin, 9);
}

bool TinutNFe::GerarXML() {
    TGerador& g = FGerador;
    ID = Identificador();
    g.ArquivoFormatoXML.clear();
    g.wGrupo("inutNFe" + AtributoXml("xmlns", std::string(kNFeNamespaceURI)) + AtributoXml("versao", Versao));
    g.wGrupo("infInut" + AtributoXml("Id", ID));
    // The full length is 2 + 2 + 2 + 14 + 2 + 3 + 9 + 9 = 43, so a document number with too few
    // digits shows up here.
    if (TextLength(ID) < 43) g.wAlerta("DP04", "ID", "", "ID de inutilização inválido");

    g.wCampo(tcStr, "DP05", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "DP06", "xServ", 10, 10, 1, "INUTILIZAR", "Descrição do serviço");
    g.wCampo(tcInt, "DP07", "cUF", 2, 2, 1, cUF, "Código do UF (Unidade da Federação)");
    if (!IsValidUfCode(cUF)) g.wAlerta("DP07", "cUF", "Código do UF (Unidade da Federação)", "Conteúdo inválido");
    // This changes the member itself: 2024 is 24 after the call.
    if (ano > 2000) ano -= 2000;
    g.wCampo(tcInt, "DP08", "ano", 2, 2, 1, ano, "Ano");

    const std::string documento = DigitsOnly(CNPJ);
    if (cUF == 51) {
        g.wCampoCNPJCPF("DP09", "DP09", documento, true, true);
    } else {
        g.wCampo(tcStr, "DP09", "CNPJ", 14, 14, 1, documento, "CNPJ(MF)");
        if (!IsValidCnpj(documento)) g.wAlerta("DP09", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    }
    g.wCampo(tcInt, "DP10", "mod", 2, 2, 1, modelo, "Modelo");
    g.wCampo(tcInt, "DP11", "serie", 1, 3, 1, serie, "Série do Documento Fiscal");
    g.wCampo(tcInt, "DP12", "nNFIni", 1, 9, 1, nNFIni, "Numero inicial");
    g.wCampo(tcInt, "DP13", "nNFFin", 1, 9, 1, nNFFin, "Numero final");
    if (nNFFin < nNFIni)
        g.wAlerta("DP13", "nNFFin", "Numero final", "O numero final não pode ser menor que o inicial");
    g.wCampo(tcStr, "CP14", "xJust", 15, 255, 1, JustificativaPreparada(xJust, g.Opcoes), "Justificativa");
    g.wGrupo("/infInut");

    // A non-empty URI marks signature values as present. The signature has its own generator, so
    // the indentation option is handed over before its text is appended inside inutNFe.
    if (!signature.URI.empty()) {
        signature.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
        signature.GerarXML();
        g.ArquivoFormatoXML += signature.Gerador().ArquivoFormatoXML;
    }
    g.wGrupo("/inutNFe");
    // Alerts do not stop the writing: the text is complete even when the result is False.
    return g.ListaDeAlertas.Count() == 0;
}

// Needs ID to be set by GerarXML or a read; with an empty ID the name is just "-ped-inu.xml".
std::string TinutNFe::ObterNomeArquivo() const { return DigitsOnly(ID) + "-ped-inu.xml"; }

bool TinutNFe::LerXML(const std::string& CaminhoArquivo) {
    TStringList lines;
    lines.LoadFromFile(CaminhoArquivo);
    return LerXMLFromString(lines.Text());
}

bool TinutNFe::LerXMLFromString(const std::string& AXML) {
    TRetInutNFe resposta;
    TLeitor& l = FLeitor;
    // Our texts are UTF-8 already; bytes that are not are read as code page 1252.
    const std::string texto = AnsiToUtf8(AXML);
    l.SetArquivo(texto);

    bool result = false;
    try {
        result = !l.rExtrai(1, "infInut").empty();
        if (result) {
            // Keeps the text as it was passed in, not the UTF-8 conversion used for reading.
            XML = AXML;
            ID = l.rAtributo("Id", "infInut");
            Versao = l.rAtributo("versao", "infInut");
            const TFaixaInutilizacao f = LerFaixaInutilizacao(l);
            tpAmb = f.tpAmb;
            cUF = f.cUF;
            ano = f.ano;
            CNPJ = f.CNPJ;
            modelo = f.modelo;
            serie = f.serie;
            nNFIni = f.nNFIni;
            nNFFin = f.nNFFin;
            xJust = LerStr(l, "xJust");
        }
        if (!l.rExtrai(1, "Signature").empty()) LerValoresAssinatura(l, signature);
    } catch (const std::exception&) {
        result = false;
    }

    // The reply is read even when the request part was missing or raised an exception, and its
    // outcome replaces the earlier result.
    resposta.Leitor().SetArquivo(texto);
    result = resposta.LerXml();
    if (ID.empty()) {
        ID = resposta.Id;
        tpAmb = resposta.tpAmb;
    }
    // Copied field by field, also after a failed read; a field added to TRetInutNFe has to be
    // added here too.
    TRetInutNFe& r = RetInutNFe;
    r.Id = resposta.Id;
    r.tpAmb = resposta.tpAmb;
    r.verAplic = resposta.verAplic;
    r.cStat = resposta.cStat;
    r.xMotivo = resposta.xMotivo;
    r.cUF = resposta.cUF;
    r.xJust = resposta.xJust;
    r.ano = resposta.ano;
    r.CNPJ = resposta.CNPJ;
    r.Modelo = resposta.Modelo;
    r.Serie = resposta.Serie;
    r.nNFIni = resposta.nNFIni;
    r.nNFFin = resposta.nNFFin;
    r.dhRecbto = resposta.dhRecbto;
    r.nProt = resposta.nProt;
    return result;
}

}  // namespace vrel
