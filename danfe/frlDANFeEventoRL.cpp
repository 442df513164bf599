/*
 * Builds and fills the one-page form that shows a single fiscal event, then prints it or saves it
 * as PDF. Criar attaches the event and its optional invoice to a new form before Montar assembles
 * it. Construir lays out named bands and cells, and Preencher later finds them by those names, so
 * a name has to match in both places. The event's type decides the title, the bands shown, the
 * text of the memos and the band the watermark is centred on. Without an invoice the party bands
 * are hidden, and the invoice's model, series, number and date are read from the access key.
 */
#include "danfe/frlDANFeEventoRL.h"

#include <algorithm>

#include "danfe/DFeReportTavrin.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "foundation/EventCodes.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "nfe_model/VrelDFeUtil.h"
#include "report/RLBarcode.h"
#include "platform/Text.h"
#include "report/RLImage.h"

namespace vrel {

namespace {
constexpr int kLinha = 36;  // one row of framed cells
constexpr int kTagCampo = 70;  // field cells and texts: bold as the printer's font option says
constexpr int kTopoMarca = 300;  // the watermark's top when no band places it

// Characters `inicio` (from 1) to `fim` of the key, or what of them it has.
std::string Trecho(const std::string& chave, std::size_t inicio, std::size_t fim) {
    // Returning here keeps substr from throwing when the key ends before the piece starts. A key
    // cut to 27 digits asked for 26 to 28 gives min(28, 27) - 26 + 1 = 2 characters, taken from
    // index 25.
    if (chave.size() < inicio) return "";
    return chave.substr(inicio - 1, std::min(fim, chave.size()) - inicio + 1);
}

// The document's short name in its print job's title.
std::string NomeNoTrabalho(const TInfEvento& evento) {
    // Types not listed here, such as the recipient's confirmation, are named "Evento" followed by
    // their code, or "Evento" alone when the code is empty.
    switch (evento.tpEvento) {
        case teCCe: return "CC-e";
        case teCancelamento: return "Cancelamento";
        case teCancSubst: return "Cancelamento por substituição";
        case teEPECNFe: return "EPEC";
        default: break;
    }
    const std::string codigo = evento.TipoEvento();
    return codigo.empty() ? "Evento" : "Evento " + codigo;
}

// Types that show a justification and carry the watermark down to the recipient band. teCancSubst
// has a justification too but is left out: Preencher adds it by a separate test, and BandaDaMarca
// gives it no band.
bool Justificativa(TvogTpEvento t) {
    return t == teCancelamento || t == teManifDestConfirmacao || t == teManifDestCiencia ||
           t == teManifDestDesconhecimento || t == teManifDestOperNaoRealizada;
}
}  // namespace

TfrlDANFeEventoRLRetrato::TfrlDANFeEventoRLRetrato() : TfrlDocumentoRL("frlDANFeEventoRLRetrato", "RLEvento") {
    // Stays as the title for an event without its invoice; with one, Preencher replaces it by the
    // digits of the invoice's ID.
    Relatorio().SetTitle("Danfe Retrato ");
    Relatorio().Margins().SetLeftMargin(7);
    Relatorio().Margins().SetTopMargin(7);
    Relatorio().Margins().SetRightMargin(7);
    Relatorio().Margins().SetBottomMargin(7);
}

std::string TfrlDANFeEventoRLRetrato::TituloDoEvento(const TInfEvento& evento) {
    // Titles fixed by type win over the description the event carries, which is used just for
    // types not listed here. That description is trimmed before the test, so one made of blanks
    // falls through to the code table.
    switch (evento.tpEvento) {
        case teCCe: return "CARTA DE CORREÇÃO ELETRÔNICA";
        case teCancelamento: return "CANCELAMENTO DE NF-E";
        case teManifDestConfirmacao: return "CONFIRMAÇÃO DA OPERAÇÃO";
        case teManifDestCiencia: return "CIÊNCIA DA EMISSÃO/OPERAÇÃO";
        case teManifDestDesconhecimento: return "DESCONHECIMENTO DA OPERAÇÃO";
        case teManifDestOperNaoRealizada: return "OPERAÇÃO NÃO REALIZADA";
        case teEPECNFe: return "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC";
        case teCancSubst: return "CANCELAMENTO DE NF-E POR SUBSTITUIÇÃO";
        default: break;
    }
    // any other type: its own description, from the event or the code table, or its code
    if (!Trim(evento.detEvento.descEvento).empty()) return AnsiUpperCase(Trim(evento.detEvento.descEvento));
    const std::string desc = DescEventoDoTipo(evento.tpEvento);
    if (!desc.empty()) return AnsiUpperCase(desc);
    const std::string codigo = evento.TipoEvento();
    return codigo.empty() ? "EVENTO" : "EVENTO " + codigo;
}

// Lays three rows of cells for one party from `y` down. `p` ("Emit" or "Dest") goes into each
// control's name, and PreencherParte rebuilds the same names, so a cell renamed here must be
// renamed there.
void TfrlDANFeEventoRLRetrato::ConstruirParte(TRLBand& b, const std::string& p, int y) {
    const int W = largura_;
    // Columns are given on a grid 756 units wide and scaled to the real width. With W = 712,
    // x(560) is 560 * 712 / 756 = 527. Multiplying before dividing matters, as 560 / 756 alone is
    // 0 in integers. Two neighbouring cells use the same x(v), so rounding opens no gap between
    // them.
    auto x = [W](int v) { return v >= 756 ? W : v * W / 756; };
    Celula(b, x(0), x(560), y, kLinha, "NOME / RAZÃO SOCIAL", "rll" + p + "Nome");
    Celula(b, x(560), x(756), y, kLinha, "CNPJ / CPF", "rll" + p + "CNPJ");
    Celula(b, x(0), x(400), y + kLinha, kLinha, "ENDEREÇO", "rll" + p + "Endereco");
    Celula(b, x(400), x(600), y + kLinha, kLinha, "BAIRRO / DISTRITO", "rll" + p + "Bairro");
    Celula(b, x(600), x(756), y + kLinha, kLinha, "CEP", "rll" + p + "CEP");
    Celula(b, x(0), x(330), y + 2 * kLinha, kLinha, "MUNICÍPIO", "rll" + p + "Cidade");
    Celula(b, x(330), x(520), y + 2 * kLinha, kLinha, "FONE / FAX", "rll" + p + "Fone");
    Celula(b, x(520), x(580), y + 2 * kLinha, kLinha, "UF", "rll" + p + "UF");
    Celula(b, x(580), x(756), y + 2 * kLinha, kLinha, "INSCRIÇÃO ESTADUAL", "rll" + p + "IE");
}

void TfrlDANFeEventoRLRetrato::Construir(int largura) {
    // Kept in the form because ConstruirParte and Preencher need the width after this parameter is
    // gone.
    largura_ = largura;
    const int W = largura;
    auto x = [W](int v) { return v >= 756 ? W : v * W / 756; };
    TRLBand& cab = *NovaBanda("rlbCabecalho", btHeader, 80);
    Quadro(cab, TRect{0, 0, W - 1, 79});
    auto* logo = new TRLImage(&Relatorio());
    logo->SetName("rliLogo");
    logo->SetParent(&cab);
    logo->SetAutoSize(false);
    // Box and scaled mode are settled here, before Preencher loads the file, because CarregarLogo
    // keeps the picture at the size this box shows. The logo stays hidden until a picture has
    // loaded.
    logo->SetBounds(4, 7, 100, 66);
    logo->SetScaled(true);
    logo->Center = true;
    logo->Visible = false;
    Registrar("rliLogo", logo);
    // The three heading lines start at 8 and span nearly the whole width; Preencher moves them to
    // the right when a logo takes the left side.
    Rotulo(cab, "rllTitulo", 8, 6, W - 26, 22, "NOME DO EVENTO", 16, true, taCenter, 40);
    Rotulo(cab, "rllCabecalhoLinha1", 8, 32, W - 26, 17,
           "Não possui valor fiscal. Simples representação do evento indicado abaixo.", 13, false, taCenter, 40);
    Rotulo(cab, "rllCabecalhoLinha2", 8, 50, W - 26, 17, "CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA.",
           13, false, taCenter, 40);

    TRLBand& nfe = *NovaBanda("rlbNFe", btTitle, 106);
    Rotulo(nfe, "rllGrupoNFe", 2, 3, W - 4, 17, "NOTA FISCAL ELETRÔNICA", 13, true, taLeftJustify, 30);
    Celula(nfe, x(0), x(70), 22, kLinha, "MODELO", "rllModeloNF");
    Celula(nfe, x(70), x(140), 22, kLinha, "SÉRIE", "rllSerieNF");
    Celula(nfe, x(140), x(260), 22, kLinha, "NÚMERO", "rllNumNF");
    Celula(nfe, x(260), x(380), 22, kLinha, "MÊS / ANO DA EMISSÃO", "rllMesAnoEmissaoNF");
    Celula(nfe, x(380), W - 1, 22, kLinha, "CHAVE DE ACESSO", "rllChaveNFe");
    auto* barra = new TRLBarcode(&Relatorio());
    barra->SetName("rlbCodigoBarras");
    barra->SetParent(&nfe);
    // Code 128 set C packs digits in pairs, so it takes digits alone and an even number of them,
    // as the 44 digits of an access key are.
    barra->SetBarcodeType(bcCode128C);
    // Centred: with W = 756 the left edge is (756 - 286) / 2 = 235. The cells above end at 22 + 36
    // = 58, so the bars, from 64 to 98, stay clear of them and inside the band's 106 pixels.
    barra->SetBounds((W - 286) / 2, 64, 286, 34);
    Registrar("rlbCodigoBarras", barra);

    // 22 pixels for the heading, three rows of 36 and 4 to spare make 134. The rows start at 22,
    // 58 and 94; another row needs another kLinha in this height.
    TRLBand& ev = *NovaBanda("rlbEvento", btTitle, 22 + 3 * kLinha + 4);
    Rotulo(ev, "rllNomeEvento", 2, 3, W - 4, 17, "NOME DO EVENTO", 13, true, taLeftJustify, 30);
    Celula(ev, x(0), x(150), 22, kLinha, "ORGAO", "rllOrgao");
    Celula(ev, x(150), x(450), 22, kLinha, "AMBIENTE", "rllAmbiente");
    Celula(ev, x(450), W - 1, 22, kLinha, "DATA / HORA DO EVENTO", "rllDataHoraEvento");
    Celula(ev, x(0), x(110), 22 + kLinha, kLinha, "EVENTO", "rllEvento");
    Celula(ev, x(110), x(450), 22 + kLinha, kLinha, "DESCRIÇÃO DO EVENTO", "rllDescrEvento");
    Celula(ev, x(450), x(600), 22 + kLinha, kLinha, "SEQUÊNCIA DO EVENTO", "rllSeqEvento");
    Celula(ev, x(600), W - 1, 22 + kLinha, kLinha, "VERSÃO DO EVENTO", "rllVersaoEvento");
    Celula(ev, x(0), x(450), 22 + 2 * kLinha, kLinha, "STATUS", "rllStatusEvento");
    Celula(ev, x(450), x(600), 22 + 2 * kLinha, kLinha, "PROTOCOLO", "rllProtocoloEvento");
    Celula(ev, x(600), W - 1, 22 + 2 * kLinha, kLinha, "DATA / HORA DO REGISTRO", "rllDataHoraRegistro");

    // the texts that grow: framed memos in bands that grow with them
    auto caixaDeTexto = [&](const std::string& banda, TRLBandType tipo, const std::string& titulo,
                            const std::string& nomeTitulo, const std::string& memo) {
        TRLBand& b = *NovaBanda(banda, tipo, 44);
        // The memo's text has no fixed length, so the band has to follow its height. Positions
        // below this band are therefore unknown until the report has laid out the page, which is
        // why the watermark is placed late.
        b.SetAutoSize(true);
        b.SetAutoExpand(true);
        Rotulo(b, nomeTitulo, 2, 3, W - 4, 17, titulo, 13, true, taLeftJustify, 30);
        Quadro(b, TRect{0, 20, W - 1, -2});
        // The last argument, 70, is the value of kTagCampo, the tag Preencher passes to
        // NegritoDaTag for bold or regular text. Changing the constant means changing this one
        // too.
        TRLMemo* m = Memo(b, memo, 4, 23, W - 8, 16, 12, true, 70);
        m->Alignment = taLeftJustify;
    };
    caixaDeTexto("rlbJustificativa", btTitle, "JUSTIFICATIVA", "rllJustificativa", "rlmJustificativa");

    TRLBand& emit = *NovaBanda("rlbEmitente", btTitle, 22 + 3 * kLinha + 4);
    Rotulo(emit, "rllGrupoEmitente", 2, 3, W - 4, 17, "EMITENTE", 13, true, taLeftJustify, 30);
    ConstruirParte(emit, "Emit", 22);
    TRLBand& dest = *NovaBanda("rlbDestinatario", btTitle, 22 + 3 * kLinha + 4);
    Rotulo(dest, "rllGrupoDestinatario", 2, 3, W - 4, 17, "DESTINATÁRIO / REMETENTE", 13, true, taLeftJustify, 30);
    ConstruirParte(dest, "Dest", 22);

    // This band serves two types: a correction letter shows its conditions of use here, and an
    // EPEC its recipient and amounts. Preencher sets the heading in RLLabel21 to suit.
    caixaDeTexto("rlbCondUso", btTitle, "CONDIÇÕES DE USO", "RLLabel21", "rlmCondUso");
    caixaDeTexto("rlbCorrecao", btSummary, "CORREÇÃO", "RLLabel6", "rlmCorrecao");

    TRLBand& rodape = *NovaBanda("rlbUsuario", btFooter, 16);
    rodape.AlignToBottom = true;
    Rotulo(rodape, "rllUsuario", 2, 3, W / 2, 12, "", 8, false, taLeftJustify, 0);
    Rotulo(rodape, "rllSistema", W / 2, 3, W / 2 - 4, 12, "", 8, false, taRightJustify, 0);

    // The watermark lies on the report itself, which prints its plain
    // controls when a page opens, before any band: behind the bands.
    auto* marca = new TRLImage(&Relatorio());
    marca->SetName("rliMarcaDagua1");
    marca->SetParent(&Relatorio());
    marca->SetAutoSize(false);
    // The position is provisional. PosicionarMarca centres the picture across the page in every
    // case, but keeps this top for a type that BandaDaMarca gives no band, such as teCancSubst.
    marca->SetBounds(0, kTopoMarca, 353, 245);
    marca->SetScaled(true);
    marca->Center = true;
    marca->Visible = false;
    Registrar("rliMarcaDagua1", marca);
}

const char* TfrlDANFeEventoRLRetrato::BandaDaMarca(TvogTpEvento tipo) {
    // Preencher hides rlbCorrecao for an EPEC, so there the search in PosicionarMarca settles on
    // the nearest shown band above it, normally rlbCondUso.
    if (tipo == teCCe || tipo == teEPECNFe) return "rlbCorrecao";
    if (Justificativa(tipo)) return "rlbDestinatario";
    // Null is a valid answer and means that the watermark keeps its own top.
    return nullptr;
}

void TfrlDANFeEventoRLRetrato::PosicionarMarca(TRLCustomControl& marca) {
    // Centred across the report; down the page, centred between the page's
    // top and the bottom of the band the event's type chooses, where the
    // report has stacked it. A hidden band yields to the nearest shown band
    // above it (an event without its invoice has no recipient band).
    int topo = marca.Top();
    if (const char* nome = BandaDaMarca(fpEventoNFe->InfEvento.tpEvento)) {
        // Must list the bands from top to bottom as they are stacked, since the loop takes the
        // last shown one up to the chosen name. A band added to Construir above the chosen one
        // belongs here at its place.
        static const char* const kOrdem[] = {"rlbCabecalho", "rlbNFe",          "rlbEvento",  "rlbJustificativa",
                                             "rlbEmitente",  "rlbDestinatario", "rlbCondUso", "rlbCorrecao"};
        // -1 marks that no shown band has been met, in which case the top stays as it was.
        int base = -1;
        for (const char* b : kOrdem) {
            const TRLCustomControl& banda = *Controle(b);
            // Updated before the name is compared, so the chosen band counts when it is shown. For
            // a cancellation without its invoice, rlbEmitente and rlbDestinatario are skipped and
            // the bottom of rlbJustificativa remains.
            if (banda.Visible) base = banda.Top() + banda.Height();
            if (std::string(b) == nome) break;
        }
        // Half the band's bottom less half the picture's height. A bottom at 700 and a height of
        // 245 give 350 - 122 = 228, so the picture runs from 228 to 473.
        if (base >= 0) topo = base / 2 - marca.Height() / 2;
    }
    const int esquerda = Relatorio().Width() / 2 - marca.Width() / 2;
    marca.SetBounds(esquerda, topo, marca.Width(), marca.Height());
}

// Fills the cells ConstruirParte named with the same prefix. The caller passes single values
// because issuer and recipient keep their addresses in different members of the invoice.
void TfrlDANFeEventoRLRetrato::PreencherParte(const std::string& p, const std::string& nome, const std::string& cnpj,
                                              const std::string& xLgr, const std::string& nro,
                                              const std::string& xCpl, const std::string& bairro, int cep,
                                              const std::string& municipio, const std::string& fone,
                                              const std::string& uf, const std::string& ie) {
    L("rll" + p + "Nome").SetCaption(nome);
    L("rll" + p + "CNPJ").SetCaption(FormatCpfOrCnpj(cnpj));
    // The complement brings its own blank, so a missing one leaves no blank at the end: "Rua A,
    // 10" or "Rua A, 10 Sala 2".
    L("rll" + p + "Endereco").SetCaption(xLgr + ", " + nro + (xCpl.empty() ? "" : " " + xCpl));
    L("rll" + p + "Bairro").SetCaption(bairro);
    L("rll" + p + "CEP").SetCaption(FormatCepNumber(cep));
    L("rll" + p + "Cidade").SetCaption(municipio);
    L("rll" + p + "Fone").SetCaption(FormatPhoneNumber(fone));
    L("rll" + p + "UF").SetCaption(uf);
    L("rll" + p + "IE").SetCaption(ie);
}

void TfrlDANFeEventoRLRetrato::Preencher() {
    TVrelNFeDANFeRL& d = *fpDANFe;
    const TInfEvento& ev = fpEventoNFe->InfEvento;
    const TRetInfEvento& ret = fpEventoNFe->RetInfEvento;
    for (const char* n : {"rllModeloNF", "rllSerieNF"}) L(n).Alignment = taCenter;
    // fonts: the field cells and the texts bold or regular as the printer asks
    NegritoDaTag(kTagCampo, d.Fonte().Negrito);
    // the bands by type
    const TvogTpEvento tipo = ev.tpEvento;
    // Tested again below before the invoice is read; fpNFe is null for an event whose invoice was
    // neither given nor found.
    const bool comNota = fpNFe != nullptr;
    Controle("rlbEmitente")->Visible = comNota;
    Controle("rlbDestinatario")->Visible = comNota;
    // Hides the text bands a type has no use for. The memos filled in the switch further down must
    // belong to bands left visible here, so a type added to one needs its place in the other.
    if (tipo == teCCe) {
        Controle("rlbJustificativa")->Visible = false;
    } else if (Justificativa(tipo) || tipo == teCancSubst) {
        Controle("rlbCondUso")->Visible = false;
        Controle("rlbCorrecao")->Visible = false;
    } else if (tipo == teEPECNFe) {
        Controle("rlbJustificativa")->Visible = false;
        Controle("rlbCorrecao")->Visible = false;
    }
    // header: the logo, when the printer has one that loads
    auto& logo = static_cast<TRLImage&>(*Controle("rliLogo"));
    std::string motivo;
    // An empty name short-circuits the load and leaves `motivo` empty, which Avisar ignores. A
    // missing logo setting is thus silent, while a file that fails to load is reported and the
    // document still prints.
    const bool temLogo = !d.Logo.empty() && TDFeReportTavrin::CarregarLogo(logo, d.Logo, &motivo, &d.Figuras());
    d.Avisar(motivo);
    logo.Visible = temLogo;
    for (const char* n : {"rllTitulo", "rllCabecalhoLinha1", "rllCabecalhoLinha2"}) {
        TRLCustomControl& c = *Controle(n);
        // The logo covers 4 to 104, so the headings move to 108. The width of largura_ - 116 ends
        // them 8 pixels before the right edge: with 756, 108 + 640 = 748.
        if (temLogo) c.SetBounds(108, c.Top(), largura_ - 116, c.Height());
    }
    // the watermark, when the printer names a picture file that exists
    auto& marca = static_cast<TRLImage&>(*Controle("rliMarcaDagua1"));
    std::string motivoMarca;
    if (!TDFeReportTavrin::CarregarMarcaDagua(marca, d.MarcadAgua, motivoMarca, &d.Figuras())) {
        d.Avisar(motivoMarca);
    } else {
        // Runs when the picture is about to print, since the tops and heights PosicionarMarca
        // reads are not final while the form is being filled. The lambda holds `this`, so the form
        // must live until printing or saving ends.
        marca.BeforePrint = [this](TRLCustomControl& c, bool& printIt) {
            printIt = true;
            PosicionarMarca(c);
        };
    }
    // from the key
    const std::string chave = DigitsOnly(ev.chNFe);
    // The key has fixed positions: 3 to 6 year and month, 21 and 22 model, 23 to 25 series, 26 to
    // 34 number. Reading them here fills the cells even when the event comes without its invoice.
    L("rllModeloNF").SetCaption(Trecho(chave, 21, 22));
    L("rllSerieNF").SetCaption(Trecho(chave, 23, 25));
    // The nine digits are shown in groups of three with their leading zeros: 000012345 prints as
    // 000.012.345.
    L("rllNumNF").SetCaption(Trecho(chave, 26, 28) + "." + Trecho(chave, 29, 31) + "." + Trecho(chave, 32, 34));
    // The key holds the year before the month, so the pieces are swapped: "2403" at positions 3 to
    // 6 prints as "03/24".
    L("rllMesAnoEmissaoNF").SetCaption(Trecho(chave, 5, 6) + "/" + Trecho(chave, 3, 4));
    L("rllChaveNFe").SetCaption(FormatAccessKey(chave));
    Controle("rlbCodigoBarras")->SetCaption(chave);
    // the print job (and the file a PDF printer makes of it) carries the
    // document and its invoice's key, not the program's and its form's names
    Relatorio().SetJobTitle(chave.empty() ? NomeNoTrabalho(ev) : NomeNoTrabalho(ev) + " " + chave);
    // the event
    L("rllOrgao").SetCaption(std::to_string(ev.cOrgao()));
    // Whatever is not production prints as a test without fiscal value, including a value that is
    // neither of the two.
    L("rllAmbiente").SetCaption(ev.tpAmb == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL");
    L("rllDataHoraEvento").SetCaption(FormatDateTimeBrazilian(ev.dhEvento));
    L("rllEvento").SetCaption(ev.TipoEvento());
    L("rllDescrEvento").SetCaption(!ev.detEvento.descEvento.empty() ? ev.detEvento.descEvento : ev.DescEvento());
    L("rllSeqEvento").SetCaption(std::to_string(ev.nSeqEvento));
    L("rllVersaoEvento").SetCaption(ev.versaoEvento);
    // a request without an answer has no registration: its cells stay empty
    L("rllStatusEvento").SetCaption(ret.cStat > 0 ? std::to_string(ret.cStat) + " - " + ret.xMotivo : ret.xMotivo);
    L("rllProtocoloEvento").SetCaption(ret.nProt);
    // A zero date means no registration and must not reach the formatter, which would be given a
    // date that does not exist.
    L("rllDataHoraRegistro").SetCaption(ret.dhRegEvento > 0 ? FormatDateTimeBrazilian(ret.dhRegEvento) : "");
    // the parties
    if (comNota) {
        const TNFe& n = *fpNFe;
        const auto& e = n.Emit.EnderEmit;
        PreencherParte("Emit", n.Emit.xNome, n.Emit.CNPJCPF, e.xLgr, e.nro, e.xCpl, e.xBairro, e.CEP, e.xMun, e.fone,
                       e.UF, n.Emit.IE);
        const auto& r = n.Dest.EnderDest;
        PreencherParte("Dest", n.Dest.xNome, n.Dest.CNPJCPF, r.xLgr, r.nro, r.xCpl, r.xBairro, r.CEP, r.xMun, r.fone,
                       r.UF, n.Dest.IE);
    }
    // the type's texts
    const std::string titulo = TituloDoEvento(ev);
    // The same title goes into the page header and above the event's cells, so both follow
    // TituloDoEvento.
    L("rllTitulo").SetCaption(titulo);
    L("rllNomeEvento").SetCaption(titulo);
    auto memo = [this](const char* nome, const std::string& texto) {
        // The cast is unchecked: `nome` must be one of the memos made by caixaDeTexto in
        // Construir.
        static_cast<TRLMemo&>(*Controle(nome)).SetText(texto);
    };
    switch (tipo) {
        case teCCe: {
            L("RLLabel21").SetCaption("CONDIÇÕES DE USO");
            // Puts each item of the conditions on a line of its own: semicolons become line
            // breaks, then the first item is split from its introduction. "a: I - b; II - c"
            // becomes "a:", "I - b" and " II - c".
            memo("rlmCondUso",
                 ReplaceAll(ReplaceAll(ev.detEvento.xCondUso(), ";", "\r\n"), ": I", ":\r\nI"));
            memo("rlmCorrecao", ReplaceAll(ev.detEvento.xCorrecao, ";", "\r\n"));
            break;
        }
        case teCancelamento:
        case teManifDestOperNaoRealizada: memo("rlmJustificativa", ev.detEvento.xJust); break;
        // The key of the referenced invoice goes on a second line of the same memo, as no cell of
        // the form is set aside for it.
        case teCancSubst: memo("rlmJustificativa", ev.detEvento.xJust + "\r\n" + ev.detEvento.chNFeRef); break;
        case teEPECNFe: {
            L("RLLabel21").SetCaption("DESCRIÇÃO");
            auto valor = [](Currency v) { return FormatFloatBrazilian(v.ToExtended(), "#,###,###,###,##0.00"); };
            // The labels are padded to 16 characters so that the colons line up, which holds in a
            // fixed-pitch font. A new line needs the same padding.
            memo("rlmCondUso", "Destinatário    : " + ev.detEvento.dest.CNPJCPF + "\r\nValor da Nota   : " +
                                   valor(ev.detEvento.vNF) + "\r\nValor do ICMS   : " + valor(ev.detEvento.vICMS) +
                                   "\r\nValor do ICMS ST: " + valor(ev.detEvento.vST));
            break;
        }
        // Takes the remaining recipient events and any type not named above.
        default: memo("rlmJustificativa", ev.detEvento.xJust); break;
    }
    // footer
    L("rllSistema").SetCaption(d.Sistema);
    L("rllSistema").Visible = !d.Sistema.empty();
    L("rllUsuario").SetCaption("DATA / HORA DA IMPRESSÃO: " + FormatDateTimeBrazilian(Now()) + " - " + d.Usuario);
    // The time of printing shares this label with the user, so neither prints when no user is set.
    L("rllUsuario").Visible = !d.Usuario.empty();
    // document information
    if (comNota) {
        const TNFe& n = *fpNFe;
        const std::string numero = NumeroNoveDigitos(n.Ide.nNF);
        // These properties describe the invoice, so an event without one does not set them.
        TituloPDF("Evento - Nota fiscal nº " + numero,
                  "Número:" + numero + "; Data de emissão: " + FormatDateBrazilian(n.Ide.dEmi) + "; Destinatário: " +
                      n.Dest.xNome + "; CNPJ: " + n.Dest.CNPJCPF + "; Valor total: " +
                      FormatFloatBrazilian(n.Total.ICMSTot.vNF.ToExtended(), ",0.00"));
        Relatorio().SetTitle(DigitsOnly(n.infNFe.ID));
    }
}

std::unique_ptr<TfrlDANFeEventoRLRetrato> TfrlDANFeEventoRLRetrato::Criar(TVrelNFeDANFeRL& ADANFe,
                                                                         TInfEventoCollectionItem& evento,
                                                                         TNFe* ANFe) {
    auto form = std::make_unique<TfrlDANFeEventoRLRetrato>();
    // Event and invoice are set before Montar because building the content reads them. The form
    // keeps bare pointers and owns neither, so both must outlive it.
    form->fpEventoNFe = &evento;
    form->fpNFe = ANFe;
    form->Montar(ADANFe);
    return form;
}

void TfrlDANFeEventoRLRetrato::Imprimir(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe, TNFe* ANFe) {
    // The temporary form lives until the end of this statement, which covers the whole print run.
    // The base is named explicitly because the static Imprimir of this class hides the inherited
    // one.
    Criar(ADANFe, FEventoNFe, ANFe)->TfrlDocumentoRL::Imprimir();
}

void TfrlDANFeEventoRLRetrato::SalvarPDF(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe,
                                         const std::string& AFile, TNFe* ANFe) {
    // Builds a new form for each export, so nothing filled in for one event carries over to the
    // next.
    Criar(ADANFe, FEventoNFe, ANFe)->TfrlDocumentoRL::SalvarPDF(AFile);
}

void TfrlDANFeEventoRLRetrato::SalvarPDF(TVrelNFeDANFeRL& ADANFe, TInfEventoCollectionItem& FEventoNFe,
                                         TStream& AStream, TNFe* ANFe) {
    // Same path as the file export, with the stream's owner left in charge of it after the call.
    Criar(ADANFe, FEventoNFe, ANFe)->TfrlDocumentoRL::SalvarPDF(AStream);
}

}  // namespace vrel
