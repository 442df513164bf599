// Loading invoices into the collection: every shared sample against the
// values xmllint reads, the rules that split a text into documents, the
// text encodings, entities kept as written, and damaged documents refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NFeComponentSupport.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {
namespace {

using test::ComponenteNFe;
using test::kChave1;
using test::kChave2;
using test::Local;
using test::NFeMinima;
using test::ProcMinimo;

// The file's document as the collection keeps it: its declaration removed,
// blanks around it trimmed.
std::string DocumentoDoArquivo(const std::string& bytes) {
    std::string texto = bytes;
    // rfind with position 0 is a prefix test. The erase runs through the two characters that close
    // the declaration: in a text starting with a bare seven-character declaration they are found
    // at 5, so 5 + 2 = 7 characters go, and a line break after them is left for Trim. The
    // declaration is expected to be closed.
    if (texto.rfind("<?xml", 0) == 0) texto.erase(0, texto.find("?>") + 2);
    return Trim(texto);
}

// Each file is read by the collection and by xmllint, and the two readings are compared field by
// field, so no expected value is typed in here. An ASSERT that fails ends the test and leaves the
// remaining samples unchecked.
TEST(NotasFiscaisCarga, EverySampleLoadsWithTheValuesXmllintReads) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    VREL_REQUIRE_PROGRAM("xmllint");
    ComponenteNFe c;
    // Totals are formatted with invariant settings so that the decimal separator matches the one
    // in the XML text, whatever the machine's locale.
    const TFormatSettings ponto = InvariantFormatSettings();
    int vistos = 0;
    for (const auto& entrada : std::filesystem::directory_iterator(test::SamplesDir())) {
        const std::string nome = entrada.path().filename().string();
        // The length is tested before the first character is read. Names starting with 0 are the
        // invoices compared here; the event and SOAP samples, numbered 12 and 14, are left to the
        // next test.
        if (nome.size() < 3 || nome[0] != '0' || entrada.path().extension() != ".xml") continue;
        SCOPED_TRACE(nome);
        ++vistos;
        const std::string arquivo = entrada.path().string();
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromFile(arquivo, false));
        ASSERT_EQ(c.Notas().Count(), 1);
        NotaFiscal& nota = *c.Notas().Items(0);
        EXPECT_EQ(nota.NomeArq(), arquivo);

        const std::string bytes = test::ReadFile(arquivo);
        EXPECT_EQ(nota.XMLOriginal(), std::string(kUtf8XmlDeclaration) + DocumentoDoArquivo(bytes));
        // In a signed sample the text as loaded is also the signed text, so both accessors have to
        // agree; unsigned samples are passed over.
        if (bytes.find("<Signature") != std::string::npos) {
            EXPECT_EQ(nota.XMLAssinado(), nota.XMLOriginal());
        }

        const TNFe& nfe = nota.NFe();
        // NumID holds the key without its prefix, while the Id attribute carries it, hence the
        // three letters put in front.
        EXPECT_EQ("NFe" + nota.NumID(), test::XPath(arquivo, Local("infNFe") + "/@Id"));
        EXPECT_EQ(std::to_string(nfe.Ide.nNF), test::XPath(arquivo, Local("ide/nNF")));
        EXPECT_EQ(nfe.Emit.CNPJCPF, test::XPath(arquivo, Local("emit/CNPJ")));
        EXPECT_EQ(nfe.Emit.xNome, test::XPath(arquivo, Local("emit/xNome")));
        EXPECT_EQ(FormatFloat("0.00", nfe.Total.ICMSTot.vNF, ponto), test::XPath(arquivo, Local("ICMSTot/vNF")));
        const std::string cStat = test::XPath(arquivo, Local("protNFe/infProt/cStat"));
        // A sample without a protocol gives an empty XPath result. stoi would throw on it, so the
        // expected status is then 0, and Confirmada has to be false.
        EXPECT_EQ(nota.cStat(), cStat.empty() ? 0 : std::stoi(cStat));
        EXPECT_EQ(nota.Confirmada(), cStat == "100");
    }
    // Guards against a pass with nothing compared: an empty folder or a changed naming scheme
    // would otherwise skip the loop body silently.
    EXPECT_GE(vistos, 6);
}

// XML of another kind is not an error for the loader: it returns false and does not throw, in
// contrast to a damaged invoice.
TEST(NotasFiscaisCarga, EventAndSoapSamplesAddNothing) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    ComponenteNFe c;
    for (const char* nome : {"12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml",
                             "14_soap12_envEvento_cancel110111_signed_byteexact.xml"}) {
        SCOPED_TRACE(nome);
        EXPECT_FALSE(c.Notas().LoadFromFile((test::SamplesDir() / nome).string(), false));
        EXPECT_EQ(c.Notas().Count(), 0);
    }
}

// One row of the splitting table. numeros and fins run in parallel, one entry per expected
// invoice, and the length of numeros is the expected count; a shorter fins would be read out of
// bounds.
struct CasoDivisao {
    const char* nome;
    std::string conteudo;
    std::vector<int> numeros;          // nNF of each invoice, in order
    std::vector<std::string> fins;     // end tag each XMLOriginal ends with
};

TEST(NotasFiscaisCarga, SplittingTable) {
    const std::string dec = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The separators vary from a line break to CR LF to nothing at all, and a bare NFe stands both
    // before and after an nfeProc. A split that relied on blanks, or on one kind of root for the
    // whole text, would fail.
    const std::vector<CasoDivisao> casos = {
        {"two NFe", dec + NFeMinima(kChave1, 1) + "\n" + NFeMinima(kChave2, 2) + "\n", {1, 2}, {"</NFe>", "</NFe>"}},
        {"two nfeProc", dec + ProcMinimo(kChave1, 1) + "\r\n" + ProcMinimo(kChave2, 2), {1, 2},
         {"</nfeProc>", "</nfeProc>"}},
        {"procNFe root", dec + ProcMinimo(kChave1, 7, "procNFe"), {7}, {"</procNFe>"}},
        {"NFe then nfeProc", dec + NFeMinima(kChave1, 1) + "\n" + ProcMinimo(kChave2, 2), {1, 2},
         {"</NFe>", "</nfeProc>"}},
        {"nfeProc then NFe", dec + ProcMinimo(kChave1, 1) + NFeMinima(kChave2, 2), {1, 2},
         {"</nfeProc>", "</NFe>"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ComponenteNFe c;
        const std::string arquivo = (c.pasta / "caso.xml").string();
        test::WriteFile(arquivo, caso.conteudo);
        ASSERT_TRUE(c.Notas().LoadFromFile(arquivo, false));
        ASSERT_EQ(c.Notas().Count(), static_cast<int>(caso.numeros.size()));
        for (int i = 0; i < c.Notas().Count(); ++i) {
            const NotaFiscal& nota = *c.Notas().Items(i);
            EXPECT_EQ(nota.NFe().Ide.nNF, caso.numeros[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(EndsStr(caso.fins[static_cast<std::size_t>(i)], nota.XMLOriginal())) << nota.XMLOriginal();
            EXPECT_EQ(nota.NomeArq(), arquivo);
            // The end tag tells which status to expect: a bare NFe has no protocol and reads 0, a
            // document with its protocol reads 100. The row with an NFe before an nfeProc
            // therefore expects 0 and then 100.
            EXPECT_EQ(nota.cStat(), caso.fins[static_cast<std::size_t>(i)] == "</NFe>" ? 0 : 100);
        }
    }
}

// Each invoice keeps exactly its own document under one UTF-8 declaration,
// whatever the file's declaration looked like and whatever stood between it
// and the first document.
TEST(NotasFiscaisCarga, EachDocumentIsKeptUnderOneDeclaration) {
    const std::string um = NFeMinima(kChave1, 1), dois = ProcMinimo(kChave2, 2);
    struct Caso {
        const char* nome;
        std::string abertura;  // what comes before the documents
        std::vector<std::string> documentos;
        std::string entre;  // what separates them
    };
    // The blanks in abertura and entre have to disappear from the stored texts. In the lower-case
    // row the file holds the declaration, blanks, dois, CR LF with two spaces, and um; the
    // invoices kept are the standard declaration plus dois and the standard declaration plus um.
    const std::vector<Caso> casos = {
        {"declaration, root on the same line", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", {um}, ""},
        {"declaration, line break", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", {um, dois}, "\n"},
        {"longer declaration in lower case", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>  \n\t",
         {dois, um}, "\r\n  "},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", {um}, ""},
        {"no declaration", "", {um, dois}, ""},
        {"blanks without declaration", " \n", {dois}, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::string conteudo = caso.abertura;
        for (std::size_t k = 0; k < caso.documentos.size(); ++k)
            conteudo += (k == 0 ? "" : caso.entre) + caso.documentos[k];
        ComponenteNFe c;
        const std::string arquivo = (c.pasta / "caso.xml").string();
        test::WriteFile(arquivo, conteudo);
        ASSERT_TRUE(c.Notas().LoadFromFile(arquivo, false));
        ASSERT_EQ(c.Notas().Count(), static_cast<int>(caso.documentos.size()));
        for (int i = 0; i < c.Notas().Count(); ++i)
            EXPECT_EQ(c.Notas().Items(i)->XMLOriginal(),
                      std::string(kUtf8XmlDeclaration) + caso.documentos[static_cast<std::size_t>(i)]);
        // The same text goes through LoadFromString as well. Without the Clear the invoices loaded
        // from the file would still be there and the count would be doubled.
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromString(conteudo, false));
        ASSERT_EQ(c.Notas().Count(), static_cast<int>(caso.documentos.size()));
        EXPECT_EQ(c.Notas().Items(0)->XMLOriginal(), std::string(kUtf8XmlDeclaration) + caso.documentos[0]);
    }
}

// A well-formed document with another root leads to false, not to an exception, and the return
// value speaks for the single call: it is not derived from the collection being non-empty.
TEST(NotasFiscaisCarga, TextWithoutNFeEndLoadsNothingAndSaysSo) {
    ComponenteNFe c;
    const std::string arquivo = (c.pasta / "vazio.xml").string();
    test::WriteFile(arquivo, "<?xml version=\"1.0\"?><outro><x>1</x></outro>");
    EXPECT_FALSE(c.Notas().LoadFromFile(arquivo, false));
    EXPECT_EQ(c.Notas().Count(), 0);
    // Also when the collection already held an invoice: this call added nothing.
    ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1), false));
    EXPECT_FALSE(c.Notas().LoadFromFile(arquivo, false));
    EXPECT_FALSE(c.Notas().LoadFromString("<a/>", false));
    EXPECT_EQ(c.Notas().Count(), 1);
}

TEST(NotasFiscaisCarga, EncodingsAreDecodedOnce) {
    ComponenteNFe c;
    // No declaration: UTF-8.
    const std::string semDeclaracao = (c.pasta / "utf8.xml").string();
    test::WriteFile(semDeclaracao, NFeMinima(kChave1, 1, "AÇÚCAR ÁLCOOL SÃO JOÃO"));
    ASSERT_TRUE(c.Notas().LoadFromFile(semDeclaracao, false));
    EXPECT_EQ(c.Notas().Items(0)->NFe().Emit.xNome, "AÇÚCAR ÁLCOOL SÃO JOÃO");

    // ISO-8859-1 declared, code page 1252 bytes.
    const std::string latin = (c.pasta / "latin1.xml").string();
    // The bytes C7, DA and C3 are Ç, Ú and Ã in code page 1252. The literal is split after DA
    // because a hex escape takes as many hex digits as follow, and the letters C and A would be
    // read as part of it.
    test::WriteFile(latin, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                               NFeMinima(kChave2, 2, "A\xC7\xDA" "CAR S\xC3O JO\xC3O"));
    c.Notas().Clear();
    ASSERT_TRUE(c.Notas().LoadFromFile(latin, false));
    const NotaFiscal& nota = *c.Notas().Items(0);
    EXPECT_EQ(nota.NFe().Emit.xNome, "AÇÚCAR SÃO JOÃO");
    // One declaration, UTF-8, and a parser accepts the stored text.
    EXPECT_EQ(nota.XMLOriginal().find("<?xml", 1), std::string::npos);
    EXPECT_TRUE(nota.XMLOriginal().rfind(std::string(kUtf8XmlDeclaration), 0) == 0);
    if (test::HasProgram("xmllint")) {
        const std::string copia = (c.pasta / "original.xml").string();
        test::WriteFile(copia, nota.XMLOriginal());
        EXPECT_EQ(test::RunCommand("xmllint --noout " + test::ShellQuote(copia) + " 2>&1").exitCode, 0);
    }
}

// Decoding once turns the first row into A, an lt entity and B; a second decoding would leave a
// bare less-than sign. In the second row the decoded text contains an end tag, which must stay
// text and not close the element.
TEST(NotasFiscaisCarga, EntitiesAreDecodedExactlyOnce) {
    ComponenteNFe c;
    struct Caso {
        const char* escrito;
        const char* lido;
    } casos[] = {
        {"A &amp;lt; B", "A &lt; B"},
        {"texto &lt;/infCpl&gt; resto", "texto </infCpl> resto"},
        {"M&amp;M &quot;aspas&quot; &#39;", "M&M \"aspas\" '"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.escrito);
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1, "EMITENTE", caso.escrito), false));
        EXPECT_EQ(c.Notas().Items(0)->NFe().InfAdic.infCpl, caso.lido);
    }
}

TEST(NotasFiscaisCarga, DamagedDocumentsAreRefusedAndNothingIsKept) {
    ComponenteNFe c;
    // An invoice already in the collection shows that a refused load neither adds to it nor
    // empties it.
    ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1), false));

    const std::string inteiro = ProcMinimo(kChave2, 2);
    // Cutting before the end of infNFe leaves that element open. The row then adds an NFe end tag,
    // so the text still has an end to split at and the damage lies in the nesting of the elements.
    const std::string cortado = inteiro.substr(0, inteiro.find("</infNFe>"));
    struct Caso {
        const char* nome;
        std::string conteudo;
        const char* motivo;
    } casos[] = {
        {"cut short", cortado + "</NFe>", "mal formado"},
        {"unclosed element", ReplaceAll(NFeMinima(kChave2, 2), "</xNome>", ""), "mal formado"},
        {"second document broken", NFeMinima(kChave2, 2) + "<NFe><infNFe versao=\"4.00\" Id=\"NFe1\"></NFe>",
         "documento 2"},
        {"document type declaration", "<!DOCTYPE NFe [<!ENTITY x \"y\">]>" + NFeMinima(kChave2, 2), "DOCTYPE"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string arquivo = (c.pasta / "danificado.xml").string();
        test::WriteFile(arquivo, caso.conteudo);
        const std::string erro =
            test::ErrorTextOf<EVrelNFeException>([&] { c.Notas().LoadFromFile(arquivo, false); });
        EXPECT_NE(erro.find(arquivo), std::string::npos) << erro;
        EXPECT_NE(erro.find(caso.motivo), std::string::npos) << erro;
        // Still one invoice, also in the row whose first document is sound and whose second is
        // broken: a file is taken whole or not at all.
        EXPECT_EQ(c.Notas().Count(), 1);
        EXPECT_EQ(c.Notas().Items(0)->NFe().Ide.nNF, 1);
    }
}

TEST(NotasFiscaisCarga, ReadingSomethingElseLeavesTheInvoiceAsItWas) {
    ComponenteNFe c;
    NotaFiscal& nota = *c.Notas().Add();
    ASSERT_TRUE(nota.LerXML(NFeMinima(kChave1, 5)));
    const std::string antes = nota.XMLOriginal();
    // The error names the root that was met. Text and model are compared afterwards, so a refused
    // reading has to leave both as they were.
    const std::string erro = test::ErrorTextOf<EVrelNFeException>([&] { nota.LerXML("<retConsSitNFe versao=\"4.00\"/>"); });
    EXPECT_NE(erro.find("<retConsSitNFe>"), std::string::npos) << erro;
    EXPECT_EQ(nota.XMLOriginal(), antes);
    EXPECT_EQ(nota.NFe().Ide.nNF, 5);
}

TEST(NotasFiscaisCarga, StreamAndGenerationOnLoad) {
    ComponenteNFe c;
    TStringStream stream(ProcMinimo(kChave1, 3) + ProcMinimo(kChave2, 4));
    // The position is put at the end and both invoices are expected all the same, so the load must
    // not start from where the stream happens to stand.
    stream.SetPosition(stream.Size());
    ASSERT_TRUE(c.Notas().LoadFromStream(stream, false));
    ASSERT_EQ(c.Notas().Count(), 2);
    EXPECT_TRUE(c.Notas().Items(0)->NomeArq().empty());
    EXPECT_EQ(c.Notas().Items(1)->NFe().Ide.nNF, 4);
}

TEST(NotasFiscaisCarga, MissingFileAndInsertedInvoices) {
    ComponenteNFe c;
    EXPECT_THROW(c.Notas().LoadFromFile((c.pasta / "nao-existe.xml").string(), false), Exception);
    EXPECT_EQ(c.Notas().Count(), 0);
    ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1), false));
    // Insert puts a new invoice in front and returns it; the loaded one moves from index 0 to 1.
    // The new one already carries a default verProc without any text having been read.
    NotaFiscal* primeira = c.Notas().Insert(0);
    EXPECT_EQ(c.Notas().Items(0), primeira);
    EXPECT_EQ(c.Notas().Items(1)->NFe().Ide.nNF, 1);
    EXPECT_EQ(primeira->NFe().Ide.verProc, "VrelNFe");
}

TEST(NotasFiscaisCarga, TxtFormRulesAndIniRefusals) {
    ComponenteNFe c;
    // With no invoice there is nothing to write and the result is false; GerarIni, at the end of
    // the test, answers the same situation with an empty text.
    EXPECT_FALSE(c.Notas().GravarTXT((c.pasta / "vazio.txt").string()));
    ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1), false));
    const std::string txt = (c.pasta / "notas.txt").string();
    ASSERT_TRUE(c.Notas().GravarTXT(txt));
    EXPECT_EQ(test::ReadFile(txt).rfind("NOTA FISCAL|1\r\n", 0), 0u) << test::ReadFile(txt);

    // The business rules refuse the bare invoice, naming its number; a
    // text that is neither INI nor a file name is refused and the
    // collection keeps nothing of the failed load.
    std::string erros;
    EXPECT_FALSE(c.Notas().ValidarRegrasdeNegocios(erros));
    EXPECT_EQ(erros.rfind("Erro(s) nas Regras de negócios da nota: 1\r\n", 0), 0u) << erros;
    EXPECT_EQ(test::ErrorTextOf<Exception>([&] { c.Notas().LoadFromIni("[infNFe]"); }),
              "Arquivo: [infNFe] não encontrado.");
    EXPECT_EQ(c.Notas().Count(), 1);
    EXPECT_EQ(c.Notas().GerarIni().rfind("[infNFe]\r\nID=NFe", 0), 0u);
    c.Notas().Clear();
    EXPECT_EQ(c.Notas().GerarIni(), "");
}

TEST(NotasFiscaisCarga, SignedSampleWithACommentShowsWhatWasSigned) {
    const auto arquivo = test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
    VREL_REQUIRE_PATH(arquivo);
    const std::string original = test::ReadFile(arquivo);
    // Comments are outside what a signature covers; this one holds another
    // issuer, number, total and key where the reader looks first.
    const std::string comentario =
        "<!--<infNFe Id=\"NFe35990911111111000191550010000009991000009990\" versao=\"4.00\"><ide><nNF>999</nNF>"
        "</ide><emit><CNPJ>11111111000191</CNPJ></emit><total><ICMSTot><vNF>999999.00</vNF></ICMSTot></total>"
        "</infNFe></NFe>-->";
    // The comment goes right in front of the first infNFe start tag, so a search by text would
    // meet the false element first, and its end tags too.
    const std::size_t at = original.find("<infNFe");
    ASSERT_NE(at, std::string::npos);
    const std::string variante = original.substr(0, at) + comentario + original.substr(at);

    ComponenteNFe c;
    ASSERT_TRUE(c.Notas().LoadFromString(original, false));
    // The second load adds to the first, and two invoices with the same key are both kept.
    ASSERT_TRUE(c.Notas().LoadFromString(variante, false));
    ASSERT_EQ(c.Notas().Count(), 2);
    const NotaFiscal& genuina = *c.Notas().Items(0);
    const NotaFiscal& comComentario = *c.Notas().Items(1);
    EXPECT_EQ(comComentario.NFe().Emit.CNPJCPF, "06929383000163");
    EXPECT_EQ(comComentario.NFe().Ide.nNF, 26);
    EXPECT_EQ(comComentario.NFe().Total.ICMSTot.vNF, genuina.NFe().Total.ICMSTot.vNF);
    EXPECT_EQ(comComentario.NumID(), "43180906929383000163550010000000261000010301");
    EXPECT_EQ(comComentario.NFe().procNFe.chNFe, genuina.NFe().procNFe.chNFe);
    // The invoice keeps its text as it came, comment included.
    EXPECT_NE(comComentario.XMLOriginal().find(comentario), std::string::npos);
}

TEST(NotasFiscaisCarga, EndTagsInsideMarkupEndNoDocument) {
    const std::string dec = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::string primeira = NFeMinima(kChave1, 1, "EMITENTE", "<![CDATA[texto </NFe> no meio]]>");
    // The text holds end tags in three places that end nothing: a comment, a CDATA section and a
    // processing instruction between the invoices. Counting them would give more than the two
    // documents expected.
    primeira.insert(primeira.find("<infNFe"), "<!-- </NFe></nfeProc> -->");
    ComponenteNFe c;
    ASSERT_TRUE(c.Notas().LoadFromString(dec + primeira + "\n<?nota </NFe>?>\n" + NFeMinima(kChave2, 2), false));
    ASSERT_EQ(c.Notas().Count(), 2);
    EXPECT_EQ(c.Notas().Items(0)->NFe().Ide.nNF, 1);
    EXPECT_EQ(c.Notas().Items(0)->NFe().InfAdic.infCpl, "texto </NFe> no meio");
    EXPECT_EQ(c.Notas().Items(1)->NFe().Ide.nNF, 2);
}

TEST(NotasFiscaisCarga, ALoadThatAddsNothingSaysWhy) {
    ComponenteNFe c;
    struct Caso {
        const char* nome;
        std::string conteudo;
        std::string motivo;  // a part of ErroCarga
    };
    const std::vector<Caso> casos = {
        {"another document", "<?xml version=\"1.0\"?><procEventoNFe><x>1</x></procEventoNFe>",
         "o elemento raiz é <procEventoNFe>"},
        {"no XML at all", "isto não é XML", "o documento não é uma NF-e"},
        {"empty file", "", "o documento não é uma NF-e"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string arquivo = (c.pasta / "outro.xml").string();
        test::WriteFile(arquivo, caso.conteudo);
        EXPECT_FALSE(c.Notas().LoadFromFile(arquivo, false));
        // The reason is prefixed with the file name, and a later load that succeeds empties it, as
        // the last check of the test shows.
        EXPECT_NE(c.Notas().ErroCarga().find("Arquivo \"" + arquivo + "\": "), std::string::npos)
            << c.Notas().ErroCarga();
        EXPECT_NE(c.Notas().ErroCarga().find(caso.motivo), std::string::npos) << c.Notas().ErroCarga();
    }
    ASSERT_TRUE(c.Notas().LoadFromString(NFeMinima(kChave1, 1), false));
    EXPECT_EQ(c.Notas().ErroCarga(), "");
}

TEST(NotasFiscaisCarga, Utf16FilesAreDecoded) {
    VREL_REQUIRE_PROGRAM("iconv");
    ComponenteNFe c;
    const std::string utf8 = (c.pasta / "utf8.xml").string();
    // The declaration already says UTF-16 while the file is still UTF-8; iconv changes the bytes
    // and makes it true. The last character of the name lies outside the 16-bit range and takes a
    // surrogate pair, so a decoder working unit by unit would damage it.
    test::WriteFile(utf8, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" +
                              NFeMinima(kChave1, 7, "AÇÚCAR SÃO JOÃO \xF0\x9F\x98\x80"));
    for (const char* codificacao : {"UTF-16", "UTF-16BE"}) {
        SCOPED_TRACE(codificacao);
        const std::string arquivo = (c.pasta / (std::string(codificacao) + ".xml")).string();
        // iconv writes UTF-16 with its byte-order mark (little-endian here);
        // UTF-16BE gets its mark put in front.
        const std::string bom = std::string(codificacao) == "UTF-16BE" ? "printf '\\376\\377' > " + test::ShellQuote(arquivo) + " && " : "";
        // The mark, FE FF written in octal, goes out with a truncating redirect, so iconv then has
        // to append; when no mark is put in front, iconv's own redirect creates the file.
        const test::CommandResult run =
            test::RunCommand(bom + "iconv -f UTF-8 -t " + codificacao + " " + test::ShellQuote(utf8) +
                             (bom.empty() ? " > " : " >> ") + test::ShellQuote(arquivo) + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        c.Notas().Clear();
        ASSERT_TRUE(c.Notas().LoadFromFile(arquivo, false)) << c.Notas().ErroCarga();
        const NotaFiscal& nota = *c.Notas().Items(0);
        EXPECT_EQ(nota.NFe().Ide.nNF, 7);
        EXPECT_EQ(nota.NFe().Emit.xNome, "AÇÚCAR SÃO JOÃO \xF0\x9F\x98\x80");
        EXPECT_TRUE(nota.XMLOriginal().rfind(std::string(kUtf8XmlDeclaration), 0) == 0) << nota.XMLOriginal();
        EXPECT_EQ(nota.XMLOriginal().find("UTF-16"), std::string::npos);
    }
}

}  // namespace
}  // namespace vrel
