// The business rules checked locally: invoices built from the shared
// samples pass every rule; one change per row breaks a rule, and the check
// reports exactly that rule's number and text (a few changes unavoidably
// break a second rule, named in the row). Also the frame of the check on
// the invoice (reception time from the clock, the wrapped text) and the
// mended faults: whole CFOP codes, fixed-point GLP percentages and an
// instalment sum above the net value.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NFeComponentSupport.h"
#include "nfe_component/VrelNFeRegrasNegocio.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// The rejection texts, keyed by rule number (a second rule with the same
// number carries a "b"). Item rules end with "[nItem: ", completed by the
// item number and "]".
const std::map<std::string, std::string>& Mensagens() {
    // Built on the first call and kept for the rest of the run, so the reference returned stays
    // valid. The texts are compared to the last character, down to the blank that ends 897 and
    // 209, so a tidied spelling here makes rows fail. An item text stops after its opening
    // bracket, and Esperado supplies the rest.
    static const std::map<std::string, std::string> m = {
    {"767", "767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal"},
    {"772", "772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente"},
    {"871", "871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento"},
    {"701", "701-Rejeição: Versão inválida"},
    {"502", "502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"},
    {"897", "897-Rejeição: Código numérico em formato inválido "},
    {"226", "226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"},
    {"703", "703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"},
    {"228", "228-Rejeição: Data de Emissão muito atrasada"},
    {"253", "253-Rejeição: Digito Verificador da chave de acesso composta inválida"},
    {"270", "270-Rejeição: Código Município do Fato Gerador: dígito inválido"},
    {"271", "271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente"},
    {"570", "570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"},
    {"571", "571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN"},
    {"713", "713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"},
    {"252", "252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere do ambiente do Web Service)"},
    {"370", "370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido"},
    {"556", "556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"},
    {"557", "557-A Justificativa de entrada em contingência deve ser informada"},
    {"558", "558-Rejeição: Data de entrada em contingência posterior a data de recebimento"},
    {"569", "569-Rejeição: Data de entrada em contingência muito atrasada"},
    {"207", "207-Rejeição: CNPJ do emitente inválido"},
    {"272", "272-Rejeição: Código Município do Emitente: dígito inválido"},
    {"273", "273-Rejeição: Código Município do Emitente: difere da UF do emitente"},
    {"229", "229-Rejeição: IE do emitente não informada"},
    {"209", "209-Rejeição: IE do emitente inválida "},
    {"208", "208-Rejeição: CNPJ do destinatário inválido"},
    {"513", "513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\""},
    {"276", "276-Rejeição: Código Município do Local de Retirada: dígito inválido"},
    {"277", "277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada"},
    {"515", "515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\""},
    {"278", "278-Rejeição: Código Município do Local de Entrega: dígito inválido"},
    {"279", "279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega"},
    {"542", "542-Rejeição: CNPJ do Transportador inválido"},
    {"543", "543-Rejeição: CPF do Transportador inválido"},
    {"559", "559-Rejeição: UF do Transportador não informada"},
    {"544", "544-Rejeição: IE do Transportador inválida"},
    {"704", "704-Rejeição: NFC-e com Data-Hora de emissão atrasada"},
    {"705", "705-Rejeição: NFC-e com data de entrada/saída"},
    {"706", "706-Rejeição: NFC-e para operação de entrada"},
    {"707", "707-NFC-e para operação interestadual ou com o exterior"},
    {"709", "709-Rejeição: NFC-e com formato de DANFE inválido"},
    {"712", "712-Rejeição: NF-e com contingência off-line"},
    {"782", "782-Rejeição: NFC-e não é autorizada pelo SCAN"},
    {"783", "783-Rejeição: NFC-e não é autorizada pela SVC"},
    {"715", "715-Rejeição: Rejeição: NFC-e com finalidade inválida"},
    {"716", "716-Rejeição: NFC-e em operação não destinada a consumidor final"},
    {"717", "717-Rejeição: NFC-e em operação não presencial"},
    {"785", "785-Rejeição: NFC-e com entrega a domicílio não permitida pela UF"},
    {"708", "708-Rejeição: NFC-e não pode referenciar documento fiscal"},
    {"718", "718-Rejeição: NFC-e não deve informar IE de Substituto Tributário"},
    {"787", "787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário"},
    {"789", "789-Rejeição: NFC-e para destinatário contribuinte de ICMS"},
    {"729", "729-Rejeição: NFC-e com informação da IE do destinatário"},
    {"730", "730-Rejeição: NFC-e com Inscrição Suframa"},
    {"753", "753-Rejeição: NFC-e com Frete"},
    {"754", "754-Rejeição: NFC-e com dados do Transportador"},
    {"786", "786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador"},
    {"755", "755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte"},
    {"756", "756-Rejeição: NFC-e com dados do veículo de Transporte"},
    {"757", "757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte"},
    {"758", "758-Rejeição: NFC-e com dados do Vagão de Transporte"},
    {"759", "759-Rejeição: NFC-e com dados da Balsa de Transporte"},
    {"760", "760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)"},
    {"769", "769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento"},
    {"762", "762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)"},
    {"763", "763-Rejeição: NFC-e com dados de aquisição de Cana"},
    {"504", "504-Rejeição: Data de Entrada/Saída posterior ao permitido"},
    {"505", "505-Rejeição: Data de Entrada/Saída anterior ao permitido"},
    {"506", "506-Rejeição: Data de Saída menor que a Data de Emissão"},
    {"710", "710-Rejeição: NF-e com formato de DANFE inválido"},
    {"711", "711-Rejeição: NF-e com contingência off-line"},
    {"254", "254-Rejeição: NF-e complementar não possui NF referenciada"},
    {"255", "255-Rejeição: NF-e complementar possui mais de uma NF referenciada"},
    {"269", "269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada"},
    {"678", "678-Rejeição: NF referenciada com UF diferente da NF-e complementar"},
    {"321", "321-Rejeição: NF-e devolução não possui NF referenciada"},
    {"794", "794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio"},
    {"237", "237-Rejeição: CPF do destinatário inválido"},
    {"721", "721-Rejeição: Operação interestadual deve informar CNPJ ou CPF"},
    {"723", "723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final"},
    {"724", "724-Rejeição: NF-e sem o nome do destinatário"},
    {"726", "726-Rejeição: NF-e sem a informação de endereço do destinatário"},
    {"509", "509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior"},
    {"727", "727-Rejeição: Operação com Exterior e UF diferente de EX"},
    {"771", "771-Rejeição: Operação Interestadual e UF de destino com EX"},
    {"773", "773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial"},
    {"790", "790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS"},
    {"768", "768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"},
    {"769b", "769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento"},
    {"864", "864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF referenciada"},
    {"868", "868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados"},
    {"895", "895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura"},
    {"896", "896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto"},
    {"857", "857-Rejeição: Número da parcela inválido ou não informado"},
    {"894", "894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão"},
    {"867", "867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da parcela anterior"},
    {"872", "872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura"},
    {"325", "325-Rejeição: CPF autorizado para download inválido"},
    {"323", "323-Rejeição: CNPJ autorizado para download inválido"},
    {"777", "777-Rejeição: Obrigatória a informação do NCM completo [nItem: "},
    {"383", "383-Rejeição: NFC-e Item com CSOSN indevido [nItem: "},
    {"766", "766-Rejeição: NFC-e Item com CST indevido [nItem: "},
    {"725", "725-Rejeição: NFC-e com CFOP inválido [nItem: "},
    {"774", "774-Rejeição: NFC-e com indicador de item não participante do total [nItem: "},
    {"736", "736-Rejeição: NFC-e com grupo de Veículos novos [nItem: "},
    {"737", "737-Rejeição: NFC-e com grupo de Medicamentos [nItem: "},
    {"738", "738-Rejeição: NFC-e com grupo de Armamentos [nItem: "},
    {"348", "348-Rejeição: NFC-e com grupo RECOPI [nItem: "},
    {"740", "740-Rejeição: NFC-e com CST 51-Diferimento [nItem: "},
    {"741", "741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: "},
    {"742", "742-Rejeição: NFC-e com grupo do IPI [nItem: "},
    {"743", "743-Rejeição: NFC-e com grupo do II [nItem: "},
    {"746", "746-Rejeição: NFC-e com grupo do PIS-ST [nItem: "},
    {"749", "749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: "},
    {"856", "856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: "},
    {"528", "528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: "},
    {"625", "625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: "},
    {"530", "530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: "},
    {"287", "287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: "},
    {"611", "611-Rejeição: GTIN (cEAN) inválido [nItem: "},
    {"882", "882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: "},
    {"885", "885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: "},
    {"612", "612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: "},
    {"884", "884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: "},
    {"886", "886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: "},
    {"889", "889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: "},
    {"879", "879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante [nItem: "},
    {"489", "489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: "},
    {"854", "854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: "},
    {"877", "877-Rejeição: Data de fabricação maior que a data de processamento [nItem: "},
    {"870", "870-Rejeição: Data de validade incompatível com data de fabricação [nItem: "},
    {"873", "873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: "},
    {"461", "461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente de GLP [nItem: "},
    {"855", "855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 [nItem: "},
    {"531", "531-Rejeição: Total da BC ICMS difere do somatório dos itens"},
    {"532", "532-Rejeição: Total do ICMS difere do somatório dos itens"},
    {"795", "795-Rejeição: Total do ICMS desonerado difere do somatório dos itens"},
    {"533", "533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens"},
    {"534", "534-Rejeição: Total do ICMS-ST difere do somatório dos itens"},
    {"564", "564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"},
    {"535", "535-Rejeição: Total do Frete difere do somatório dos itens"},
    {"536", "536-Rejeição: Total do Seguro difere do somatório dos itens"},
    {"537", "537-Rejeição: Total do Desconto difere do somatório dos itens"},
    {"601", "601-Rejeição: Total do II difere do somatório dos itens"},
    {"538", "538-Rejeição: Total do IPI difere do somatório dos itens"},
    {"602", "602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"},
    {"603", "603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"},
    {"604", "604-Rejeição: Total do vOutro difere do somatório dos itens"},
    {"608", "608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN"},
    {"609", "609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN"},
    {"861", "861-Rejeição: Total do FCP difere do somatório dos itens"},
    {"862", "862-Rejeição: Total do FCP ST difere do somatório dos itens"},
    {"859", "859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório dos itens"},
    {"863", "863-Rejeição: Total do IPI devolvido difere do somatório dos itens"},
    {"610", "610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF."},
    {"685", "685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens"},
    {"899", "899-Rejeição: Informado incorretamente o campo meio de pagamento"},
    {"865", "865-Rejeição: Total dos pagamentos menor que o total da nota"},
    {"866", "866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"},
    {"869", "869-Rejeição: Valor do troco incorreto"},
    };
    return m;
}

// Sample 01 has 41 items and seven instalments, and rows refer to them by fixed index, such as
// Det[7] and Dup[6]. Replacing the file means going through those rows again.
constexpr const char* kAmostra01 = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
constexpr const char* kAmostra07 = "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
constexpr const char* kAmostra09 = "09_NFe65_NFCe_qrcode_signed_sigOK.xml";
// A TDateTime counts days, so a minute is 1/1440. The 1.0 keeps the division in floating point;
// with integers the result would be 0.
constexpr TDateTime kMinuto = 1.0 / (24 * 60);

// The sample a row starts from decides which block of rules applies, so the same change can be
// refused in one and pass in another: the FCP-ST total of 1 breaks 862 on NFe01 and nothing on
// NFCe09.
enum class Base { NFe01, NFe07, NFCe09 };

// One invoice loaded from a sample, made valid where the published file is
// not (anonymised key, edited registrations), with the context the
// authority would have when receiving it five minutes after its emission.
struct Nota {
    // The component holds the collection and nota points to its first invoice, so the pointer is
    // good while c lives and its collection is left alone. ctx is separate data that a row may
    // change without touching the invoice.
    test::ComponenteNFe c;
    NotaFiscal* nota = nullptr;
    TContextoRegrasNFe ctx;

    // Const, yet it gives a model that can be changed: the constness stops at the pointer.
    TNFe& nfe() const { return nota->NFe(); }

    explicit Nota(Base base) {
        const char* nome = base == Base::NFe01 ? kAmostra01 : base == Base::NFe07 ? kAmostra07 : kAmostra09;
        c.Notas().LoadFromFile((test::SamplesDir() / nome).string(), false);
        nota = c.Notas().Items(0);
        TNFe& n = nfe();
        // Registrations replaced so that 209 and 544 stay quiet before a row changes anything.
        if (base == Base::NFe01) {
            n.Emit.IE = "803879214167";
            n.Transp.Transporta.IE = "803879214167";
        } else if (base == Base::NFCe09) {
            // Code, municipalities and registration are repaired together, as 897, 271, 273 and
            // 209 check them. The contingency date is put one hour before emission, inside the
            // limits of 558 and 569. In item 2 both GTIN fields get the mark for no GTIN, since
            // one without the other breaks 885 or 886.
            n.Ide.cNF = 48213907;
            n.Emit.EnderEmit.cMun = 2927408;
            n.Ide.cMunFG = 2927408;
            n.Emit.IE = "10000063";
            n.Ide.dhCont = n.Ide.dEmi - 60 * kMinuto;
            n.Det[1].Prod.cEAN = "SEM GTIN";
            n.Det[1].Prod.cEANTrib = "SEM GTIN";
        }
        // The key is made from the fields edited above, so it has to be rebuilt after them;
        // otherwise 502 would turn up in rows that have nothing to do with it.
        Rechavear();
        // The authority's side copies the invoice's own emission form, environment and state, so
        // the two agree until a row changes one of them. Rows 226, 252, 571 and 713 do so by
        // changing the context alone.
        ctx.FormaEmissao = n.Ide.tpEmis;
        ctx.Ambiente = n.Ide.tpAmb;
        ctx.UFCodigo = n.Ide.cUF;
        ctx.Recepcao = n.Ide.dEmi + 5 * kMinuto;
    }
    // A new access key made of the current fields.
    void Rechavear() const { nota->GerarXML(); }

    std::string Verificar() {
        // The key is checked here and not in the constructor, because a row has changed fields in
        // between. Row 502 sets the series to 2 and leaves the key alone, and it is this late
        // comparison that notices it.
        ctx.ChaveConfere = nota->ConferirChaveAcesso();
        return VerificarRegrasNegocioNFe(nfe(), ctx);
    }
};

// "777#3" is rule 777 for item 3.
std::string Esperado(const std::vector<std::string>& regras) {
    // The text is put together in the order given and compared as a whole, so a row must list its
    // rules in the order in which the check reports them. That order is not numeric: 253 stands
    // before 207, and 229 before 209.
    std::string texto;
    for (const std::string& r : regras) {
        const auto cerca = r.find('#');
        // For 777#3 the mark is at position 3: the key is 777, and the text gets the 3 and a
        // closing bracket appended. Without a mark find gives npos, and substr then takes the
        // whole string.
        const std::string chave = r.substr(0, cerca);
        const auto it = Mensagens().find(chave);
        EXPECT_NE(it, Mensagens().end()) << chave;
        // EXPECT_NE does not leave the function, so an unknown key has to be passed over before
        // the iterator is used.
        if (it == Mensagens().end()) continue;
        texto += it->second;
        if (cerca != std::string::npos) texto += r.substr(cerca + 1) + "]";
        texto += "\r\n";
    }
    return texto;
}

// One change and the rules it breaks; an empty list means that the invoice must pass. mudar gets
// the wrapper as well as the model and the context, since a change to a field of the key needs
// Rechavear, which belongs to the wrapper.
struct Caso {
    const char* nome;
    Base base;
    std::vector<std::string> regras;
    std::function<void(Nota&, TNFe&, TContextoRegrasNFe&)> mudar;
};

void Executar(const std::vector<Caso>& casos) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The sample is loaded afresh for each row, so changes cannot pile up. The change comes
        // after the constructor's repairs and before Verificar, which looks at the key once more.
        Nota n(caso.base);
        caso.mudar(n, n.nfe(), n.ctx);
        // Equality, not a search: a rule reported in excess fails the row just as a missing one
        // does. The remaining rows still run.
        EXPECT_EQ(n.Verificar(), Esperado(caso.regras));
    }
}

using N = Nota;
using F = TNFe;
using X = TContextoRegrasNFe;

// The baseline for the tables below: if an untouched sample broke a rule, its message would turn
// up in the rows built on it.
TEST(RegrasNegocio, SamplesPassEveryRule) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    for (Base base : {Base::NFe01, Base::NFe07, Base::NFCe09}) {
        Nota n(base);
        EXPECT_EQ(n.Verificar(), "") << static_cast<int>(base);
    }
}

// A contingency invoice (FS-DA) with its justification, for the rules on
// the contingency date.
void Contingencia(N& n, F& f, X& x) {
    // The emission form is changed on both sides, invoice and context, and is part of the key, so
    // Rechavear comes last. The contingency date is left to the caller.
    f.Ide.tpEmis = teFSDA;
    f.Ide.xJust = "Falha de comunicacao";
    x.FormaEmissao = teFSDA;
    n.Rechavear();
}

TEST(RegrasNegocio, DocumentRules) {
    // Row 502 leaves the old key in place, which is its point, while the 897 rows rebuild it so
    // that just the code is refused. The 701 rows also empty the payments, because a version below
    // 4.00 with payments breaks 768. Around the 30-day limit, 30.01 days fail 228 and 29.99 pass.
    Executar({
        {"701 version", Base::NFe01, {"701"}, [](N&, F& f, X&) { f.infNFe.SetVersao(3.0); f.pag.Clear(); }},
        {"701 version 0 reads 2.00", Base::NFe01, {"701"}, [](N&, F& f, X&) { f.infNFe.SetVersao(0); f.pag.Clear(); }},
        {"502 key", Base::NFe01, {"502"}, [](N&, F& f, X&) { f.Ide.serie = 2; }},
        {"897 code", Base::NFe01, {"897"}, [](N& n, F& f, X&) { f.Ide.cNF = 12345678; n.Rechavear(); }},
        {"897 code = number", Base::NFe01, {"897"}, [](N& n, F& f, X&) { f.Ide.cNF = f.Ide.nNF; n.Rechavear(); }},
        {"226 UF", Base::NFe01, {"226"}, [](N&, F&, X& x) { x.UFCodigo = 41; }},
        {"703 future", Base::NFe01, {"703"}, [](N&, F& f, X& x) { x.Recepcao = f.Ide.dEmi - kMinuto; }},
        {"228 late", Base::NFe01, {"228"}, [](N&, F& f, X& x) { x.Recepcao = f.Ide.dEmi + 30.01; }},
        {"30 days pass", Base::NFe01, {}, [](N&, F& f, X& x) { x.Recepcao = f.Ide.dEmi + 29.99; }},
        {"253 check digit", Base::NFe01, {"253"},
         [](N&, F& f, X&) { f.infNFe.ID.back() = f.infNFe.ID.back() == '0' ? '1' : '0'; }},
        {"270 cMunFG digit", Base::NFe01, {"270"}, [](N&, F& f, X&) { f.Ide.cMunFG = 3550309; }},
        {"271 cMunFG UF", Base::NFe01, {"271"}, [](N&, F& f, X&) { f.Ide.cMunFG = 3304557; }},
        {"570 SVC in normal", Base::NFe01, {"570"}, [](N& n, F& f, X&) { f.Ide.tpEmis = teSVCAN; n.Rechavear(); }},
        {"571 SCAN", Base::NFe01, {"571"}, [](N&, F&, X& x) { x.FormaEmissao = teSCAN; }},
        {"713 SVC", Base::NFe01, {"713"}, [](N&, F&, X& x) { x.FormaEmissao = teSVCRS; }},
        {"252 environment", Base::NFe01, {"252"}, [](N&, F&, X& x) { x.Ambiente = taHomologacao; }},
        {"370 avulsa", Base::NFe01, {"370"},
         [](N& n, F& f, X& x) {
             // The same emission form on both sides keeps 570 and 713 quiet, which leaves the
             // combination of procEmi and tpEmis as the thing refused.
             f.Ide.procEmi = peAvulsaFisco;
             f.Ide.tpEmis = teSVCAN;
             x.FormaEmissao = teSVCAN;
             n.Rechavear();
         }},
        {"556 justification in normal", Base::NFe01, {"556"}, [](N&, F& f, X&) { f.Ide.xJust = "x"; }},
        {"556 contingency date in normal", Base::NFe01, {"556"},
         [](N&, F& f, X&) { f.Ide.dhCont = f.Ide.dEmi - kMinuto; }},
        {"557 no justification", Base::NFe01, {"557"},
         [](N& n, F& f, X& x) {
             // The helper comes first, since it fills in the justification that this row takes
             // away again.
             Contingencia(n, f, x);
             f.Ide.xJust.clear();
         }},
        {"558 contingency later", Base::NFe01, {"558"},
         [](N& n, F& f, X& x) {
             Contingencia(n, f, x);
             // One minute past reception, that is six minutes past emission, as the context puts
             // reception five minutes after it.
             f.Ide.dhCont = x.Recepcao + kMinuto;
         }},
        {"569 contingency old", Base::NFe01, {"569"},
         [](N& n, F& f, X& x) {
             Contingencia(n, f, x);
             // The same 30.01 days as in row 228, this time counted back from reception to the
             // contingency date.
             f.Ide.dhCont = x.Recepcao - 30.01;
         }},
        {"contingency passes", Base::NFe01, {},
         [](N& n, F& f, X& x) {
             Contingencia(n, f, x);
             // A day before emission lies inside both limits, so neither 558 nor 569 applies.
             f.Ide.dhCont = f.Ide.dEmi - 1;
         }},
        {"207 issuer CNPJ (the key's issuer too)", Base::NFe01, {"253", "207"},
         [](N& n, F& f, X&) {
             // The check digits no longer fit the number. The key is rebuilt with it, so 502 stays
             // quiet, but the row still expects 253 in addition to 207 and in front of it.
             f.Emit.CNPJCPF = "90954334000198";
             n.Rechavear();
         }},
        {"272 issuer cMun digit", Base::NFe01, {"272"}, [](N&, F& f, X&) { f.Emit.EnderEmit.cMun = 3550309; }},
        {"273 issuer cMun UF", Base::NFe01, {"273"},
         [](N&, F& f, X& x) {
             // The municipality code has a valid digit but belongs to state 33. The receiving
             // state follows it there, which keeps 226 out of the result.
             f.Emit.EnderEmit.cMun = 3304557;
             x.UFCodigo = 33;
         }},
        {"229 no IE (also invalid)", Base::NFe01, {"229", "209"}, [](N&, F& f, X&) { f.Emit.IE.clear(); }},
        {"209 IE", Base::NFe01, {"209"}, [](N&, F& f, X&) { f.Emit.IE = "803879214168"; }},
        {"208 recipient CNPJ", Base::NFe01, {"208"}, [](N&, F& f, X&) { f.Dest.CNPJCPF = "96274637000146"; }},
        {"513 pickup abroad", Base::NFe01, {"513"},
         [](N&, F& f, X&) {
             f.Retirada.UF = "EX";
             // The code starts with 99 like the one expected for EX, but the rule wants the full
             // 9999999.
             f.Retirada.cMun = 9912345;
         }},
        {"pickup abroad passes", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Retirada.UF = "EX";
             f.Retirada.xMun = "EXTERIOR";
             f.Retirada.cMun = 9999999;
         }},
        {"276 pickup digit", Base::NFe01, {"276"},
         [](N&, F& f, X&) {
             // The last digit is one off from the valid 3550308 used in the next row. The first
             // two digits still say 35, which fits SP, so 277 has nothing to report.
             f.Retirada.UF = "SP";
             f.Retirada.xMun = "Sao Paulo";
             f.Retirada.cMun = 3550309;
         }},
        {"277 pickup UF", Base::NFe01, {"277"},
         [](N&, F& f, X&) {
             // The other way round: the code is sound and belongs to state 35, but the address
             // says RJ.
             f.Retirada.UF = "RJ";
             f.Retirada.cMun = 3550308;
         }},
        {"515 delivery abroad", Base::NFe01, {"515"},
         [](N&, F& f, X&) {
             f.Entrega.UF = "EX";
             f.Entrega.cMun = 9912345;
         }},
        {"278 delivery digit", Base::NFe01, {"278"},
         [](N&, F& f, X&) {
             // The leading 43 agrees with RS, which leaves the check digit as the one error.
             f.Entrega.UF = "RS";
             f.Entrega.xMun = "Vera Cruz";
             f.Entrega.cMun = 4322708;
         }},
        {"279 delivery UF", Base::NFe01, {"279"},
         [](N&, F& f, X&) {
             f.Entrega.UF = "RS";
             f.Entrega.cMun = 3550308;
         }},
        {"542 carrier CNPJ", Base::NFe01, {"542"},
         [](N&, F& f, X&) { f.Transp.Transporta.CNPJCPF = "14743445000177"; }},
        {"543 carrier CPF", Base::NFe01, {"543"},
         [](N&, F& f, X&) { f.Transp.Transporta.CNPJCPF = "12345678901"; }},
        {"559 carrier UF (and its IE)", Base::NFe01, {"559", "544"},
         [](N&, F& f, X&) { f.Transp.Transporta.UF = " "; }},
        {"544 carrier IE", Base::NFe01, {"544"}, [](N&, F& f, X&) { f.Transp.Transporta.IE = "803879214168"; }},
    });
}

// An NFC-e delivered at home by a carrier, to the recipient's address.
void EntregaDomicilio(F& f) {
    f.Ide.indPres = pcEntregaDomicilio;
    // The street satisfies 787 and the carrier's name 786; a row that takes one of them away calls
    // this helper first and then blanks the field. A carrier's name on an NFC-e without home
    // delivery is refused by 754.
    f.Entrega.xLgr = "Rua A";
    f.Transp.Transporta.CNPJCPF = "14743445000176";
    f.Transp.Transporta.xNome = "TRANSPORTADORA";
}

TEST(RegrasNegocio, NFCeRules) {
    // The sample was issued in offline contingency, and a row keeps that unless it sets another
    // form. Emptying the payments for 769 also leaves less paid than the total, hence 865 in the
    // same row.
    Executar({
        {"704 late in normal emission", Base::NFCe09, {"704"},
         [](N& n, F& f, X& x) {
             // Leaving contingency takes more than the form: a justification or contingency date
             // left behind would bring in 556. With normal emission on both sides eleven minutes
             // are too late for 704; the next row keeps the contingency, and the same eleven
             // minutes pass.
             f.Ide.tpEmis = teNormal;
             f.Ide.xJust.clear();
             f.Ide.dhCont = 0;
             x.FormaEmissao = teNormal;
             x.Recepcao = f.Ide.dEmi + 11 * kMinuto;
             n.Rechavear();
         }},
        {"704 not in offline contingency", Base::NFCe09, {},
         [](N&, F& f, X& x) { x.Recepcao = f.Ide.dEmi + 11 * kMinuto; }},
        {"705 exit date", Base::NFCe09, {"705"}, [](N&, F& f, X&) { f.Ide.dSaiEnt = f.Ide.dEmi; }},
        {"706 entry", Base::NFCe09, {"706"}, [](N&, F& f, X&) { f.Ide.tpNF = tnEntrada; }},
        {"707 interstate", Base::NFCe09, {"707"}, [](N&, F& f, X&) { f.Ide.idDest = doInterestadual; }},
        {"709 DANFE", Base::NFCe09, {"709"}, [](N&, F& f, X&) { f.Ide.tpImp = tiRetrato; }},
        {"712 offline in SP", Base::NFCe09, {"712"},
         [](N& n, F& f, X& x) {
             // The whole invoice moves to SP together: state, both municipalities, registration,
             // the state code used in the key, and the receiving state. One of them left behind
             // would add another rule, such as 226, 271, 273 or 209, to the 712 wanted here.
             f.Emit.EnderEmit.UF = "SP";
             f.Emit.EnderEmit.cMun = 3550308;
             f.Ide.cMunFG = 3550308;
             f.Emit.IE = "803879214167";
             f.Ide.cUF = 35;
             x.UFCodigo = 35;
             n.Rechavear();
         }},
        {"782 SCAN", Base::NFCe09, {"782"},
         [](N& n, F& f, X& x) {
             // Invoice and context both say SCAN, so 571 is satisfied and what remains is that an
             // NFC-e is not authorised there.
             f.Ide.tpEmis = teSCAN;
             x.FormaEmissao = teSCAN;
             n.Rechavear();
         }},
        {"783 SVC", Base::NFCe09, {"783"},
         [](N& n, F& f, X& x) {
             // As with SCAN both sides agree, here to keep 713 quiet.
             f.Ide.tpEmis = teSVCRS;
             x.FormaEmissao = teSVCRS;
             n.Rechavear();
         }},
        {"715 purpose", Base::NFCe09, {"715"}, [](N&, F& f, X&) { f.Ide.finNFe = fnComplementar; }},
        {"716 final consumer", Base::NFCe09, {"716"}, [](N&, F& f, X&) { f.Ide.indFinal = cfNao; }},
        {"717 not present", Base::NFCe09, {"717"}, [](N&, F& f, X&) { f.Ide.indPres = pcInternet; }},
        {"home delivery passes", Base::NFCe09, {}, [](N&, F& f, X&) { EntregaDomicilio(f); }},
        {"785 state that forbids home delivery", Base::NFCe09, {"271", "273", "209", "785"},
         [](N&, F& f, X&) {
             // XX is a value for which UFProibeEntregaDomicilio answers true. It matches neither
             // the municipalities nor the registration, so 271, 273 and 209 come along and are
             // listed.
             EntregaDomicilio(f);
             f.Emit.EnderEmit.UF = "XX";
         }},
        {"708 reference", Base::NFCe09, {"708"},
         [](N&, F& f, X&) { f.Ide.NFref.New()->refNFe = "35180834128745000152550010000476491552806942"; }},
        {"718 IEST", Base::NFCe09, {"718"}, [](N&, F& f, X&) { f.Emit.IEST = "123"; }},
        {"787 home delivery without address", Base::NFCe09, {"787"},
         [](N&, F& f, X&) {
             EntregaDomicilio(f);
             // A single blank counts as no address, so the field is trimmed before it is judged
             // empty.
             f.Entrega.xLgr = " ";
         }},
        {"789 contributor", Base::NFCe09, {"789"}, [](N&, F& f, X&) { f.Dest.indIEDest = inIsento; }},
        {"729 recipient IE", Base::NFCe09, {"729"}, [](N&, F& f, X&) { f.Dest.IE = "123"; }},
        {"730 SUFRAMA", Base::NFCe09, {"730"}, [](N&, F& f, X&) { f.Dest.ISUF = "123"; }},
        {"753 freight", Base::NFCe09, {"753"}, [](N&, F& f, X&) { f.Transp.modFrete = mfContaEmitente; }},
        {"754 carrier (one message for several fields)", Base::NFCe09, {"754"},
         [](N&, F& f, X&) {
             // Two carrier fields are filled and one message is expected: 754 is reported per
             // invoice, not per field.
             f.Transp.Transporta.xNome = "X";
             f.Transp.Transporta.xMun = "Y";
         }},
        {"786 home delivery without carrier", Base::NFCe09, {"786"},
         [](N&, F& f, X&) {
             EntregaDomicilio(f);
             f.Transp.Transporta.xNome.clear();
         }},
        {"755 retention", Base::NFCe09, {"755"}, [](N&, F& f, X&) { f.Transp.retTransp.cMunFG = 2927408; }},
        {"756 vehicle", Base::NFCe09, {"756"}, [](N&, F& f, X&) { f.Transp.veicTransp.RNTC = "1"; }},
        {"757 trailer", Base::NFCe09, {"757"}, [](N&, F& f, X&) { f.Transp.Reboque.New(); }},
        {"758 wagon", Base::NFCe09, {"758"}, [](N&, F& f, X&) { f.Transp.vagao = "1"; }},
        {"759 ferry", Base::NFCe09, {"759"}, [](N&, F& f, X&) { f.Transp.balsa = "1"; }},
        {"760 billing", Base::NFCe09, {"760"}, [](N&, F& f, X&) { f.Cobr.Dup.New(); }},
        {"769 no payment (and paid less)", Base::NFCe09, {"769", "865"}, [](N&, F& f, X&) { f.pag.Clear(); }},
        {"762 purchase", Base::NFCe09, {"762"}, [](N&, F& f, X&) { f.compra.xCont = "1"; }},
        {"763 sugar cane", Base::NFCe09, {"763"}, [](N&, F& f, X&) { f.cana.deduc.New(); }},
    });
}

void Complementar(F& f, int referencias) {
    // The references carry the issuer's own CNPJ and state 35, the state of sample 01, so 269 and
    // 678 pass until a row changes them. Their numbers differ, 10 and then 11. With 0 references
    // just the purpose is set, which is what 254 refuses.
    f.Ide.finNFe = fnComplementar;
    for (int i = 0; i < referencias; ++i) {
        TRefNF& ref = f.Ide.NFref.New()->RefNF;
        ref.CNPJ = f.Emit.CNPJCPF;
        ref.cUF = 35;
        ref.nNF = 10 + i;
    }
}

TEST(RegrasNegocio, NFeRules) {
    // The date rules overlap: an exit 30.01 days before reception is also before emission, so 505
    // brings 506 with it, while an exit one minute before emission breaks 506 alone.
    Executar({
        {"504", Base::NFe01, {"504"}, [](N&, F& f, X& x) { f.Ide.dSaiEnt = x.Recepcao + 30.01; }},
        {"505 exit date far behind (before the emission too)", Base::NFe01, {"505", "506"},
         [](N&, F& f, X& x) { f.Ide.dSaiEnt = x.Recepcao - 30.01; }},
        {"506 exit before emission", Base::NFe01, {"506"}, [](N&, F& f, X&) { f.Ide.dSaiEnt = f.Ide.dEmi - kMinuto; }},
        {"exit date after emission passes", Base::NFe01, {}, [](N&, F& f, X&) { f.Ide.dSaiEnt = f.Ide.dEmi + 1; }},
        {"710 DANFE", Base::NFe01, {"710"}, [](N&, F& f, X&) { f.Ide.tpImp = tiMsgEletronica; }},
        {"711 offline", Base::NFe01, {"711"},
         [](N& n, F& f, X& x) {
             // The justification is set so that 557 has nothing to add to the 711 wanted here.
             f.Ide.tpEmis = teOffLine;
             f.Ide.xJust = "x";
             x.FormaEmissao = teOffLine;
             n.Rechavear();
         }},
        {"254 complementary without reference", Base::NFe01, {"254"}, [](N&, F& f, X&) { Complementar(f, 0); }},
        {"complementary with one reference passes", Base::NFe01, {}, [](N&, F& f, X&) { Complementar(f, 1); }},
        {"255 two references (269, 678 untested)", Base::NFe01, {"255"},
         [](N&, F& f, X&) {
             // One reference would break 269 and the other 678, yet 255 alone is expected: with
             // two references the comparisons with the issuer are not made.
             Complementar(f, 2);
             f.Ide.NFref[0].RefNF.CNPJ = "11222333000181";
             f.Ide.NFref[1].RefNF.cUF = 33;
         }},
        {"269 other issuer", Base::NFe01, {"269"},
         [](N&, F& f, X&) {
             Complementar(f, 1);
             f.Ide.NFref[0].RefNF.CNPJ = "11222333000181";
         }},
        {"269 producer invoice", Base::NFe01, {"269"},
         [](N&, F& f, X&) {
             // The reference is filled in through RefNFP this time and RefNF is left empty; its
             // document is not the issuer's, which 269 catches as well.
             f.Ide.finNFe = fnComplementar;
             f.Ide.NFref.New()->RefNFP.CNPJCPF = "12345678909";
         }},
        {"678 other state", Base::NFe01, {"678"},
         [](N&, F& f, X&) {
             Complementar(f, 1);
             f.Ide.NFref[0].RefNF.cUF = 33;
         }},
        {"321 return without reference", Base::NFe01, {"321"},
         [](N&, F& f, X&) {
             // A return must have its payments marked as without payment, or 871 would be reported
             // beside 321. The sample has a payment at index 0 to change.
             f.Ide.finNFe = fnDevolucao;
             f.pag[0].tPag = fpSemPagamento;
         }},
        {"794 home delivery", Base::NFe01, {"794"}, [](N&, F& f, X&) { f.Ide.indPres = pcEntregaDomicilio; }},
        {"237 recipient CPF", Base::NFe01, {"237"}, [](N&, F& f, X&) { f.Dest.CNPJCPF = "12345678901"; }},
        {"721 interstate without document", Base::NFe01, {"721"}, [](N&, F& f, X&) { f.Dest.CNPJCPF = " "; }},
        {"723 foreign id inside the state", Base::NFe07, {"723"},
         [](N&, F& f, X&) {
             f.Ide.idDest = doInterna;
             f.Dest.idEstrangeiro = "AB123";
         }},
        {"724 recipient name", Base::NFe01, {"724"}, [](N&, F& f, X&) { f.Dest.xNome = " "; }},
        {"726 recipient address", Base::NFe01, {"726"}, [](N&, F& f, X&) { f.Dest.EnderDest.xLgr.clear(); }},
        {"509 abroad with a Brazilian municipality", Base::NFe01, {"509"},
         [](N&, F& f, X&) {
             // The recipient is made a non-contributor to keep 790 out. The municipality code
             // stays as it was, and that is what 509 refuses.
             f.Ide.idDest = doExterior;
             f.Dest.indIEDest = inNaoContribuinte;
             f.Dest.EnderDest.UF = "EX";
         }},
        {"abroad passes", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Ide.idDest = doExterior;
             f.Dest.indIEDest = inNaoContribuinte;
             f.Dest.EnderDest.UF = "EX";
             f.Dest.EnderDest.cMun = 9999999;
         }},
        {"727 abroad with a state", Base::NFe01, {"727"},
         [](N&, F& f, X&) {
             // The state is left as it was, so 727 is reported. 509 is not, although the
             // municipality is still a Brazilian one here too.
             f.Ide.idDest = doExterior;
             f.Dest.indIEDest = inNaoContribuinte;
         }},
        {"771 interstate abroad", Base::NFe01, {"771"},
         [](N&, F& f, X&) {
             // idDest still says interstate, which contradicts a recipient in EX.
             f.Dest.EnderDest.UF = "EX";
             f.Dest.EnderDest.cMun = 9999999;
         }},
        {"773 internal to another state", Base::NFe01, {"773"}, [](N&, F& f, X&) { f.Ide.idDest = doInterna; }},
        {"790 abroad to a contributor", Base::NFe01, {"790"},
         [](N&, F& f, X&) {
             // The same address as in the passing row, but the recipient keeps the sample's
             // contributor indicator.
             f.Ide.idDest = doExterior;
             f.Dest.EnderDest.UF = "EX";
             f.Dest.EnderDest.cMun = 9999999;
         }},
        {"a model other than 55 and 65 runs no model block", Base::NFe01, {},
         [](N& n, F& f, X&) {
             // The plate alone would break 868 on a model 55 invoice; with 57 neither it nor the
             // NFC-e print format is reported. The model is part of the key, so the key is
             // rebuilt.
             f.Ide.modelo = 57;
             f.Transp.veicTransp.placa = "ABC1234";
             f.Ide.tpImp = tiNFCe;
             n.Rechavear();
         }},
        {"768 payments before 4.00", Base::NFe01, {"768"}, [](N&, F& f, X&) { f.infNFe.SetVersao(3.10); }},
        {"769 no payments in 4.00", Base::NFe01, {"769b"}, [](N&, F& f, X&) { f.pag.Clear(); }},
    });
}

TEST(RegrasNegocio, NFe400Rules) {
    // The sample's instalments add up to its net value, which is why taking 0.01 from one of them
    // breaks 872. The sum must reach the original less discount as well: with the original raised
    // by 1 the net value is still covered, but 872 comes together with 896.
    Executar({
        {"864 outside the establishment", Base::NFe01, {"864"},
         [](N&, F& f, X&) { f.Ide.indPres = pcPresencialForaEstabelecimento; }},
        {"868 vehicle interstate", Base::NFe01, {"868"}, [](N&, F& f, X&) { f.Transp.veicTransp.placa = "ABC1234"; }},
        {"868 trailer interstate", Base::NFe01, {"868"}, [](N&, F& f, X&) { f.Transp.Reboque.New()->placa = "X"; }},
        {"895 discount above original", Base::NFe01, {"895"},
         [](N&, F& f, X&) {
             // The net value is computed after the discount because it reads it: original minus
             // (original + 1) is -1. That keeps 896 satisfied and leaves 895 as the one rule
             // broken.
             f.Cobr.Fat.vDesc = f.Cobr.Fat.vOrig + 1;
             f.Cobr.Fat.vLiq = f.Cobr.Fat.vOrig - f.Cobr.Fat.vDesc;
         }},
        {"896 net value", Base::NFe01, {"896"}, [](N&, F& f, X&) { f.Cobr.Fat.vLiq -= Currency(0.01); }},
        {"857 instalment number", Base::NFe01, {"857"}, [](N&, F& f, X&) { f.Cobr.Dup[3].nDup.clear(); }},
        {"894 and 867 due before emission", Base::NFe01, {"894", "867"},
         [](N&, F& f, X&) { f.Cobr.Dup[0].dVenc = DateOf(f.Ide.dEmi) - 1; }},
        {"894 and 867 no due date", Base::NFe01, {"894", "867"}, [](N&, F& f, X&) { f.Cobr.Dup[2].dVenc = 0; }},
        {"due on the emission date passes", Base::NFe01, {},
         [](N&, F& f, X&) {
             // DateOf drops the time, so these dates lie before the moment of emission but on the
             // same day. They pass, so 894 compares days, and equal dates one after another also
             // satisfy 867.
             for (int i = 0; i < f.Cobr.Dup.Count(); ++i) f.Cobr.Dup[i].dVenc = DateOf(f.Ide.dEmi);
         }},
        {"867 due before the previous", Base::NFe01, {"867"},
         [](N&, F& f, X&) { f.Cobr.Dup[2].dVenc = f.Cobr.Dup[1].dVenc - 1; }},
        {"872 instalments below the net value", Base::NFe01, {"872"},
         [](N&, F& f, X&) { f.Cobr.Dup[0].vDup -= Currency(0.01); }},
        {"872 without net value: below the original less discount", Base::NFe01, {"896", "872"},
         [](N&, F& f, X&) {
             // With a net value of 0 the sum is held against the original less discount. The last
             // instalment makes it 1 short, hence 872; the 0 itself breaks 896.
             f.Cobr.Fat.vLiq = 0;
             f.Cobr.Dup[6].vDup -= 1;
         }},
        {"872 net value covered, original less discount not", Base::NFe01, {"896", "872"},
         [](N&, F& f, X&) { f.Cobr.Fat.vOrig += 1; }},
        {"billing rules skipped for a return", Base::NFe01, {"321"},
         [](N&, F& f, X&) {
             // The emptied number would give 857 on an ordinary invoice. On a return the billing
             // rules are not applied, and 321, for the missing reference, is all that is left.
             f.Ide.finNFe = fnDevolucao;
             f.pag[0].tPag = fpSemPagamento;
             f.Cobr.Dup[6].vDup += 1;
             f.Cobr.Dup[0].nDup.clear();
         }},
    });
}

// The index starts at 0 here and the item number in the messages at 1: a change through P(f, 4) is
// reported as item 5.
TProd& P(F& f, int i = 0) { return f.Det[i].Prod; }
TImposto& I(F& f, int i = 0) { return f.Det[i].Imposto; }

// A GLP item that passes every fuel rule.
void GLP(F& f) {
    TProd& p = P(f);
    // The unit answers 854, the departure value 856 and the percentages 855. As fixed-point values
    // 60.1 + 39.9 make exactly 100, which binary floating point does not promise in general.
    p.comb.cProdANP = 210203001;
    p.uTrib = "kg";
    p.comb.vPart = 1;
    p.comb.pGLP = Currency(60.1);
    p.comb.pGNn = Currency(39.9);
}

TEST(RegrasNegocio, ItemRules) {
    // The 725 rows show that a CFOP is compared whole: 510 is a part of an allowed code and 5101,5
    // begins with one, and both are refused. Where a row lists several numbers, one change cannot
    // be kept from breaking them: an NFC-e item taken out of the total, for instance, leaves the
    // sums of the items below the invoice's totals.
    Executar({
        {"325 downloader CPF", Base::NFe01, {"325"}, [](N&, F& f, X&) { f.autXML.New()->CNPJCPF = "12345678901"; }},
        {"323 downloader CNPJ", Base::NFe01, {"323"},
         [](N&, F& f, X&) { f.autXML.New()->CNPJCPF = "11.222.333/0001-82"; }},
        {"downloaders pass", Base::NFe01, {},
         [](N&, F& f, X&) {
             // The CNPJ is accepted with its punctuation. The failing row before this one differs
             // from it in the last digit alone, 2 in place of 1.
             f.autXML.New()->CNPJCPF = "11.222.333/0001-81";
             f.autXML.New()->CNPJCPF = "12345678909";
         }},
        {"777 NCM", Base::NFe01, {"777#5"}, [](N&, F& f, X&) { P(f, 4).NCM = "7615"; }},
        {"383 CSOSN", Base::NFCe09, {"383#1"}, [](N&, F& f, X&) { I(f).ICMS.CSOSN = csosn201; }},
        {"766 CST", Base::NFCe09, {"766#2"}, [](N&, F& f, X&) { I(f, 1).ICMS.CST = cst30; }},
        {"725 CFOP not allowed", Base::NFCe09, {"725#1"}, [](N&, F& f, X&) { P(f).CFOP = "5401"; }},
        {"725 CFOP substring", Base::NFCe09, {"725#1"}, [](N&, F& f, X&) { P(f).CFOP = "510"; }},
        {"725 CFOP with a list", Base::NFCe09, {"725#1"}, [](N&, F& f, X&) { P(f).CFOP = "5101,5"; }},
        {"725 CFOP placeholder", Base::NFCe09, {"725#1"}, [](N&, F& f, X&) { P(f).CFOP = "XXXX"; }},
        {"725 CFOP empty", Base::NFCe09, {"725#1"}, [](N&, F& f, X&) { P(f).CFOP.clear(); }},
        {"5102 passes", Base::NFCe09, {}, [](N&, F& f, X&) { P(f).CFOP = "5102"; }},
        {"774 item out of the total (so the totals differ)", Base::NFCe09, {"774#2", "564", "602", "603", "610", "685"},
         [](N&, F& f, X&) { P(f, 1).IndTot = itNaoSomaTotalNFe; }},
        {"736 vehicle", Base::NFCe09, {"736#1"}, [](N&, F& f, X&) { P(f).veicProd.chassi = "9BW"; }},
        {"737 medicine", Base::NFCe09, {"737#1"}, [](N&, F& f, X&) { P(f).med.New(); }},
        {"738 weapon", Base::NFCe09, {"738#1"}, [](N&, F& f, X&) { P(f).arma.New(); }},
        {"348 RECOPI", Base::NFCe09, {"348#1"}, [](N&, F& f, X&) { P(f).nRECOPI = "1"; }},
        {"740 deferral (a CST 766 also refuses)", Base::NFCe09, {"766#1", "740#1"},
         [](N&, F& f, X&) { I(f).ICMS.CST = cst51; }},
        {"741 partition", Base::NFCe09, {"741#1"}, [](N&, F& f, X&) { I(f).ICMS.CST = cstPart90; }},
        {"742 IPI", Base::NFCe09, {"742#1"}, [](N&, F& f, X&) { I(f).IPI.qUnid = 1; }},
        {"743 II", Base::NFCe09, {"743#1"}, [](N&, F& f, X&) { I(f).II.vIOF = 1; }},
        {"743 import CFOP", Base::NFCe09, {"725#1", "743#1"}, [](N&, F& f, X&) { P(f).CFOP = "3102"; }},
        {"746 PIS-ST", Base::NFCe09, {"746#1"}, [](N&, F& f, X&) { I(f).PISST.qBCProd = 1; }},
        {"749 COFINS-ST", Base::NFCe09, {"749#1"}, [](N&, F& f, X&) { I(f).COFINSST.pCOFINS = 1; }},
        {"GLP passes (60.1 + 39.9 is 100)", Base::NFe01, {}, [](N&, F& f, X&) { GLP(f); }},
        {"856 GLP departure value", Base::NFe01, {"856#1"},
         [](N&, F& f, X&) {
             GLP(f);
             // Set after the helper, which fills in a departure value of 1.
             P(f).comb.vPart = 0;
         }},
        {"528 ICMS against base and rate", Base::NFe01, {"528#1"},
         [](N&, F& f, X&) {
             // Item and total move together, so 532 still holds and the comparison with base times
             // rate is what fails. 0.02 is over the tolerance; the next row, with 0.01, passes.
             I(f).ICMS.vICMS += Currency(0.02);
             f.Total.ICMSTot.vICMS += Currency(0.02);
         }},
        {"528 within 0.01", Base::NFe01, {},
         [](N&, F& f, X&) {
             I(f).ICMS.vICMS += Currency(0.01);
             f.Total.ICMSTot.vICMS += Currency(0.01);
         }},
        {"528 not for a return", Base::NFe01, {"321"},
         [](N&, F& f, X&) {
             // A difference of 0.05 is over the tolerance, yet 528 is not expected: the rule is
             // left out for a return, which breaks 321 instead for want of a reference.
             I(f).ICMS.vICMS += Currency(0.05);
             f.Total.ICMSTot.vICMS += Currency(0.05);
             f.Ide.finNFe = fnDevolucao;
             f.pag[0].tPag = fpSemPagamento;
         }},
        {"625 SUFRAMA", Base::NFe01, {"625#2"}, [](N&, F& f, X&) { I(f, 1).ICMS.motDesICMS = mdiSuframa; }},
        {"530 ISSQN without IM", Base::NFe01, {"530#1"}, [](N&, F& f, X&) { I(f).ISSQN.cMunFG = 3550308; }},
        {"287 ISSQN municipality", Base::NFe01, {"287#1"},
         [](N&, F& f, X&) {
             // The municipal registration is given so that 530 passes, and the last digit of the
             // municipality is then the one thing wrong.
             f.Emit.IM = "123";
             I(f).ISSQN.cMunFG = 3550309;
         }},
        {"611 GTIN", Base::NFe01, {"611#1", "882#1"}, [](N&, F& f, X&) { P(f).cEAN = "7896554412008"; }},
        {"882 GTIN prefix", Base::NFe01, {"882#1"}, [](N&, F& f, X&) { P(f).cEAN = "1500000000004"; }},
        {"885 GTIN without taxable GTIN", Base::NFe01, {"885#1"}, [](N&, F& f, X&) { P(f).cEANTrib = "SEM GTIN"; }},
        {"612 taxable GTIN", Base::NFe01, {"612#1", "884#1"}, [](N&, F& f, X&) { P(f).cEANTrib = "7896554412008"; }},
        {"884 taxable GTIN prefix", Base::NFe01, {"884#1"}, [](N&, F& f, X&) { P(f).cEANTrib = "1500000000004"; }},
        {"886 taxable GTIN without GTIN", Base::NFe01, {"886#1"}, [](N&, F& f, X&) { P(f).cEAN = "SEM GTIN"; }},
        {"889 no GTIN (and taxable GTIN alone)", Base::NFe01, {"886#1", "889#1"}, [](N&, F& f, X&) { P(f).cEAN = ""; }},
        {"879 scale without manufacturer", Base::NFe01, {"879#1"},
         [](N&, F& f, X&) { P(f).indEscala = ieNaoRelevante; }},
        {"489 manufacturer CNPJ", Base::NFe01, {"489#1"}, [](N&, F& f, X&) { P(f).CNPJFab = "11222333000182"; }},
        {"854 GLP unit", Base::NFe01, {"854#1"},
         [](N&, F& f, X&) {
             GLP(f);
             P(f).uTrib = "PC";
         }},
        {"877 batch made after emission", Base::NFe01, {"877#1"},
         [](N&, F& f, X&) {
             // Made one day after emission, with an expiry 99 days later still, so 870 has nothing
             // to report.
             TRastroCollectionItem& r = *P(f).rastro.New();
             r.dFab = f.Ide.dEmi + 1;
             r.dVal = f.Ide.dEmi + 100;
         }},
        {"870 batch expires before it is made", Base::NFe01, {"870#1"},
         [](N&, F& f, X&) {
             // Made before emission, which satisfies 877, but with an expiry ten days before the
             // manufacture.
             TRastroCollectionItem& r = *P(f).rastro.New();
             r.dFab = f.Ide.dEmi - 10;
             r.dVal = f.Ide.dEmi - 20;
         }},
        {"873 medicine without batch, per medicine", Base::NFe01, {"873#1", "873#1"},
         [](N&, F& f, X&) {
             // The item has no batch. The rule speaks once per medicine, so the same message for
             // item 1 appears twice.
             P(f).med.New()->cProdANVISA = "1234567890123";
             P(f).med.New()->cProdANVISA = "1234567890124";
         }},
        {"873 not for a donation CFOP", Base::NFe01, {},
         [](N&, F& f, X&) {
             P(f).med.New()->cProdANVISA = "1234567890123";
             // With this CFOP the medicine of the previous row passes without a batch.
             P(f).CFOP = "6922";
         }},
        {"461 GLP percentages on another product", Base::NFe01, {"461#1"},
         [](N&, F& f, X&) { P(f).comb.pGNi = 1; }},
        {"855 GLP percentages", Base::NFe01, {"855#1"},
         [](N&, F& f, X&) {
             GLP(f);
             // 60.1 + 39.8999 is 99.9999: a difference of 0.0001 is caught, so the tolerance of a
             // cent used for 528 does not apply to this sum.
             P(f).comb.pGNn = Currency(39.8999);
         }},
        {"item rules of layout 3.10 skipped", Base::NFe01, {"768"},
         [](N&, F& f, X&) {
             // Under 3.10 the wrong GTIN and the missing departure value, which fail as 611 and
             // 856 elsewhere in this table, are not reported. 768 comes from the sample's
             // payments, which are refused before 4.00.
             f.infNFe.SetVersao(3.10);
             P(f).cEAN = "7896554412008";
             GLP(f);
             P(f).comb.vPart = 0;
         }},
    });
}

// Changes an item's field and the total by the same amount.
TEST(RegrasNegocio, TotalRules) {
    // In the rows for a sum, either the item or the total is changed, so the two sides drift
    // apart. The limit for 564 lies between 0.009, which passes, and 0.01, which does not. Turning
    // an item into a service moves its PIS and COFINS from the goods sums to the ISSQN sums, so
    // both pairs break: 602 with 608 and 603 with 609.
    Executar({
        {"772 interstate inside the state", Base::NFe01, {"772"},
         [](N&, F& f, X&) {
             // Recipient and delivery address both move into the issuer's state while idDest still
             // says interstate.
             f.Dest.EnderDest.UF = "SP";
             f.Entrega.UF = "SP";
         }},
        {"772 skipped for fuel consumed elsewhere", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Dest.EnderDest.UF = "SP";
             f.Entrega.UF = "SP";
             // One item with a state of fuel consumption, here the fourth, is enough to lift 772
             // for the invoice.
             P(f, 3).comb.UFcons = "RS";
         }},
        {"531", Base::NFe01, {"531"}, [](N&, F& f, X&) { f.Total.ICMSTot.vBC += Currency(0.01); }},
        {"532", Base::NFe01, {"532"}, [](N&, F& f, X&) { f.Total.ICMSTot.vICMS += Currency(0.01); }},
        {"795", Base::NFe01, {"795", "610"}, [](N&, F& f, X&) { I(f).ICMS.vICMSDeson = 1; }},
        {"533", Base::NFe01, {"533"}, [](N&, F& f, X&) { I(f).ICMS.vBCST = 1; }},
        {"534", Base::NFe01, {"534"}, [](N&, F& f, X&) { f.Total.ICMSTot.vST = 1; }},
        {"564", Base::NFe01, {"564"}, [](N&, F& f, X&) { f.Total.ICMSTot.vProd += Currency(0.01); }},
        {"564 within 0.009", Base::NFe01, {}, [](N&, F& f, X&) { f.Total.ICMSTot.vProd += Currency(0.009); }},
        {"535", Base::NFe01, {"535"}, [](N&, F& f, X&) { f.Total.ICMSTot.vFrete = 1; }},
        {"536", Base::NFe01, {"536"}, [](N&, F& f, X&) { f.Total.ICMSTot.vSeg = 1; }},
        {"537", Base::NFe01, {"537"}, [](N&, F& f, X&) { f.Total.ICMSTot.vDesc = 1; }},
        {"601", Base::NFe01, {"601"}, [](N&, F& f, X&) { f.Total.ICMSTot.vII = 1; }},
        {"538", Base::NFe01, {"538"}, [](N&, F& f, X&) { f.Total.ICMSTot.vIPI -= Currency(0.01); }},
        {"602", Base::NFe01, {"602"}, [](N&, F& f, X&) { f.Total.ICMSTot.vPIS += 1; }},
        {"603", Base::NFe01, {"603"}, [](N&, F& f, X&) { f.Total.ICMSTot.vCOFINS += 1; }},
        {"604", Base::NFe01, {"604"}, [](N&, F& f, X&) { f.Total.ICMSTot.vOutro = 1; }},
        {"602 and 608: a service item's PIS counts toward ISSQN", Base::NFe01, {"564", "602", "603", "608", "609", "610"},
         [](N&, F& f, X&) { P(f).NCM = "00"; }},
        {"608", Base::NFe01, {"608"}, [](N&, F& f, X&) { f.Total.ISSQNtot.vPIS = 1; }},
        {"609", Base::NFe01, {"609"}, [](N&, F& f, X&) { f.Total.ISSQNtot.vCOFINS = 1; }},
        {"861", Base::NFe01, {"861"}, [](N&, F& f, X&) { f.Total.ICMSTot.vFCP = 1; }},
        {"862", Base::NFe01, {"862"}, [](N&, F& f, X&) { f.Total.ICMSTot.vFCPST = 1; }},
        {"859", Base::NFe01, {"859"}, [](N&, F& f, X&) { f.Total.ICMSTot.vFCPSTRet = 1; }},
        {"863", Base::NFe01, {"863"}, [](N&, F& f, X&) { f.Total.ICMSTot.vIPIDevol = 1; }},
        {"FCP-ST totals not checked for NFC-e", Base::NFCe09, {},
         [](N&, F& f, X&) {
             // The same three totals break 862, 859 and 863 on the NFe sample in the rows above.
             f.Total.ICMSTot.vFCPST = 1;
             f.Total.ICMSTot.vFCPSTRet = 1;
             f.Total.ICMSTot.vIPIDevol = 1;
         }},
        {"610", Base::NFe01, {"610"}, [](N&, F& f, X&) { f.Total.ICMSTot.vNF += Currency(0.01); }},
        {"610 skipped with an import CFOP", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Total.ICMSTot.vNF += Currency(0.01);
             // One item with an import CFOP, the eighth, lifts the comparison for the whole
             // invoice; without it the 0.01 would be reported as in the row before.
             P(f, 7).CFOP = "3101";
         }},
        {"685", Base::NFe01, {"685"}, [](N&, F& f, X&) { I(f).vTotTrib = 1; }},
        {"an item out of the total adds to no sum", Base::NFe01, {"531", "532", "564", "538", "602", "603", "610"},
         [](N&, F& f, X&) { P(f).IndTot = itNaoSomaTotalNFe; }},
    });
}

TEST(RegrasNegocio, PaymentRules) {
    // What was paid, less the change, has to equal the invoice total: too little gives 865, too
    // much without any change 866, and a change that is not the excess 869.
    Executar({
        {"767 NFC-e 3.10 payments", Base::NFCe09, {"767"},
         [](N&, F& f, X&) {
             // Under layout 3.10 an NFC-e has a rule of its own: the payments must equal the
             // total, and an excess is reported as 767 where 4.00 reports 866.
             f.infNFe.SetVersao(3.10);
             f.pag[0].vPag += 1;
         }},
        {"899 NFC-e without payment (once)", Base::NFCe09, {"899"},
         [](N&, F& f, X&) {
             // Two payments carry the forbidden mark and 899 is still expected once, unlike 871
             // below, which comes once per payment. The first keeps its value, so enough is paid
             // and 865 stays quiet.
             f.pag[0].tPag = fpSemPagamento;
             f.pag.New()->tPag = fpSemPagamento;
         }},
        {"865 NFC-e paid less", Base::NFCe09, {"865"}, [](N&, F& f, X&) { f.pag[0].vPag -= Currency(0.01); }},
        {"866 but not 865: paid more without change", Base::NFCe09, {"866"},
         [](N&, F& f, X&) { f.pag[0].vPag += 10; }},
        {"change passes", Base::NFCe09, {},
         [](N&, F& f, X&) {
             f.pag[0].vPag += 10;
             f.pag.vTroco = 10;
         }},
        {"869 wrong change", Base::NFCe09, {"869"},
         [](N&, F& f, X&) {
             // 10 too much is paid and 5 is given back; the change would have to be 10, as in the
             // row before.
             f.pag[0].vPag += 10;
             f.pag.vTroco = 5;
         }},
        {"866 NF-e", Base::NFe01, {"866"}, [](N&, F& f, X&) { f.pag.New()->vPag = 1; }},
        {"869 NF-e", Base::NFe01, {"869"}, [](N&, F& f, X&) { f.pag.vTroco = 1; }},
        {"871 per payment of a return", Base::NFe01, {"321", "871", "871"},
         [](N&, F& f, X&) {
             // The sample's own payment and the added one both differ from the mark for no
             // payment, so the message comes twice.
             f.Ide.finNFe = fnDevolucao;
             f.pag.New()->tPag = fpDinheiro;
         }},
        {"no payment rule for an adjustment", Base::NFe01, {},
         [](N&, F& f, X&) {
             // A change of 1 breaks 869 on this sample in a row above; with the purpose of an
             // adjustment it is not looked at.
             f.Ide.finNFe = fnAjuste;
             f.pag.vTroco = 1;
         }},
    });
}

// What the authority accepts must pass here too: a rule stricter than the
// authority's stops an invoice it would authorise. Each case is on the edge
// of one rule, on the accepting side (other rules may still fail, as named).
TEST(RegrasNegocio, EdgesTheAuthorityAcceptsPass) {
    // Reception stands for the clock plus five minutes. For an emission four minutes ahead of the
    // clock that gives emission - 4 + 5, one minute after emission, which is the value set in the
    // first row.
    Executar({
        {"703 emission four minutes ahead of the clock", Base::NFe01, {},
         [](N&, F& f, X& x) { x.Recepcao = f.Ide.dEmi + kMinuto; }},
        {"704 NFC-e eleven minutes old in contingency", Base::NFCe09, {},
         [](N& n, F& f, X& x) {
             f.Ide.tpEmis = teContingencia;
             x.FormaEmissao = teContingencia;
             x.Recepcao = f.Ide.dEmi + 11 * kMinuto;
             n.Rechavear();
         }},
        {"513, 276, 277 pickup abroad in 9999999", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Retirada.UF = "EX";
             f.Retirada.xMun = "EXTERIOR";
             f.Retirada.cMun = 9999999;
         }},
        {"894, 867 every instalment due on the emission date", Base::NFe01, {},
         [](N&, F& f, X&) {
             for (int i = 0; i < f.Cobr.Dup.Count(); ++i) f.Cobr.Dup[i].dVenc = DateOf(f.Ide.dEmi);
         }},
        {"872 instalments rounded a cent above the net value", Base::NFe01, {},
         [](N&, F& f, X&) { f.Cobr.Dup[6].vDup += Currency(0.01); }},
        {"872 instalments well above the net value", Base::NFe01, {},
         [](N&, F& f, X&) { f.Cobr.Dup[0].vDup += 100; }},
        {"872 without net value, above the original less discount", Base::NFe01, {"896"},
         [](N&, F& f, X&) {
             // The counterpart of the row that takes 1 away: with the net value at 0 the sum is
             // now above the original less discount, so just 896, for the 0 itself, remains.
             f.Cobr.Fat.vLiq = 0;
             f.Cobr.Dup[6].vDup += 1;
         }},
        {"872 net value covered with a discount", Base::NFe01, {},
         [](N&, F& f, X&) {
             // Original and discount both grow by 5, so their difference still equals the
             // unchanged net value and neither 896 nor 872 applies. Setting the discount to 5
             // relies on the sample having none.
             f.Cobr.Fat.vOrig += 5;
             f.Cobr.Fat.vDesc = 5;
         }},
        {"254 complementary with two references (only 255)", Base::NFe01, {"255"},
         [](N&, F& f, X&) { Complementar(f, 2); }},
        {"725 NFC-e CFOP 5102", Base::NFCe09, {}, [](N&, F& f, X&) { f.Det[0].Prod.CFOP = "5102"; }},
        {"610 skipped with an import CFOP", Base::NFe01, {},
         [](N&, F& f, X&) {
             f.Total.ICMSTot.vNF += 1;
             f.Det[7].Prod.CFOP = "3101";
         }},
        {"865 NFC-e paid more than the total (only 866)", Base::NFCe09, {"866"},
         [](N&, F& f, X&) { f.pag[0].vPag += 10; }},
        {"869 change equal to the excess", Base::NFCe09, {},
         [](N&, F& f, X&) {
             f.pag[0].vPag += 10;
             f.pag.vTroco = 10;
         }},
        {"528 ICMS 18.00 of 100.00 at 18%", Base::NFe01, {},
         [](N&, F& f, X&) {
             TICMS& icms = f.Det[0].Imposto.ICMS;
             // The figures below are meant for a CST 00 item. The ASSERT leaves just this lambda;
             // the test is marked as failed, and the row goes on to be checked.
             ASSERT_EQ(icms.CST, cst00);
             // The totals are corrected by new minus old, so this must happen before the item is
             // overwritten; afterwards the difference would be 0 and 531 and 532 would be
             // reported. The item then holds a base of 100.00 at 18%, which gives exactly 18.00.
             f.Total.ICMSTot.vBC += Currency(100) - icms.vBC;
             f.Total.ICMSTot.vICMS += Currency(18) - icms.vICMS;
             icms.vBC = 100;
             icms.pICMS = 18;
             icms.vICMS = 18;
         }},
    });
}


// ---- The check on the invoice: the component's settings and the clock -------------------------

struct NotaNoComponente : Nota {
    NotaNoComponente() : Nota(Base::NFe01) {
        // These settings have to match sample 01; otherwise rules such as 226, 571 and 252 would
        // be reported, as the end of the next test shows.
        TConfiguracoesNFe& conf = c.nfe->Configuracoes();
        conf.WebServices().SetUF("SP");
        conf.WebServices().SetAmbiente(taProducao);
        conf.Geral().SetFormaEmissao(teNormal);
    }
};

TEST(RegrasNegocio, InvoiceCheckWrapsTheMessagesAndReadsTheClock) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    NotaNoComponente n;
    {
        // The override lives in a block of its own, so it is gone before the next one sets another
        // time.
        TClockOverride relogio(n.nfe().Ide.dEmi + 10 * kMinuto);
        EXPECT_TRUE(n.nota->ValidarRegrasdeNegocios());
        EXPECT_EQ(n.nota->ErroRegrasdeNegocios(), "");
    }
    // Reception is the clock plus five minutes: an emission four minutes
    // ahead of the clock passes, six minutes ahead fails.
    {
        TClockOverride relogio(n.nfe().Ide.dEmi - 4 * kMinuto);
        EXPECT_TRUE(n.nota->ValidarRegrasdeNegocios()) << n.nota->ErroRegrasdeNegocios();
    }
    {
        // Clock at emission - 6, plus 5, puts reception one minute before emission, so 703
        // applies.
        TClockOverride relogio(n.nfe().Ide.dEmi - 6 * kMinuto);
        EXPECT_FALSE(n.nota->ValidarRegrasdeNegocios());
        EXPECT_EQ(n.nota->ErroRegrasdeNegocios(),
                  "Erro(s) nas Regras de negócios da nota: 69916\r\n" + Esperado({"703"}));
    }
    // The component's settings: environment, state and emission form.
    TClockOverride relogio(n.nfe().Ide.dEmi + 10 * kMinuto);
    // The last override has no block of its own, so it also covers the collection's check further
    // down. Three settings now disagree with the invoice, and the messages come in the order of
    // the check: 226, 571, 252.
    n.c.nfe->Configuracoes().WebServices().SetAmbiente(taHomologacao);
    n.c.nfe->Configuracoes().WebServices().SetUF("RJ");
    n.c.nfe->Configuracoes().Geral().SetFormaEmissao(teSCAN);
    EXPECT_FALSE(n.nota->ValidarRegrasdeNegocios());
    EXPECT_EQ(n.nota->ErroRegrasdeNegocios(),
              "Erro(s) nas Regras de negócios da nota: 69916\r\n" + Esperado({"226", "571", "252"}));

    // The collection gathers the texts of the invoices that fail.
    std::string erros;
    EXPECT_FALSE(n.c.Notas().ValidarRegrasdeNegocios(erros));
    // The collection adds a line break after the invoice's text, which already ends with one of
    // its own.
    EXPECT_EQ(erros, n.nota->ErroRegrasdeNegocios() + "\r\n");
    // The check changes nothing in the model.
    EXPECT_EQ(n.nfe().Ide.nNF, 69916);
    EXPECT_EQ(n.nfe().Det.Count(), 41);
}

TEST(RegrasNegocio, InvoiceOf990Items) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    Nota n(Base::NFe01);
    TNFe& f = n.nfe();
    // The count is 41 at the start, so i % 41 goes through the original items again: item 42
    // copies the first, and item 990, with i = 989, the sixth.
    for (int i = f.Det.Count(); i < 990; ++i) {
        TDetCollectionItem& det = *f.Det.New();
        // Assign comes first, since it would overwrite a number and total flag set before it. Left
        // in the total, the copies would push the sums of the items above the invoice's unchanged
        // totals.
        det.Assign(f.Det[i % 41]);
        det.Prod.nItem = i + 1;
        det.Prod.IndTot = itNaoSomaTotalNFe;
    }
    EXPECT_EQ(n.Verificar(), "");
    // The later item is changed first, yet the messages are expected by item: index 500 is item
    // 501 and comes before index 989, item 990.
    f.Det[989].Prod.NCM.clear();
    f.Det[500].Prod.cEAN = "1500000000004";
    EXPECT_EQ(n.Verificar(), Esperado({"882#501", "777#990"}));
}

TEST(RegrasNegocio, WholeCfopCodesForNFCe) {
    // 5.102 is accepted like 5102, so the point does not count. The refused list holds what a text
    // search would let through or trip over: a part of a code, a code with more behind it, two
    // codes run together and an empty text.
    for (const char* cfop : {"5101", "5102", "5.102", "5949", "5405"}) EXPECT_TRUE(CFOPPermitidoNFCe(cfop)) << cfop;
    for (const char* cfop : {"", "510", "XXXX", "5101,5", "51015102", "6102", "5"})
        EXPECT_FALSE(CFOPPermitidoNFCe(cfop)) << cfop;
    EXPECT_FALSE(UFProibeEntregaDomicilio("SP"));
    // Row 785 depends on this answer: XX is the value it uses to reach the rule.
    EXPECT_TRUE(UFProibeEntregaDomicilio("XX"));
}

}  // namespace
}  // namespace vrel
