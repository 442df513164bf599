// The event model and the event batch request: every type the batch can
// write, signed, is accepted by the authority's schema for that type; the
// identifier, zone, issuer-document, recipient, party and conditions-of-use
// rules; file names; filling the batch from an INI text or file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "MessagesTestSupport.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::AlertsOf;
using test::SchemaErrors;

// A key of 43 digits completed with its check digit.
std::string Key(const std::string& first43) {
    // A wrong input is reported with EXPECT and not ASSERT, because the fatal form cannot be used
    // in a function that returns a value. The test is then marked as failed but goes on with a key
    // ending in 0.
    int digit = 0;
    EXPECT_TRUE(CalcAccessKeyCheckDigit(first43, digit)) << first43;
    return first43 + std::to_string(digit);
}

// Issuer 00822602000124, model 55, series 1.
const std::string kChave = "35150300822602000124550010009923461099234656";
// Deliberately not the issuer's number inside kChave, so a test can tell whether the writer took
// the document from the event or from the key.
const std::string kCnpjAutor = "93623057000128";
const std::string kNProt = "135150000123456";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives a batch with a single event whose common fields are filled and whose detail is still
// empty; the caller adds what the type needs. The lot number 42 comes back in the file name tests,
// and the single-digit minute and second of dhEvento exercise zero padding.
std::unique_ptr<TEventoNFe> Batch(TvogTpEvento tipo, const std::string& chave = kChave) {
    auto batch = std::make_unique<TEventoNFe>();
    batch->Versao = "1.00";
    batch->idLote = 42;
    // With accent removal on, texts such as "Endereço do destinatário" would not be written as
    // given.
    batch->Gerador().Opcoes.RetirarAcentos = false;
    TInfEvento& e = batch->Evento.New()->InfEvento;
    e.tpAmb = taHomologacao;
    e.CNPJ = kCnpjAutor;
    e.chNFe = chave;
    e.dhEvento = EncodeDateTime(2024, 2, 1, 14, 7, 5, 0);
    e.tpEvento = tipo;
    e.nSeqEvento = 1;
    return batch;
}

// A reference into the batch, so writes through it change the event that will be generated. The
// batch must already hold an event, as one from Batch() does.
TDetEvento& Det(TEventoNFe& batch) { return batch.Evento[0].InfEvento.detEvento; }

// Author fields of the types whose author is named in the detail.
void Autor(TDetEvento& d, int cOrgaoAutor = 35) {
    // The default 35 is the state at the start of kChave.
    d.cOrgaoAutor = cOrgaoAutor;
    d.tpAutor = taEmpresaEmitente;
    d.verAplic = "Vrel-1.0";
}

// One row per event type, shared by the schema test and the read-back test.
struct TypeCase {
    TvogTpEvento tipo;
    // The batch schema of the type; the extension schemas declare only the
    // detail, so their batch is checked by the general one and the detail alone.
    std::string schema;
    // Runs on a batch fresh from Batch(tipo) and may also replace what that set, such as the key.
    // It must not depend on earlier rows, since each test makes a new batch for every row.
    std::function<void(TEventoNFe&)> fill;
    std::string detailSchema = "";
};

// The detEvento element on its own, with the namespace it inherits.
std::string DetailOf(const std::string& xml) {
    // "<detEvento" is 10 characters long, so the copy resumes right after the name and keeps the
    // attributes: <detEvento versao="1.00"> becomes <detEvento xmlns="..." versao="1.00">. Taken
    // out of its parent, the element would otherwise lose its namespace and the schema would not
    // recognise it. The text must contain the element.
    const std::size_t start = xml.find("<detEvento");
    const std::size_t end = xml.find("</detEvento>") + std::string("</detEvento>").size();
    return "<detEvento xmlns=\"" + std::string(kNFeNamespaceURI) + "\"" +
           xml.substr(start + 10, end - start - 10);
}

std::vector<TypeCase> WritableTypes() {
    return {
        {teCCe, "envCCe_v1.00.xsd",
         [](TEventoNFe& b) {
             Det(b).xCorrecao = "Endereço do destinatário: Rua das Flores, 100 & anexo";
             // The empty argument is not a no-op: it puts in the standard conditions text. Without
             // this call the letter is written with an empty xCondUso and GerarXML returns false.
             Det(b).SetxCondUso("");
         }},
        {teCancelamento, "envEventoCancNFe_v1.00.xsd",
         [](TEventoNFe& b) {
             Det(b).nProt = kNProt;
             Det(b).xJust = "Preenchimento incorreto dos dados";
         }},
        {teCancSubst, "envEventoCancSubst_v1.00.xsd",
         [](TEventoNFe& b) {
             // Replaces the model 55 key by one of model 65 (digits 21 and 22), because
             // cancellation by substitution belongs to the consumer invoice. chNFeRef below is the
             // invoice that takes its place, number 124 instead of 123.
             b.Evento[0].InfEvento.chNFe = Key("3524030082260200012465001000000123100000001");
             Autor(Det(b));
             Det(b).nProt = kNProt;
             Det(b).xJust = "Substituida por outra NFC-e";
             Det(b).chNFeRef = Key("3524030082260200012465001000000124100000002");
         }},
        {teManifDestConfirmacao, "envConfRecebto_v1.00.xsd", [](TEventoNFe& b) { b.Evento[0].InfEvento.SetcOrgao(91); }},
        {teManifDestCiencia, "envConfRecebto_v1.00.xsd", [](TEventoNFe& b) { b.Evento[0].InfEvento.SetcOrgao(91); }},
        {teManifDestDesconhecimento, "envConfRecebto_v1.00.xsd",
         [](TEventoNFe& b) { b.Evento[0].InfEvento.SetcOrgao(91); }},
        {teManifDestOperNaoRealizada, "envConfRecebto_v1.00.xsd",
         [](TEventoNFe& b) {
             // 91 is the national environment. Without this call cOrgao() would answer 35, the
             // state taken from the key.
             b.Evento[0].InfEvento.SetcOrgao(91);
             Det(b).xJust = "Mercadoria devolvida ao emitente";
         }},
        {teEPECNFe, "envEPEC_v1.00.xsd",
         [](TEventoNFe& b) {
             b.Evento[0].InfEvento.SetcOrgao(91);
             TDetEvento& d = Det(b);
             Autor(d);
             d.dhEmi = EncodeDateTime(2024, 2, 1, 13, 0, 0, 0);
             d.tpNF = tnSaida;
             d.IE = "110042490114";
             d.dest.UF = "RJ";
             // Eleven digits, so the recipient is written as a CPF and not as a CNPJ.
             d.dest.CNPJCPF = "52998224725";
             d.vNF = Currency::Parse("1500.50");
             d.vICMS = Currency::Parse("270.09");
             d.vST = Currency::Parse("0");
         }},
        {tePedProrrog1, "envEvento_v1.00.xsd",
         [](TEventoNFe& b) {
             Det(b).nProt = kNProt;
             // Item numbers 1 and 3 leave a gap: they refer to lines of the invoice and are not a
             // running count of the list.
             for (int n : {1, 3}) {
                 TitemPedidoCollectionItem& item = *Det(b).itemPedido.New();
                 item.numItem = n;
                 item.qtdeItem = Currency::Parse("12.5");
             }
         },
         "envPProrrogNFe_v1.0.xsd"},
        {teCanPedProrrog1, "envEvento_v1.00.xsd",
         [](TEventoNFe& b) {
             // The identifier of the request being cancelled, built the way the writer builds its
             // own: "ID", the six-digit type, the 44-digit key and the two-digit sequence.
             Det(b).idPedidoCancelado = "ID111500" + kChave + "01";
             Det(b).nProt = kNProt;
         },
         "envCancelPProrrogNFe_v1.0.xsd"},
        {teComprEntregaNFe, "envEventoEntregaNFe_v1.00.xsd",
         [](TEventoNFe& b) {
             b.Evento[0].InfEvento.SetcOrgao(91);
             TDetEvento& d = Det(b);
             Autor(d);
             d.dhEntrega = EncodeDateTime(2024, 2, 1, 9, 30, 0, 0);
             d.nDoc = "12345678900";
             d.xNome = "José da Silva";
             d.latGPS = -23.561414;
             d.longGPS = -46.655881;
             d.hashComprovante = "2jmj7l5rSw0yVb/vlWAYkK/YBwk=";
             d.dhHashComprovante = EncodeDateTime(2024, 2, 1, 9, 31, 0, 0);
         }},
        {teCancComprEntregaNFe, "envEventoCancEntregaNFe_v1.00.xsd",
         [](TEventoNFe& b) {
             b.Evento[0].InfEvento.SetcOrgao(91);
             Autor(Det(b));
             // The protocol of the delivery event that is being cancelled, not that of the
             // invoice, hence a different field from nProt.
             Det(b).nProtEvento = "891240000000012";
         }},
        {teAtorInteressadoNFe, "envEventoAtorInteressado_v1.00.xsd",
         [](TEventoNFe& b) {
             b.Evento[0].InfEvento.SetcOrgao(91);
             TDetEvento& d = Det(b);
             Autor(d);
             // The authority takes one party per event.
             d.autXML.New()->CNPJCPF = "529.982.247-25";
             d.tpAutorizacao = taPermite;
         }},
    };
}

// For each type the steps are fill, generate, sign and validate. The signature has to be there
// before the check because the batch schemas demand it.
TEST(EventoNFeWriterTest, EveryWritableTypeSignedValidatesAgainstItsSchema) {
    VREL_REQUIRE_SCHEMAS();
    VREL_REQUIRE_SIGNING();
    const test::PinnedTimeZone zone;
    for (const TypeCase& c : WritableTypes()) {
        SCOPED_TRACE(TpEventoToCode(c.tipo));
        auto batch = Batch(c.tipo);
        c.fill(*batch);
        ASSERT_TRUE(batch->GerarXML()) << AlertsOf(batch->Gerador());
        // Read after GerarXML, since the writer builds the identifier while generating and the
        // signature below has to refer to exactly that value.
        const TInfEvento& e = batch->Evento[0].InfEvento;
        const std::string signed_ = test::SigningKey::Get()->Sign(
            batch->Gerador().ArquivoFormatoXML, "</evento>", BuildSignatureTemplate(e.id, true), "infEvento");
        EXPECT_EQ(SchemaErrors(signed_, c.schema), "") << signed_;
        // The correction letter is checked twice, by its own batch schema and by the general one.
        if (c.tipo == teCCe) {
            EXPECT_EQ(SchemaErrors(signed_, "envEvento_v1.00.xsd"), "");
        }
        if (!c.detailSchema.empty()) {
            EXPECT_EQ(SchemaErrors(DetailOf(signed_), c.detailSchema), "");
        }
        // The description in the XML must be the model's own text for the type, so the two cannot
        // drift apart.
        EXPECT_EQ(test::XPathText(signed_, "descEvento"), e.DescEvento());
    }
}

// What the batch writes, the event reader reads back: written again from the
// read values, every type gives the same text (extension requests aside: the
// reader reads neither their items nor the cancelled request's identifier).
TEST(EventoNFeWriterTest, EveryTypeReadBackIsWrittenTheSame) {
    const test::PinnedTimeZone zone;
    for (const TypeCase& c : WritableTypes()) {
        SCOPED_TRACE(TpEventoToCode(c.tipo));
        auto batch = Batch(c.tipo);
        c.fill(*batch);
        batch->GerarXML();
        // A copy of the text, kept as the reference for what the second object writes.
        const std::string first = batch->Gerador().ArquivoFormatoXML;

        // The version, the lot number and the accent option are set to the same values as in
        // Batch(), because the comparison at the end covers the whole text and any difference in
        // them could show up there.
        TEventoNFe lido;
        lido.Versao = "1.00";
        lido.idLote = 42;
        lido.Gerador().Opcoes.RetirarAcentos = false;
        ASSERT_TRUE(lido.LerXMLFromString(first));
        EXPECT_EQ(lido.Evento[0].InfEvento.tpEvento, c.tipo);
        // Reading from XML leaves "1" here, while the INI reader below gives "1.00"; code that
        // compares this field has to expect both forms.
        EXPECT_EQ(lido.Evento[0].InfEvento.versaoEvento, "1");
        lido.GerarXML();
        // The two extension types leave the loop early. Their checks record what the reader leaves
        // empty, so if it learns to read these fields they will fail and the rows can join the
        // full comparison.
        if (c.tipo == tePedProrrog1) {
            EXPECT_EQ(lido.Evento[0].InfEvento.detEvento.itemPedido.Count(), 0);
            continue;
        }
        if (c.tipo == teCanPedProrrog1) {
            EXPECT_EQ(lido.Evento[0].InfEvento.detEvento.idPedidoCancelado, "");
            continue;
        }
        EXPECT_EQ(lido.Gerador().ArquivoFormatoXML, first);
    }
}

TEST(EventoNFeWriterTest, IdentifierCarriesTypeKeyAndTwoDigitSequence) {
    // Two digits are a minimum and not a cut: 1 becomes "01", 10 stays "10" and 100 keeps all
    // three digits. In the nSeqEvento element the number is written without padding.
    for (const auto& [seq, suffix] : {std::pair{1, "01"}, {10, "10"}, {100, "100"}}) {
        auto batch = Batch(teCCe);
        batch->Evento[0].InfEvento.nSeqEvento = seq;
        batch->GerarXML();
        EXPECT_EQ(batch->Evento[0].InfEvento.id, "ID110110" + kChave + suffix);
        EXPECT_TRUE(Contains(batch->Gerador().ArquivoFormatoXML,
                             "<nSeqEvento>" + std::to_string(seq) + "</nSeqEvento>"));
    }
    // With 40 key digits the identifier has 50 characters instead of 54. Generation does not
    // raise: it records one alert for the identifier and another for the key.
    auto shortKey = Batch(teCancelamento, kChave.substr(0, 40));
    shortKey->GerarXML();
    EXPECT_TRUE(Contains(AlertsOf(shortKey->Gerador()), "ID de Evento inválido"));
    EXPECT_TRUE(Contains(AlertsOf(shortKey->Gerador()), "Chave de NFe inválida"));
}

TEST(EventoNFeWriterTest, DateTimesTakeTheZoneOfTheAuthorityState) {
    // This setting is shared by the whole process, so it is put back at the end. The checks in
    // between are all EXPECT, which lets a failing one still reach that last line.
    SharedTimeZoneConf().SetModoDeteccao(tzVOG);
    struct Case {
        int cOrgao;
        std::string expected;
    };
    // The clock time stays 10:20:30 in every case and only the offset changes: 13 gives -04:00,
    // while 35 and 91 give -03:00. With 0 the result is also -03:00, the offset of state 35 in the
    // key.
    for (const Case& c : {Case{35, "2023-12-18T10:20:30-03:00"}, Case{91, "2023-12-18T10:20:30-03:00"},
                          Case{13, "2023-12-18T10:20:30-04:00"}, Case{0, "2023-12-18T10:20:30-03:00"}}) {
        auto batch = Batch(teCancelamento);
        TInfEvento& e = batch->Evento[0].InfEvento;
        e.SetcOrgao(c.cOrgao);
        e.dhEvento = EncodeDateTime(2023, 12, 18, 10, 20, 30, 0);
        batch->GerarXML();
        EXPECT_TRUE(Contains(batch->Gerador().ArquivoFormatoXML, "<dhEvento>" + c.expected + "</dhEvento>"))
            << c.cOrgao << ": " << batch->Gerador().ArquivoFormatoXML;
    }
    // Summer time of the former rules: the zone is the one of the event's state.
    auto summer = Batch(teCancelamento);
    // Same day and hour as above but in 2018, when summer time was in force: organ 91 now gives
    // -02:00 instead of -03:00.
    summer->Evento[0].InfEvento.SetcOrgao(91);
    summer->Evento[0].InfEvento.dhEvento = EncodeDateTime(2018, 12, 18, 10, 20, 30, 0);
    summer->GerarXML();
    EXPECT_TRUE(Contains(summer->Gerador().ArquivoFormatoXML, "<dhEvento>2018-12-18T10:20:30-02:00</dhEvento>"));
    SharedTimeZoneConf().SetModoDeteccao(tzSistema);
}

TEST(EventoNFeWriterTest, IssuerDocumentComesFromTheKeyAndSeries910To969UseTheCpf) {
    // Series 920 keys carry a CPF issuer in their document field.
    const std::string serie920 = Key("3524030005299822472555920000000001112345678");
    struct Case {
        TvogTpEvento tipo;
        std::string chave, CNPJ;
        std::string element, value;
    };
    // An empty CNPJ makes the writer take the document from the key, and punctuation in a given
    // one is dropped. For series 920 the field 00052998224725 is written as the CPF 52998224725,
    // without its three leading zeros. The recipient's acknowledgement keeps the 14-digit CNPJ
    // even with that series, because its author is not the issuer.
    const Case cases[] = {
        {teCancelamento, kChave, "", "CNPJ", "00822602000124"},
        {teCancelamento, kChave, "93.623.057/0001-28", "CNPJ", kCnpjAutor},
        {teCancelamento, serie920, "00052998224725", "CPF", "52998224725"},
        {teManifDestCiencia, serie920, "00052998224725", "CNPJ", "00052998224725"},
        {teCancelamento, serie920, "", "CPF", "52998224725"},
    };
    for (const Case& c : cases) {
        auto batch = Batch(c.tipo, c.chave);
        // Overrides the author set by Batch(), also with the empty string.
        batch->Evento[0].InfEvento.CNPJ = c.CNPJ;
        batch->GerarXML();
        const std::string& xml = batch->Gerador().ArquivoFormatoXML;
        EXPECT_EQ(test::XPathOf(xml, "string(//*[local-name()='infEvento']/*[local-name()='" + c.element + "'])"),
                  c.value)
            << xml;
    }
}

TEST(EventoNFeWriterTest, EpecRecipientByModel) {
    const std::string nfce = Key("3524030082260200012465001000000123100000001");
    struct Case {
        std::string chave;
        std::string UF, CNPJCPF;
        std::string expectedTail;
    };
    // With a model 55 key the totals stand inside dest and include vST. With a model 65 key they
    // follow dest, without vST, and the whole dest element is missing when no recipient is given.
    // A foreign recipient without a document gets an empty idEstrangeiro.
    const Case cases[] = {
        {kChave, "SP", "00822602000124",
         "<dest><UF>SP</UF><CNPJ>00822602000124</CNPJ><vNF>10.00</vNF><vICMS>1.80</vICMS><vST>0.00</vST></dest>"},
        {kChave, "EX", "", "<dest><UF>EX</UF><idEstrangeiro/>"},
        {nfce, "", "", "<IE>110042490114</IE><vNF>10.00</vNF><vICMS>1.80</vICMS></detEvento>"},
        {nfce, "SP", "52998224725", "<dest><UF>SP</UF><CPF>52998224725</CPF></dest><vNF>10.00</vNF>"},
    };
    for (const Case& c : cases) {
        auto batch = Batch(teEPECNFe, c.chave);
        TDetEvento& d = Det(*batch);
        Autor(d);
        d.IE = "110042490114";
        d.dest.UF = c.UF;
        d.dest.CNPJCPF = c.CNPJCPF;
        // The amounts come out with two decimals: 10 as 10.00 and 1.8 as 1.80. vST is not set here
        // and is written as 0.00 for model 55.
        d.vNF = Currency::Parse("10");
        d.vICMS = Currency::Parse("1.8");
        batch->GerarXML();
        EXPECT_TRUE(Contains(batch->Gerador().ArquivoFormatoXML, c.expectedTail))
            << batch->Gerador().ArquivoFormatoXML;
    }
}

TEST(EventoNFeWriterTest, InterestedPartiesInOrderAndConditionsOnlyWhenPermitted) {
    for (TAutorizacao autorizacao : {taPermite, taNaoPermite}) {
        auto batch = Batch(teAtorInteressadoNFe);
        TDetEvento& d = Det(*batch);
        Autor(d);
        // Two parties show that the writer keeps the order in which they were added and chooses
        // CPF or CNPJ for each one; the punctuation of the first is removed.
        d.autXML.New()->CNPJCPF = "529.982.247-25";
        d.autXML.New()->CNPJCPF = "00822602000124";
        d.tpAutorizacao = autorizacao;
        batch->Gerador().Opcoes.RetirarAcentos = true;  // the fixed text keeps its accent all the same
        batch->GerarXML();
        const std::string& xml = batch->Gerador().ArquivoFormatoXML;
        EXPECT_TRUE(Contains(xml, "<autXML><CPF>52998224725</CPF></autXML><autXML><CNPJ>00822602000124</CNPJ>"
                                  "</autXML><tpAutorizacao>" +
                                      AutorizacaoToCode(autorizacao) + "</tpAutorizacao>"))
            << xml;
        // One check for both directions: the conditions text must be present with taPermite and
        // absent with taNaoPermite.
        EXPECT_EQ(Contains(xml, "<xCondUso>" + std::string(kCondUsoAtorInteressado) + "</xCondUso>"),
                  autorizacao == taPermite)
            << xml;
    }
}

TEST(EventoNFeWriterTest, CorrectionLetterConditionsOfUse) {
    // The setter was never called, so the field is empty: an alert is recorded and GerarXML
    // returns false, yet the XML is still produced and can be inspected.
    auto never = Batch(teCCe);
    Det(*never).xCorrecao = "Correcao do endereco";
    EXPECT_FALSE(never->GerarXML());
    EXPECT_TRUE(Contains(never->Gerador().ArquivoFormatoXML, "<xCondUso/>"));
    EXPECT_TRUE(Contains(AlertsOf(never->Gerador()), "Nenhum valor informado"));

    auto empty = Batch(teCCe);
    Det(*empty).xCorrecao = "Correcao do endereco";
    Det(*empty).SetxCondUso("");
    EXPECT_TRUE(empty->GerarXML()) << AlertsOf(empty->Gerador());
    EXPECT_TRUE(Contains(empty->Gerador().ArquivoFormatoXML,
                         "<xCondUso>" + std::string(kCondUsoCartaCorrecao) + "</xCondUso>"));

    TDetEvento det;
    // A text that is not empty is kept as given; only the empty one is replaced by the standard
    // wording.
    det.SetxCondUso("Outro texto");
    EXPECT_EQ(det.xCondUso(), "Outro texto");
}

TEST(EventoNFeWriterTest, TextIsEscapedOnceByTheWriter) {
    auto batch = Batch(teCancelamento);
    Det(*batch).nProt = kNProt;
    // Callers hand over plain text. If it were escaped beforehand, "&" would end up as "&amp;amp;"
    // in the XML.
    Det(*batch).xJust = "Cliente A & B <desistiu>";
    batch->GerarXML();
    EXPECT_TRUE(Contains(batch->Gerador().ArquivoFormatoXML, "<xJust>Cliente A &amp; B &lt;desistiu&gt;</xJust>"));
}

TEST(EventoModelTest, TypeVocabularyAndAuthorityFallback) {
    struct Case {
        TvogTpEvento tipo;
        std::string code, desc, display;
    };
    // Each row gives the code, the description written to the XML and the wording for display,
    // which may differ: the correction letter has accents only in the latter. Two types share the
    // description EPEC under different codes. In the last row the code is looked up and not
    // spelled out, so that row really tests the missing description and its fallback "Não
    // Definido".
    const Case cases[] = {
        {teCCe, "110110", "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
        {teEPEC, "110113", "EPEC", "EPEC"},
        {teEPECNFe, "110140", "EPEC", "EPEC"},
        {teCancSubst, "110112", "Cancelamento por substituicao", "Cancelamento por substituicao"},
        {teCTeAutorizado, "000000", "CT-e Autorizado", "CT-e Autorizado"},
        {teNaoMapeado, "-99999", "", "Não Definido"},
        {teInsucessoEntregaCTe, TpEventoToCode(teInsucessoEntregaCTe), "", "Não Definido"},
    };
    for (const Case& c : cases) {
        TInfEvento e;
        e.tpEvento = c.tipo;
        EXPECT_EQ(e.TipoEvento(), c.code);
        EXPECT_EQ(e.DescEvento(), c.desc);
        EXPECT_EQ(e.DescricaoTipoEvento(c.tipo), c.display);
    }

    TInfEvento e;
    e.chNFe = kChave;
    // Without an explicit value the organ comes from the first two digits of the key, here 35. A
    // value that was set wins over the key, and a key that does not begin with digits gives 0.
    EXPECT_EQ(e.cOrgao(), 35);
    e.SetcOrgao(91);
    EXPECT_EQ(e.cOrgao(), 91);
    TInfEvento semChave;
    semChave.chNFe = "SP1234";
    EXPECT_EQ(semChave.cOrgao(), 0);
}

TEST(EventoNFeWriterTest, FileNamesPerTypeAndTheTypesWithoutOne) {
    auto batch = Batch(teCCe);
    struct Case {
        TvogTpEvento tipo;
        std::string name;
    };
    // The type passed in decides the name, not the type of the event in the batch, which stays
    // teCCe throughout. Some names start with the lot number 42, others with the key of the first
    // event; the two cancellations share the same ending.
    for (const Case& c : {Case{teCCe, "42-cce.xml"}, Case{teCancelamento, "42-can-eve.xml"},
                          Case{teCancSubst, "42-can-eve.xml"}, Case{teManifDestOperNaoRealizada, "42-man-des.xml"},
                          Case{teEPECNFe, kChave + "-ped-epec.xml"}, Case{tePedProrrog2, kChave + "-ped-prorr.xml"},
                          Case{teCanPedProrrog1, kChave + "-can-prorr.xml"}})
        EXPECT_EQ(batch->ObterNomeArquivo(c.tipo), c.name);

    EXPECT_EQ(test::ErrorTextOf<EventoException>([&] { batch->ObterNomeArquivo(teComprEntregaNFe); }),
              "Obter nome do arquivo de Evento não Implementado!");
    // A name that starts with the key needs an event to take it from, so an empty batch raises
    // EventoException. The wording of that error is left open.
    TEventoNFe vazio;
    EXPECT_NE(test::ErrorTextOf<EventoException>([&] { vazio.ObterNomeArquivo(teEPECNFe); }), "<no exception>");
}

// There is no EVENTO002 section, so EVENTO003 must never be read. The third autXML has no digits
// in its document and is expected to be left out. Version, application and author type are missing
// on purpose to show the defaults.
const char* const kIni =
    "[EVENTO]\n"
    "idLote=77\n"
    "[EVENTO001]\n"
    "chNFe=35150300822602000124550010009923461099234656\n"
    "cOrgao=35\n"
    "CNPJ=93623057000128\n"
    "dhEvento=18/12/2023 10:20:30\n"
    "tpEvento=110150\n"
    "nSeqEvento=2\n"
    "cOrgaoAutor=35\n"
    "tpAutorizacao=1\n"
    "[autXML01]\n"
    "CNPJCPF=00.822.602/0001-24\n"
    "[autXML02]\n"
    "CNPJCPF=529.982.247-25\n"
    "[autXML03]\n"
    "CNPJCPF=sem numero\n"
    "[EVENTO003]\n"
    "chNFe=53181011028793000173550010000066701204276800\n"
    "tpEvento=110111\n";

TEST(EventoNFeIniTest, ReadsEventsUpToTheFirstMissingSectionFromTextAndFile) {
    test::TempDir dir;
    test::WriteFile(dir / "eventos.ini", kIni);
    // The same argument takes either the INI text itself or the path of a file, and both must give
    // the same batch.
    for (const std::string& source : {std::string(kIni), (dir / "eventos.ini").string()}) {
        TEventoNFe batch;
        batch.Evento.New();  // replaced by the read
        ASSERT_TRUE(batch.LerFromIni(source));
        EXPECT_EQ(batch.idLote, 77);
        // One event: the empty one added above is gone and reading stopped at the gap in the
        // numbering.
        ASSERT_EQ(batch.Evento.Count(), 1);
        const TInfEvento& e = batch.Evento[0].InfEvento;
        EXPECT_EQ(e.tpEvento, teAtorInteressadoNFe);
        EXPECT_EQ(e.chNFe, kChave);
        EXPECT_EQ(e.nSeqEvento, 2);
        // Not in the INI text, like verAplic and tpAutor below: these are the values the reader
        // fills in by itself.
        EXPECT_EQ(e.versaoEvento, "1.00");
        EXPECT_EQ(e.dhEvento, EncodeDateTime(2023, 12, 18, 10, 20, 30, 0));
        EXPECT_EQ(e.detEvento.verAplic, "1.0");
        EXPECT_EQ(e.detEvento.tpAutor, taEmpresaEmitente);
        EXPECT_EQ(e.detEvento.tpAutorizacao, taPermite);
        ASSERT_EQ(e.detEvento.autXML.Count(), 2);
        EXPECT_EQ(e.detEvento.autXML[0].CNPJCPF, "00822602000124");
        EXPECT_EQ(e.detEvento.autXML[1].CNPJCPF, "52998224725");
    }

    TEventoNFe cce;
    // With the second argument true the event is read as a correction letter, although the text
    // says tpEvento=110150, and the standard conditions text is filled in without a call to
    // SetxCondUso.
    ASSERT_TRUE(cce.LerFromIni(kIni, true));
    EXPECT_EQ(cce.Evento[0].InfEvento.tpEvento, teCCe);
    EXPECT_EQ(cce.Evento[0].InfEvento.detEvento.xCondUso(), kCondUsoCartaCorrecao);

    TEventoNFe missing;
    // A path to a file that does not exist raises an error naming that path; it is not taken as an
    // INI text without sections.
    EXPECT_EQ(test::ErrorTextOf<Exception>([&] { missing.LerFromIni((dir / "none.ini").string()); }),
              "Arquivo: " + (dir / "none.ini").string() + " não encontrado.");
}

}  // namespace
}  // namespace vrel
