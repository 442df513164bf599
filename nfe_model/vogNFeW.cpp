// The frame of the NF-e document: access key, processed envelope, NFe,
// infNFe, infNFeSupl, Signature and protNFe, and the order of the groups
// inside infNFe.
#include "nfe_model/vogNFeW.h"

#include <string_view>
#include <utility>

#include "foundation/FiscalCodes.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogLayoutTXT.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace vogNFeW {

std::string Invalido() { return ToNativeText("Conteúdo inválido"); }

std::string MaximoOcorrencias(int maximo) {
    return ToNativeText("Número de ocorrências maior que o máximo permitido - Máximo ") + IntToStr(maximo);
}

std::string XmlText(const std::string& text) {
    if (text.find_first_of("&<>\"'") == std::string::npos) return text;
    return ConvertXmlEntities(text, false, true);
}

}  // namespace vogNFeW

namespace {

using vogNFeW::XmlText;

// A CDATA section holding the text; a "]]>" inside is split across two
// sections so that it cannot end the section early.
std::string CData(const std::string& text) {
    return "<![CDATA[" + ReplaceAll(text, "]]>", "]]]]><![CDATA[>") + "]]>";
}

}  // namespace

TNFeW::TNFeW(TNFe* AOwner) : FNFe(AOwner) {
    FGerador.IgnorarTagNivel = "|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|";
    FGerador.Opcoes.QuebraLinha = ";";
}

TNFeW::~TNFeW() = default;

std::string TNFeW::ObterNomeArquivo() const { return DigitsOnly(FNFe->infNFe.ID) + "-nfe.xml"; }

bool TNFeW::GerarXml() {
    TNFe& nfe = *FNFe;
    TGerador& g = FGerador;
    g.ListaDeAlertas.Clear();
    // Each run starts from the document's root: the group path and the
    // indentation of an earlier run are not carried over (the envelope's start
    // tag carries attributes, so its closing tag never took it out of the
    // path, which then grew with every run; a run left by an exception would
    // leave both unbalanced).
    g.TagNivel.clear();
    g.IDNivel.clear();
    g.Opcoes.NivelIdentacao = 0;

    Usar_tcDe4 = nfe.infNFe.Versao() >= 3.10;
    Versao = Copy(nfe.infNFe.VersaoStr(), 9, 4);

    // The access key, and what the model keeps of it.
    const std::string issuer = !nfe.Avulsa.CNPJ.empty() ? nfe.Avulsa.CNPJ : nfe.Emit.CNPJCPF;
    ChaveNFe = BuildAccessKey(nfe.Ide.cUF, issuer, nfe.Ide.serie, nfe.Ide.dEmi, nfe.Ide.nNF,
                              StrToIntDef(TipoEmissaoToCode(nfe.Ide.tpEmis), 0), nfe.Ide.cNF, nfe.Ide.modelo, -1);
    nfe.infNFe.ID = "NFe" + ChaveNFe;
    nfe.Ide.cDV = CheckDigitFromAccessKey(nfe.infNFe.ID);
    nfe.Ide.cNF = NumericCodeFromAccessKey(nfe.infNFe.ID);

    g.LayoutArquivoTXT.Clear();
    if (FOpcoes.GerarTXTSimultaneamente) g.LayoutArquivoTXT.SetText(BuildLayoutTXT(Versao));
    g.ArquivoFormatoXML.clear();
    g.ArquivoFormatoTXT.clear();
    // About a kilobyte per item: the document is appended to one text, which
    // then grows without being copied again and again on large invoices.
    g.ArquivoFormatoXML.reserve(4096 + 1024 * static_cast<std::size_t>(nfe.Det.Count()));

    const std::string ns = std::string(kNFeNamespaceURI);
    const bool processed = !nfe.procNFe.nProt.empty();
    if (processed) g.wGrupo("nfeProc " + nfe.infNFe.VersaoStr() + " xmlns=\"" + ns + "\"");
    g.wGrupo("NFe xmlns=\"" + ns + "\"");
    g.wGrupo("infNFe " + nfe.infNFe.VersaoStr() + " Id=\"" + XmlText(nfe.infNFe.ID) + "\"");
    GerarInfNFe();
    g.wGrupo("/infNFe");

    if (!nfe.infNFeSupl.qrCode.empty()) {
        g.wGrupo("infNFeSupl");
        // The "?p=" form is plain text; any other form goes into a CDATA
        // section (whose markers count in the size).
        const std::string& qr = nfe.infNFeSupl.qrCode;
        const std::string qrText = Pos("?p=", qr) > 0 ? XmlText(qr) : CData(qr);
        g.wCampo(tcStr, "ZX02", "qrCode", 100, 600, 1, qrText, "Texto com o QR-Code impresso no DANFE NFC-e.",
                 false);
        if (nfe.infNFe.Versao() >= 4.00)
            g.wCampo(tcStr, "ZX03", "urlChave", 21, 85, 1, XmlText(nfe.infNFeSupl.urlChave),
                     "URL de consulta por chave de acesso a ser impressa no DANFE NFC-e", false);
        g.wGrupo("/infNFeSupl");
    }

    TSignature& sig = nfe.signature;
    const bool anySignature = !sig.DigestValue.empty() || !sig.SignatureValue.empty() || !sig.X509Certificate.empty();
    const bool fullSignature = !sig.DigestValue.empty() && !sig.SignatureValue.empty() && !sig.X509Certificate.empty();
    bool writeSignature = false;
    switch (FOpcoes.GerarTagAssinatura) {
        case taNunca: writeSignature = false; break;
        case taSempre: writeSignature = true; break;
        case taSomenteSeAssinada: writeSignature = fullSignature; break;
        case taSomenteParaNaoAssinada: writeSignature = !anySignature; break;
    }
    // A document read with a signature must not lose it unnoticed (a group
    // the reader could not take apart reads as empty values, which the
    // default option then leaves out). Only the option that never writes a
    // signature drops it on purpose.
    if (sig.LidaNoDocumento && !(writeSignature && fullSignature) && FOpcoes.GerarTagAssinatura != taNunca)
        g.wAlerta("XS01", "Signature", ToNativeText("Assinatura Digital"),
                  ToNativeText("O documento lido era assinado e a assinatura não foi gerada"));
    if (writeSignature) {
        sig.URI = "#NFe" + DigitsOnly(nfe.infNFe.ID);
        // The group escapes its own values.
        sig.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
        sig.GerarXML();
        g.wTexto(sig.Gerador().ArquivoFormatoXML);
    }

    g.wGrupo("/NFe");

    if (processed) {
        const TProcNFe& prot = nfe.procNFe;
        std::string recibo;
        if (nfe.infNFe.Versao() >= 3.10) {
            recibo = FormatDateTimeKeepingOffset(nfe.Ide.cUF, prot.dhRecbto, prot.dhRecbtoOffset);
        } else {
            recibo = FormatIsoDateTime(StateDateTimeByCode(nfe.Ide.cUF, prot.dhRecbto));
        }
        std::string mensagem;
        if (prot.cMsg > 0 || !prot.xMsg.empty())
            mensagem = "<cMsg>" + IntToStr(prot.cMsg) + "</cMsg><xMsg>" + XmlText(prot.xMsg) + "</xMsg>";
        g.wTexto("<protNFe " + nfe.infNFe.VersaoStr() + "><infProt><tpAmb>" + TipoAmbienteToCode(prot.tpAmb) +
                 "</tpAmb><verAplic>" + XmlText(prot.verAplic) + "</verAplic><chNFe>" + XmlText(prot.chNFe) +
                 "</chNFe><dhRecbto>" + recibo + "</dhRecbto><nProt>" + XmlText(prot.nProt) + "</nProt><digVal>" +
                 XmlText(prot.digVal) + "</digVal><cStat>" + IntToStr(prot.cStat) + "</cStat><xMotivo>" +
                 XmlText(prot.xMotivo) + "</xMotivo>" + mensagem + "</infProt></protNFe>");
        g.wGrupo("/nfeProc");
    }

    g.gtAjustarRegistros(nfe.infNFe.ID);
    // What no XML document may hold whatever the escaping (control
    // characters, U+FFFE, U+FFFF, byte sequences that are not UTF-8) is taken
    // out of the parts written as they stand (the signature group, the
    // protocol, a CDATA section).
    g.ArquivoFormatoXML = XmlCharsOnly(std::move(g.ArquivoFormatoXML));
    return g.ListaDeAlertas.Count() == 0;
}

void TNFeW::GerarInfNFe() {
    const TNFe& nfe = *FNFe;
    const double versao = nfe.infNFe.Versao();
    GerarIde();
    GerarEmit();
    GerarAvulsa();
    // A consumer invoice without an identified consumer has no dest group.
    if (!(nfe.Ide.modelo == 65 && nfe.Dest.CNPJCPF.empty() && nfe.Dest.idEstrangeiro.empty() &&
          nfe.Dest.EnderDest.UF != "EX"))
        GerarDest();
    GerarRetirada();
    GerarEntrega();
    GerarAutXML();
    GerarDet();
    GerarTotal();
    GerarTransp();
    GerarCobr();
    if ((versao >= 3.00 && nfe.Ide.modelo != 55) || versao >= 4.00) GerarPag();
    if (versao >= 4.00) GerarInfIntermed();
    GerarInfAdic();
    GerarExporta();
    GerarCompra();
    GerarCana();
    if (versao >= 4.00) GerarInfRespTec();
}

}  // namespace vrel
