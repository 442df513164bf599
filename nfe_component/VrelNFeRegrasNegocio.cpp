// The frame of the business-rule check and the rules on the document as a
// whole: identification, issuer, places, carrier, then the NFC-e block, or
// the NF-e block with its layout 4.00 rules (payment group, billing and
// instalments).
#include "nfe_component/VrelNFeRegrasNegocio.h"

#include <initializer_list>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

using regras::Um;

// Text made only of blanks counts as not filled in, so a rule that uses this test treats a field
// of spaces like a missing one.
bool Preenchido(std::string_view texto) { return !Trim(texto).empty(); }

// The first two characters of the number's decimal text read back as an
// integer (0 when they are not a number).
int DoisPrimeirosDigitos(int numero) {
    // Works on the decimal text, so the number needs no fixed length: 3550308 gives "35" and then
    // 35, while 0 gives "0" and then 0. The municipality rules compare the result with a state
    // code.
    int valor = 0;
    return TryStrToInt(Copy(IntToStr(numero), 1, 2), valor) ? valor : 0;
}

// The length of the trimmed digits of a CNPJ or CPF text.
std::size_t TamanhoDigitos(std::string_view cnpjcpf) { return Trim(DigitsOnly(cnpjcpf)).size(); }

// The state code a place's municipality must start with: 99 abroad.
int CodigoUFDoLocal(const std::string& uf) { return uf == "EX" ? 99 : UfAbbrevToCode(uf); }

// A TDateTime counts days, so minutes are written as a fraction of the 1440 in a day: ten minutes
// is about 0.00694.
constexpr TDateTime kDezMinutos = 10.0 / (24.0 * 60.0);
constexpr TDateTime kCincoMinutos = 5.0 / (24.0 * 60.0);

}  // namespace

bool UFProibeEntregaDomicilio(std::string_view uf) { return uf == "XX"; }

// Builds a checker for this one call and returns its collected messages. An empty result means
// that no rule failed.
std::string VerificarRegrasNegocioNFe(const TNFe& nfe, const TContextoRegrasNFe& contexto) {
    return TRegrasNegocioNFe(nfe, contexto).Executar();
}

// Records a broken rule and lets the check go on, so one run can report several problems. The line
// break closes each message, which keeps the collected text at one rejection per line.
void TRegrasNegocioNFe::Falha(std::string_view mensagem) {
    FErros.append(mensagem);
    FErros.append("\r\n");
}

// The message must end with its bracket still open, because the item number and the closing
// bracket are added here: a text ending in "[item " with item 3 becomes "[item 3]".
void TRegrasNegocioNFe::FalhaItem(std::string_view mensagem, int nItem) {
    FErros.append(mensagem);
    FErros.append(IntToStr(nItem));
    FErros.append("]\r\n");
}

// Runs the rule groups in a fixed order, which is also the order of the messages in the result. No
// group stops the next one, so later rules must cope with data that earlier rules have already
// rejected.
std::string TRegrasNegocioNFe::Executar() {
    // Without this, a second run on the same object would repeat the messages of the first.
    FErros.clear();
    RegrasDocumento();
    // A model other than 65 or 55 gets no block of its own, but still goes through the document
    // rules above and the four shared groups below.
    if (FNFe.Ide.modelo == 65) {
        RegrasNFCe();
    } else if (FNFe.Ide.modelo == 55) {
        RegrasNFe();
        // The layout 4.00 rules come on top of the general NF-e rules and do not replace them.
        if (FNFe.infNFe.Versao() >= 4.0) RegrasNFe400();
    }
    RegrasAutXML();
    RegrasItens();
    RegrasTotais();
    RegrasPagamentos();
    return FErros;
}

// ---- Document rules (every model) ------------------------------------------------------------

void TRegrasNegocioNFe::RegrasDocumento() {
    const TIde& ide = FNFe.Ide;
    const TEmit& emit = FNFe.Emit;
    const TDateTime recepcao = FCtx.Recepcao;
    const TvogTipoEmissao forma = FCtx.FormaEmissao;

    if (FNFe.infNFe.Versao() < 3.10) Falha("701-Rejeição: Versão inválida");
    // The comparison of the key with the invoice's fields was made by the caller; only its outcome
    // arrives here. Rule 253 below tests the key text by itself, so either rule can fail without
    // the other.
    if (!FCtx.ChaveConfere)
        Falha("502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
              "correspondentes");
    if (!IsAcceptableRandomCode(ide.cNF, ide.nNF, 8)) Falha("897-Rejeição: Código numérico em formato inválido ");
    // Both sides are compared as text: municipality 3550308 gives "35", which matches a configured
    // state code of 35. This ties the issuer to the configured authority, while rule 273 ties the
    // same municipality to the state in the issuer's own address.
    if (Copy(IntToStr(emit.EnderEmit.cMun), 1, 2) != IntToStr(FCtx.UFCodigo))
        Falha("226-Rejeição: Código da UF do Emitente diverge da UF autorizadora");
    // The entry point sets the reception time five minutes ahead of the clock, so an issue time up
    // to five minutes in the future still passes.
    if (ide.dEmi > recepcao) Falha("703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
    // The difference is in days with a fraction: exactly 30 days passes, 30 days and one minute
    // fails.
    if (recepcao - ide.dEmi > 30) Falha("228-Rejeição: Data de Emissão muito atrasada");
    if (!IsValidAccessKey(FNFe.infNFe.ID))
        Falha("253-Rejeição: Digito Verificador da chave de acesso composta inválida");
    if (!IsValidMunicipalityCode(ide.cMunFG))
        Falha("270-Rejeição: Código Município do Fato Gerador: dígito inválido");
    if (DoisPrimeirosDigitos(ide.cMunFG) != UfAbbrevToCode(emit.EnderEmit.UF))
        Falha("271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente");
    if (Um(ide.tpEmis, {teSCAN, teSVCAN, teSVCRS}) && forma == teNormal)
        Falha("570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC");
    // The rules around here compare two different things: the emission type written in the invoice
    // and the one configured for sending. Both must agree on SCAN, and this rule covers the side
    // where only the configuration says so.
    if (ide.tpEmis != teSCAN && forma == teSCAN)
        Falha("571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN");
    if (Um(forma, {teSVCAN, teSVCRS}) && !Um(ide.tpEmis, {teSVCAN, teSVCRS}))
        Falha("713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada");
    if (FCtx.Ambiente != ide.tpAmb)
        Falha("252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e "
              "difere do ambiente do Web Service)");
    if (Um(ide.procEmi, {peAvulsaFisco, peAvulsaContribuinte}) && ide.tpEmis != teNormal)
        Falha("370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido");
    // A contingency date of 0 stands for "not given". Under normal emission either a reason or a
    // date is enough to fail.
    if (ide.tpEmis == teNormal && (!ide.xJust.empty() || ide.dhCont != 0))
        Falha("556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal");
    if (Um(ide.tpEmis, {teContingencia, teFSDA, teOffLine}) && ide.xJust.empty())
        Falha("557-A Justificativa de entrada em contingência deve ser informada");
    if (ide.dhCont > recepcao)
        Falha("558-Rejeição: Data de entrada em contingência posterior a data de recebimento");
    // The test for a positive date is needed because an absent one is 0, which would otherwise
    // count as far more than 30 days late. Rule 558 above needs no such guard, since 0 is not
    // later than the reception time.
    if (ide.dhCont > 0 && recepcao - ide.dhCont > 30)
        Falha("569-Rejeição: Data de entrada em contingência muito atrasada");
    if (!IsValidCpfOrCnpj(emit.CNPJCPF)) Falha("207-Rejeição: CNPJ do emitente inválido");
    if (!IsValidMunicipalityCode(emit.EnderEmit.cMun))
        Falha("272-Rejeição: Código Município do Emitente: dígito inválido");
    if (DoisPrimeirosDigitos(emit.EnderEmit.cMun) != UfAbbrevToCode(emit.EnderEmit.UF))
        Falha("273-Rejeição: Código Município do Emitente: difere da UF do emitente");
    if (emit.IE.empty()) Falha("229-Rejeição: IE do emitente não informada");
    if (!IsValidStateRegistration(emit.IE, emit.EnderEmit.UF)) Falha("209-Rejeição: IE do emitente inválida ");
    // Only a document of 14 or more digits is tested as a CNPJ, so a recipient with a CPF or with
    // no document passes here. The CPF test is among the NF-e rules.
    if (TamanhoDigitos(FNFe.Dest.CNPJCPF) >= 14 && !IsValidCnpj(FNFe.Dest.CNPJCPF))
        Falha("208-Rejeição: CNPJ do destinatário inválido");
    RegrasLocais();
    RegrasTransportador();
}

namespace {

// The three municipality rules of a pickup or delivery place: abroad it
// must be 9999999, otherwise a valid code of the place's own state.
struct TMensagensLocal {
    // The callers fill these fields by position, so the order (abroad, check digit, state) must
    // stay in step with the lists in RegrasLocais.
    const char* exterior;
    const char* digito;
    const char* uf;
};

// A template, so that the pickup and the delivery place share one set of rules; the type needs
// only UF, cMun and xMun. A place with these left blank or zero breaks none of the three.
template <typename TLocal>
void VerificarLocal(const TLocal& local, const TMensagensLocal& m, std::string& erros) {
    // A free function has no access to Falha, so it writes to the error text itself and must end
    // each message with the same line break.
    const auto falha = [&](const char* mensagem) { erros.append(mensagem).append("\r\n"); };
    if (local.UF == "EX" && local.cMun != 9999999) falha(m.exterior);
    // The check digit is tested only when a municipality name is given, which lets an unused place
    // with code 0 through.
    if (local.UF != "EX" && !local.xMun.empty() && !IsValidMunicipalityCode(local.cMun)) falha(m.digito);
    // For "EX" the expected prefix is 99, so 9999999 passes. Code 3304557 with state SP gives 33
    // against 35 and fails. A place abroad with a domestic code breaks both this rule and the
    // first one.
    if (!local.UF.empty() && local.cMun > 0 && DoisPrimeirosDigitos(local.cMun) != CodigoUFDoLocal(local.UF))
        falha(m.uf);
}

}  // namespace

void TRegrasNegocioNFe::RegrasLocais() {
    VerificarLocal(FNFe.Retirada,
                   {"513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\"",
                    "276-Rejeição: Código Município do Local de Retirada: dígito inválido",
                    "277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada"},
                   FErros);
    VerificarLocal(FNFe.Entrega,
                   {"515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\"",
                    "278-Rejeição: Código Município do Local de Entrega: dígito inválido",
                    "279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega"},
                   FErros);
}

void TRegrasNegocioNFe::RegrasTransportador() {
    const TTransporta& t = FNFe.Transp.Transporta;
    // A blank document has zero digits and would fall into the CPF branch below, so an invoice
    // without a carrier document would be sent to the CPF test.
    const bool temDocumento = Preenchido(t.CNPJCPF);
    if (temDocumento && TamanhoDigitos(t.CNPJCPF) >= 14 && !IsValidCnpj(t.CNPJCPF))
        Falha("542-Rejeição: CNPJ do Transportador inválido");
    if (temDocumento && TamanhoDigitos(t.CNPJCPF) <= 11 && !IsValidCpf(t.CNPJCPF))
        Falha("543-Rejeição: CPF do Transportador inválido");
    // A state registration is validated by the rules of its state, so the registration cannot be
    // given without the state.
    if (Preenchido(t.IE) && !Preenchido(t.UF)) Falha("559-Rejeição: UF do Transportador não informada");
    if (Preenchido(t.IE) && !IsValidStateRegistration(t.IE, t.UF))
        Falha("544-Rejeição: IE do Transportador inválida");
}

// ---- NFC-e (model 65) ---------------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasNFCe() {
    const TIde& ide = FNFe.Ide;
    const TEmit& emit = FNFe.Emit;
    const TDest& dest = FNFe.Dest;
    const bool entregaDomicilio = ide.indPres == pcEntregaDomicilio;

    // The reception time already lies five minutes ahead, so the real limit is five minutes before
    // the clock. At 12:00 the reception time is 12:05 and the limit 11:55: an invoice issued at
    // 11:54 is late, one issued at 11:56 is not.
    if (FCtx.Recepcao - kDezMinutos > ide.dEmi && Um(ide.tpEmis, {teNormal, teSCAN, teSVCAN, teSVCRS}))
        Falha("704-Rejeição: NFC-e com Data-Hora de emissão atrasada");
    if (ide.dSaiEnt != 0) Falha("705-Rejeição: NFC-e com data de entrada/saída");
    if (ide.tpNF == tnEntrada) Falha("706-Rejeição: NFC-e para operação de entrada");
    if (ide.idDest != doInterna) Falha("707-NFC-e para operação interestadual ou com o exterior");
    if (!Um(ide.tpImp, {tiNFCe, tiMsgEletronica})) Falha("709-Rejeição: NFC-e com formato de DANFE inválido");
    if (ide.tpEmis == teOffLine && emit.EnderEmit.UF == "SP") Falha("712-Rejeição: NF-e com contingência off-line");
    if (ide.tpEmis == teSCAN) Falha("782-Rejeição: NFC-e não é autorizada pelo SCAN");
    if (Um(ide.tpEmis, {teSVCAN, teSVCRS})) Falha("783-Rejeição: NFC-e não é autorizada pela SVC");
    if (ide.finNFe != fnNormal) Falha("715-Rejeição: Rejeição: NFC-e com finalidade inválida");
    if (ide.indFinal == cfNao) Falha("716-Rejeição: NFC-e em operação não destinada a consumidor final");
    if (!Um(ide.indPres, {pcPresencial, pcEntregaDomicilio}))
        Falha("717-Rejeição: NFC-e em operação não presencial");
    if (entregaDomicilio && UFProibeEntregaDomicilio(emit.EnderEmit.UF))
        Falha("785-Rejeição: NFC-e com entrega a domicílio não permitida pela UF");
    if (ide.NFref.Count() > 0) Falha("708-Rejeição: NFC-e não pode referenciar documento fiscal");
    if (Preenchido(emit.IEST)) Falha("718-Rejeição: NFC-e não deve informar IE de Substituto Tributário");
    // One street is enough, either in the delivery place or in the recipient's address; the rule
    // fails only when both are blank.
    if (entregaDomicilio && !Preenchido(FNFe.Entrega.xLgr) && !Preenchido(dest.EnderDest.xLgr))
        Falha("787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário");
    if (dest.indIEDest != inNaoContribuinte) Falha("789-Rejeição: NFC-e para destinatário contribuinte de ICMS");
    if (Preenchido(dest.IE)) Falha("729-Rejeição: NFC-e com informação da IE do destinatário");
    if (Preenchido(dest.ISUF)) Falha("730-Rejeição: NFC-e com Inscrição Suframa");
    RegrasNFCeTransporteECobranca();
}

// Continues the NFC-e rules with the groups that this model must leave out. Home delivery turns
// the carrier rules around: without it freight and carrier data are refused, with it the carrier's
// document and name are required.
void TRegrasNegocioNFe::RegrasNFCeTransporteECobranca() {
    const TTransp& transp = FNFe.Transp;
    const TTransporta& t = transp.Transporta;
    const bool entregaDomicilio = FNFe.Ide.indPres == pcEntregaDomicilio;

    if (transp.modFrete != mfSemFrete && !entregaDomicilio) Falha("753-Rejeição: NFC-e com Frete");
    if (!entregaDomicilio && (Preenchido(t.CNPJCPF) || Preenchido(t.xNome) || Preenchido(t.IE) ||
                              Preenchido(t.xEnder) || Preenchido(t.xMun) || Preenchido(t.UF)))
        Falha("754-Rejeição: NFC-e com dados do Transportador");
    if (entregaDomicilio && (!Preenchido(t.CNPJCPF) || !Preenchido(t.xNome)))
        Falha("786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador");
    const TretTransp& r = transp.retTransp;
    // Amounts and codes left at 0 and a blank CFOP count as absent, so one value above zero is
    // enough to fail.
    if (r.vServ > 0 || r.vBCRet > 0 || r.pICMSRet > 0 || r.vICMSRet > 0 || Preenchido(r.CFOP) || r.cMunFG > 0)
        Falha("755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte");
    const TveicTransp& v = transp.veicTransp;
    if (Preenchido(v.placa) || Preenchido(v.UF) || Preenchido(v.RNTC))
        Falha("756-Rejeição: NFC-e com dados do veículo de Transporte");
    if (transp.Reboque.Count() > 0) Falha("757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte");
    if (Preenchido(transp.vagao)) Falha("758-Rejeição: NFC-e com dados do Vagão de Transporte");
    if (Preenchido(transp.balsa)) Falha("759-Rejeição: NFC-e com dados da Balsa de Transporte");
    const TCobr& cobr = FNFe.Cobr;
    if (Preenchido(cobr.Fat.nFat) || cobr.Fat.vOrig > 0 || cobr.Fat.vDesc > 0 || cobr.Fat.vLiq > 0 ||
        cobr.Dup.Count() > 0)
        Falha("760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)");
    // An NFC-e needs a payment group in each layout version, whereas the NF-e rules ask for one
    // only from 4.00 on.
    if (FNFe.pag.Count() == 0) Falha("769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento");
    const TCompra& compra = FNFe.compra;
    // The three trimmed texts are joined, so the result is empty only when each of them is blank.
    if (!(Trim(compra.xNEmp) + Trim(compra.xPed) + Trim(compra.xCont)).empty())
        Falha("762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)");
    const TCana& cana = FNFe.cana;
    if (Preenchido(cana.safra) || Preenchido(cana.ref) || cana.fordia.Count() > 0 || cana.deduc.Count() > 0)
        Falha("763-Rejeição: NFC-e com dados de aquisição de Cana");
}

// ---- NF-e (model 55) --------------------------------------------------------------------------------

void TRegrasNegocioNFe::RegrasNFe() {
    const TIde& ide = FNFe.Ide;
    const TEmit& emit = FNFe.Emit;
    const TDest& dest = FNFe.Dest;
    const TDateTime recepcao = FCtx.Recepcao;
    const bool complementar = ide.finNFe == fnComplementar;
    const int referencias = ide.NFref.Count();

    // A missing date is 0 and makes this difference a large negative number, so no guard is needed
    // here. The next two rules do need one, or a missing date would look very old and earlier than
    // the issue date.
    if (ide.dSaiEnt - recepcao > 30) Falha("504-Rejeição: Data de Entrada/Saída posterior ao permitido");
    if (ide.dSaiEnt != 0 && recepcao - ide.dSaiEnt > 30)
        Falha("505-Rejeição: Data de Entrada/Saída anterior ao permitido");
    if (ide.dSaiEnt != 0 && ide.dSaiEnt < ide.dEmi) Falha("506-Rejeição: Data de Saída menor que a Data de Emissão");
    if (Um(ide.tpImp, {tiNFCe, tiMsgEletronica})) Falha("710-Rejeição: NF-e com formato de DANFE inválido");
    if (ide.tpEmis == teOffLine) Falha("711-Rejeição: NF-e com contingência off-line");
    if (complementar && referencias == 0) Falha("254-Rejeição: NF-e complementar não possui NF referenciada");
    if (complementar && referencias > 1) Falha("255-Rejeição: NF-e complementar possui mais de uma NF referenciada");
    // The count must be exactly one before element 0 is read; zero and several references have
    // been reported just above.
    if (complementar && referencias == 1) {
        const TNFrefCollectionItem& ref = ide.NFref[0];
        // Each reference kind is compared only when its document is filled in, character for
        // character with the issuer's. A reference that fills neither passes.
        if ((!ref.RefNF.CNPJ.empty() && ref.RefNF.CNPJ != emit.CNPJCPF) ||
            (!ref.RefNFP.CNPJCPF.empty() && ref.RefNFP.CNPJCPF != emit.CNPJCPF))
            Falha("269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada");
        const int uf = UfAbbrevToCode(emit.EnderEmit.UF);
        // A number above zero shows that the reference kind is in use; without that test the
        // unused kind, with its state code unset, would be reported as a mismatch.
        if ((ref.RefNF.nNF > 0 && ref.RefNF.cUF != uf) || (ref.RefNFP.nNF > 0 && ref.RefNFP.cUF != uf))
            Falha("678-Rejeição: NF referenciada com UF diferente da NF-e complementar");
    }
    // Unlike a complementary invoice, a return has no upper limit on its references.
    if (ide.finNFe == fnDevolucao && referencias == 0)
        Falha("321-Rejeição: NF-e devolução não possui NF referenciada");
    if (ide.indPres == pcEntregaDomicilio) Falha("794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio");
    const std::size_t digitosDest = TamanhoDigitos(dest.CNPJCPF);
    // Completes the CNPJ test of the document rules. The lower bound lets a recipient without a
    // document pass, and rule 721 then asks for one on interstate operations.
    if (digitosDest > 0 && digitosDest <= 11 && !IsValidCpf(dest.CNPJCPF))
        Falha("237-Rejeição: CPF do destinatário inválido");
    if (ide.idDest == doInterestadual && !Preenchido(dest.CNPJCPF))
        Falha("721-Rejeição: Operação interestadual deve informar CNPJ ou CPF");
    if (ide.idDest == doInterna && Preenchido(dest.idEstrangeiro) && ide.indFinal != cfConsumidorFinal)
        Falha("723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final");
    if (!Preenchido(dest.xNome)) Falha("724-Rejeição: NF-e sem o nome do destinatário");
    if (!Preenchido(dest.EnderDest.xLgr)) Falha("726-Rejeição: NF-e sem a informação de endereço do destinatário");
    // A recipient abroad must carry the municipality code of "abroad", as
    // the pickup and delivery places do.
    if (dest.EnderDest.UF == "EX" && dest.EnderDest.cMun != 9999999)
        Falha("509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior");
    if (ide.idDest == doExterior && dest.EnderDest.UF != "EX")
        Falha("727-Rejeição: Operação com Exterior e UF diferente de EX");
    if (ide.idDest == doInterestadual && dest.EnderDest.UF == "EX")
        Falha("771-Rejeição: Operação Interestadual e UF de destino com EX");
    // A buyer from another state is accepted in an internal operation when the sale is made in
    // person.
    if (ide.idDest == doInterna && dest.EnderDest.UF != emit.EnderEmit.UF && ide.indPres != pcPresencial)
        Falha("773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial");
    if (ide.idDest == doExterior && dest.indIEDest != inNaoContribuinte)
        Falha("790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS");
    const double versao = FNFe.infNFe.Versao();
    // The payment group changes from forbidden to required at layout 4.00, so these two rules must
    // keep the same version limit and can never both fail.
    if (versao < 4.0 && FNFe.pag.Count() > 0)
        Falha("768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento");
    if (versao >= 4.0 && FNFe.pag.Count() == 0)
        Falha("769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento");
}

void TRegrasNegocioNFe::RegrasNFe400() {
    const TIde& ide = FNFe.Ide;
    const TTransp& transp = FNFe.Transp;
    if (ide.indPres == pcPresencialForaEstabelecimento && ide.NFref.Count() == 0)
        Falha("864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF "
              "referenciada");
    if (ide.idDest == doInterestadual &&
        (Preenchido(transp.veicTransp.placa) || Preenchido(transp.veicTransp.UF) ||
         Preenchido(transp.veicTransp.RNTC) || transp.Reboque.Count() > 0))
        Falha("868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados");
    // Invoices with another purpose, such as returns, leave here, so the billing and instalment
    // rules below do not apply to them. A rule meant for every NF-e of layout 4.00 must stand
    // above this line.
    if (ide.finNFe != fnNormal && ide.finNFe != fnComplementar) return;

    const TFat& fat = FNFe.Cobr.Fat;
    if (fat.vOrig < fat.vDesc) Falha("895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura");
    // The match must be exact: an original value of 100 with a discount of 10 needs a net value of
    // 90. An invoice without billing data passes, as 0 equals 0 less 0.
    if (fat.vLiq != fat.vOrig - fat.vDesc)
        Falha("896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto");
    RegrasParcelas();
}

void TRegrasNegocioNFe::RegrasParcelas() {
    const TDupCollection& dups = FNFe.Cobr.Dup;
    // The time of day is dropped so that an instalment due on the day of issue passes: an invoice
    // issued at 14:00 would otherwise be later than a due date at midnight of the same day.
    const TDateTime emissao = DateOf(FNFe.Ide.dEmi);
    // Starting from the issue date gives the first instalment something to be compared with. If it
    // falls before that date, it is reported under both 894 and 867.
    TDateTime anterior = emissao;
    Currency soma;
    for (int i = 0; i < dups.Count(); ++i) {
        const TDupCollectionItem& dup = dups[i];
        soma += dup.vDup;
        if (dup.nDup.empty()) Falha("857-Rejeição: Número da parcela inválido ou não informado");
        if (dup.dVenc < emissao)
            Falha("894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão");
        // Equal due dates are accepted; only a step back in time fails.
        if (dup.dVenc < anterior)
            Falha("867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da "
                  "parcela anterior");
        // Moves on even after a failure, so each instalment is compared with its direct neighbour.
        // Due on days 10, 5 and 7, only the second is reported.
        anterior = dup.dVenc;
    }
    // The instalments must cover the invoice's net value and its original
    // value less the discount; a sum above them (instalments rounded up) is
    // accepted by the authority and passes here too.
    const TFat& fat = FNFe.Cobr.Fat;
    // With an original value of 100, a discount of 10 and a net value of 90, three instalments of
    // 30.00 pass, three of 29.99 add up to 89.97 and fail, and three of 30.01 pass. The second
    // comparison still applies when the net value was left at 0, and an invoice without
    // instalments is not tested.
    if (dups.Count() > 0 && ((fat.vLiq > 0 && soma < fat.vLiq) || soma < fat.vOrig - fat.vDesc))
        Falha("872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura");
}

// ---- The invoice's entry point ------------------------------------------------------------------------

bool NotaFiscal::ValidarRegrasdeNegocios() {
    // Gathers from the configuration and the clock what the rules need beyond the invoice itself,
    // runs them, and keeps the outcome in FErroRegrasdeNegocios. The rules read these settings
    // from the context, so a new one has to be filled in here before the check runs.
    TVrelNFe& componente = Componente();
    const TConfiguracoesNFe& conf = Configuracoes();
    TContextoRegrasNFe contexto;
    contexto.FormaEmissao = conf.Geral().FormaEmissao();
    contexto.Ambiente = conf.WebServices().Ambiente();
    contexto.UFCodigo = conf.WebServices().UFCodigo();
    // The moment the authority would receive the invoice, taken once.
    contexto.Recepcao = NowInConfiguredTimeZone(componente) + kCincoMinutos;
    contexto.ChaveConfere = ConferirChaveAcesso();

    std::string erros = VerificarRegrasNegocioNFe(*FNFe, contexto);
    // The heading with the invoice number is added only when a rule failed; added without this
    // test, it would make a valid invoice look rejected, because an empty text is what signals
    // success.
    if (!erros.empty())
        erros = "Erro(s) nas Regras de negócios da nota: " + IntToStr(FNFe->Ide.nNF) + "\r\n" + erros;
    // Stored on success too, so the messages of an earlier check do not remain after the invoice
    // has been corrected.
    FErroRegrasdeNegocios = erros;
    return FErroRegrasdeNegocios.empty();
}

}  // namespace vrel
