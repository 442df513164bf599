// Reply readers of the NF-e service messages beside libxml2 on the same
// bytes: the protocol-query reply with its processed events (2 and 20, to
// show that each event is not searched again from the start of the reply),
// the distribution reply with 50 packed documents beside the same
// base64 decoding, zlib inflation and libxml2 parse of each document, and a
// receipt reply of 1,000 and 16,000 protocols (about 2 MiB) read and each
// protocol copied out with its namespace declarations, beside libxml2
// parsing it and serialising a namespace-reconciled copy of each protocol,
// and beside copying each protocol with its scope found from the start of
// the reply.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelCompress.h"
#include "foundation/XmlNamespaceScope.h"
#include "nfe_messages/vogRetConsReciDFe.h"
#include "nfe_messages/vogRetConsSitNFe.h"
#include "nfe_messages/vogRetDistDFeInt.h"
#include "nfe_model/NFeServiceLayouts.h"

namespace {

using namespace vrel;

// Returns what follows the first "?>", or the whole text when there is none. The sample is pasted
// inside another element, and XML allows a declaration only at the very start of a document.
std::string WithoutDeclaration(const std::string& xml) {
    const std::size_t end = xml.find("?>");
    return end == std::string::npos ? xml : xml.substr(end + 2);
}

// Each search resumes after the text just inserted, so a `to` that contains `from` is not replaced
// again and the loop ends. `from` must not be empty, because an empty string is found at every
// position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) text.replace(p, from.size(), to);
}

// A protocol-query reply holding a protocol and `events` copies of sample 12,
// each with its own sequence number.
std::string ConsSitReply(int events) {
    const std::string sample = WithoutDeclaration(bench::ReadSample("12_"));
    // An empty result tells the benchmarks that the sample is absent, and they skip with an error
    // instead of timing a reply without events.
    if (sample.empty()) return {};
    std::string xml =
        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
        "<verAplic>SVRS201808211044</verAplic><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
        "<cUF>53</cUF><dhRecbto>2018-10-05T18:00:00-03:00</dhRecbto>"
        "<chNFe>53181011028793000173550010000066701204276800</chNFe><protNFe versao=\"4.00\"><infProt>"
        "<tpAmb>1</tpAmb><verAplic>SVRS201808211044</verAplic><chNFe>53181011028793000173550010000066701204276800"
        "</chNFe><dhRecbto>2018-10-01T10:00:00-03:00</dhRecbto><nProt>353180043000001</nProt>"
        "<digVal>16mg1pw3Sea5wLFPm75yqJE+EKE=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
        "</xMotivo></infProt></protNFe>";
    for (int i = 1; i <= events; ++i) {
        std::string e = sample;
        // Two digits keep the identifier's length the same up to 99 events: for i = 2 the ending
        // 427680001 becomes 427680002, and for i = 20 it becomes 427680020.
        const std::string seq = (i < 10 ? "0" : "") + std::to_string(i);
        ReplaceAll(e, "<nSeqEvento>1</nSeqEvento>", "<nSeqEvento>" + std::to_string(i) + "</nSeqEvento>");
        // The closing quote in the pattern ties the match to the end of an attribute value, so the
        // same digits in element text stay as they are.
        ReplaceAll(e, "427680001\"", "4276800" + seq + "\"");
        xml += e;
    }
    return xml + "</retConsSitNFe>";
}

// One reader serves all iterations and gets its text before the loop, so only LerXml and the
// checks are timed.
void BM_RetConsSitNFe_LerXml(benchmark::State& state) {
    const std::string xml = ConsSitReply(static_cast<int>(state.range(0)));
    if (xml.empty()) return state.SkipWithError("shared sample 12 absent");
    RegisterNFeEventCodes();
    TRetConsSitNFe reader;
    reader.Leitor().SetArquivo(xml);
    for (auto _ : state) {
        // The count is compared after every read of the same reader, so events left over from the
        // previous iteration would fail the run as surely as missing ones.
        if (!reader.LerXml() || reader.procEventoNFe().Count() != state.range(0))
            return state.SkipWithError("reply not read");
        benchmark::DoNotOptimize(reader.procEventoNFe()[0].RetEventoNFe.cStat);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_RetConsSitNFe_LerXml)->Arg(2)->Arg(20);

// Times building and freeing the whole tree, with nothing read out of it. The reply is built by
// the same function as for the reader above, so the bytes per second of the two can be compared.
void BM_RetConsSitNFe_Libxml2Parse(benchmark::State& state) {
    const std::string xml = ConsSitReply(static_cast<int>(state.range(0)));
    if (xml.empty()) return state.SkipWithError("shared sample 12 absent");
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "r.xml", nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_RetConsSitNFe_Libxml2Parse)->Arg(2)->Arg(20);

// Compresses first and encodes second; a reader has to undo the two in the opposite order.
std::string Packed(const std::string& document) { return Base64Encode(GzipBytes(document)); }

// 50 documents: every fifth is sample 01 as a processed invoice, the others
// alternate invoice and event summaries.
std::string DistReply() {
    const std::string nfe = bench::ReadSample("01_");
    if (nfe.empty()) return {};
    const std::string resNFe =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><chNFe>35150300822602000124550010009923461099234656</chNFe><CNPJ>00822602000124</CNPJ>"
        "<xNome>Indústria Ávila &amp; Cia Ltda</xNome><IE>110042490114</IE><dhEmi>2023-12-18T10:00:00-03:00"
        "</dhEmi><tpNF>1</tpNF><vNF>1500.50</vNF><digVal>8505jqAtQHMa3p3MeE9817tVRGs=</digVal><dhRecbto>"
        "2023-12-18T10:20:31-03:00</dhRecbto><nProt>135230001234567</nProt><cSitNFe>1</cSitNFe></resNFe>";
    const std::string resEvento =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><cOrgao>35</cOrgao><CNPJ>00822602000124</CNPJ><chNFe>"
        "35150300822602000124550010009923461099234656</chNFe><dhEvento>2023-12-19T09:15:00-03:00</dhEvento>"
        "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>Cancelamento</xEvento><dhRecbto>"
        "2023-12-19T09:15:02-03:00</dhRecbto><nProt>135230009876543</nProt></resEvento>";
    std::string xml =
        "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
        "<verAplic>1.5.11</verAplic><cStat>138</cStat><xMotivo>Documento localizado</xMotivo><dhResp>"
        "2023-12-20T08:00:00-03:00</dhResp><ultNSU>000000000000150</ultNSU><maxNSU>000000000000150</maxNSU>"
        "<loteDistDFeInt>";
    for (int i = 0; i < 50; ++i) {
        // `full` is tested before `summary`, both for the schema and for the content, so the two
        // agree. Documents 0 to 5 are invoice summary, event summary, invoice summary, event
        // summary, full invoice, event summary; the 50 hold 10 full invoices and 20 summaries of
        // each kind.
        const bool full = i % 5 == 4;
        const bool summary = i % 2 == 0;
        const std::string schema = full ? "procNFe_v4.00.xsd" : summary ? "resNFe_v1.01.xsd" : "resEvento_v1.01.xsd";
        xml += "<docZip NSU=\"" + std::to_string(100 + i) + "\" schema=\"" + schema + "\">" +
               Packed(full ? nfe : summary ? resNFe : resEvento) + "</docZip>";
    }
    return xml + "</loteDistDFeInt></retDistDFeInt>";
}

void BM_RetDistDFeInt_LerXml(benchmark::State& state) {
    const std::string xml = DistReply();
    if (xml.empty()) return state.SkipWithError("shared sample 01 absent");
    RegisterNFeEventCodes();
    for (auto _ : state) {
        // The reader is built anew in each iteration, so its construction and the handing over of
        // the text are part of the measured time.
        TRetDistDFeInt reader("NFe");
        reader.Leitor().SetArquivo(xml);
        if (!reader.LerXml() || reader.docZip.Count() != 50) return state.SkipWithError("reply not read");
        // Index 4 is the first full invoice in the reply (4 % 5 == 4); the count check before it
        // guarantees that the entry exists.
        benchmark::DoNotOptimize(reader.docZip[4].resDFe.vNF);
    }
}
BENCHMARK(BM_RetDistDFeInt_LerXml);

// What any reader must do: parse the reply, and for each docZip decode the
// base64, inflate the gzip member and parse the document.
void BM_RetDistDFeInt_Libxml2ZlibBaseline(benchmark::State& state) {
    const std::string xml = DistReply();
    if (xml.empty()) return state.SkipWithError("shared sample 01 absent");
    for (auto _ : state) {
        xmlDocPtr reply = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "r.xml", nullptr, XML_PARSE_NONET);
        int documents = 0;
        for (xmlNodePtr lote = xmlDocGetRootElement(reply)->children; lote; lote = lote->next) {
            if (lote->type != XML_ELEMENT_NODE || xmlStrcmp(lote->name, BAD_CAST "loteDistDFeInt") != 0) continue;
            for (xmlNodePtr zip = lote->children; zip; zip = zip->next) {
                if (zip->type != XML_ELEMENT_NODE) continue;
                // xmlNodeGetContent returns a copy that the caller owns, so it is released as soon
                // as the base64 has been decoded from it.
                xmlChar* content = xmlNodeGetContent(zip);
                const std::string packed = Base64Decode(reinterpret_cast<const char*>(content));
                xmlFree(content);
                z_stream z{};
                // 15 asks for the largest window, 32 KiB, and adding 16 makes zlib expect a gzip
                // header and trailer instead of its own format. The zeroed z_stream selects zlib's
                // default allocation functions.
                inflateInit2(&z, 15 + 16);
                std::string out(1 << 16, '\0');
                std::string document;
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
                z.avail_in = static_cast<uInt>(packed.size());
                int rc = Z_OK;
                // Each round fills at most 64 KiB and appends only the bytes produced: a document
                // of 100,000 bytes takes 65,536 and then 34,464. Z_STREAM_END ends the loop, and
                // so does any error; a document cut short then fails to parse and is missing from
                // the count.
                while (rc == Z_OK) {
                    z.next_out = reinterpret_cast<Bytef*>(out.data());
                    z.avail_out = static_cast<uInt>(out.size());
                    rc = inflate(&z, Z_NO_FLUSH);
                    document.append(out.data(), out.size() - z.avail_out);
                }
                inflateEnd(&z);
                xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "d.xml", nullptr,
                                              XML_PARSE_NONET);
                // Adds one for each document that parsed; xmlFreeDoc accepts the null pointer of
                // one that did not.
                documents += doc != nullptr;
                xmlFreeDoc(doc);
            }
        }
        xmlFreeDoc(reply);
        // Checked after the reply is freed, so leaving early here leaks nothing.
        if (documents != 50) return state.SkipWithError("baseline did not read 50 documents");
    }
}
BENCHMARK(BM_RetDistDFeInt_Libxml2ZlibBaseline);

// Used both to write the receipt reply and to look up its protNFe elements; if the two differed,
// the lookup would find none.
constexpr const char* kNFe = "http://www.portalfiscal.inf.br/nfe";

// A receipt reply of `count` protocols, each with a signature under the
// prefix ns0 declared once on the reply element (so that every copy needs
// a declaration from the reply).
std::string ReceiptReply(int count) {
    std::string xml = std::string("<retConsReciNFe versao=\"4.00\" xmlns=\"") + kNFe +
                      "\" xmlns:ns0=\"http://www.w3.org/2000/09/xmldsig#\"><tpAmb>1</tpAmb><verAplic>SP</verAplic>"
                      "<nRec>351000000000001</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>";
    for (int i = 0; i < count; ++i) {
        // The large bases keep the digit count fixed whatever the index: this number has 15
        // digits, and the 19 digits added below to a prefix of 25 give a key of 44. Every protocol
        // therefore has the same length, and the reply grows in step with `count`. Both bases
        // exceed 32 bits, hence LL.
        const std::string n = std::to_string(135180000000000LL + i);
        xml += "<protNFe versao=\"4.00\"><infProt Id=\"ID" + n + "\"><tpAmb>1</tpAmb><chNFe>3518083412874500015255001" +
               std::to_string(1000000000000000000LL + i) + "</chNFe><dhRecbto>2018-08-20T10:00:00-03:00</dhRecbto>"
               "<nProt>" + n + "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
               "<ns0:Signature><ns0:SignatureValue>AA==</ns0:SignatureValue></ns0:Signature></protNFe>";
    }
    return xml + "</retConsReciNFe>";
}

// Each iteration goes over the reply twice, once to copy the protocols out as text and once to
// read them into the model, and the time reported is the sum. Both results must hold the expected
// number of protocols.
void BM_ReceiptProtocols_ReadAndCopy(benchmark::State& state) {
    const std::string xml = ReceiptReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TRetConsReciDFe reader("NFe");
        reader.Leitor().SetArquivo(xml);
        const std::vector<std::string> copies = XmlElementsNamed(xml, kNFe, "protNFe");
        if (!reader.LerXML() || reader.ProtDFe.Count() != state.range(0) ||
            copies.size() != static_cast<std::size_t>(state.range(0)))
            return state.SkipWithError("reply not read");
        benchmark::DoNotOptimize(copies.back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
// Sixteen times the protocols should take about sixteen times as long if the cost is linear; a
// much larger factor means that work is repeated for each protocol.
BENCHMARK(BM_ReceiptProtocols_ReadAndCopy)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

// Each protocol found and copied with the declarations in force found again
// from the start of the reply: the cost grows with the square of the reply.
void BM_ReceiptProtocols_CopyEachFromTheStart(benchmark::State& state) {
    const std::string xml = ReceiptReply(static_cast<int>(state.range(0)));
    // The spans are found once, before the loop, so only the copying is timed.
    const auto spans = XmlElementSpans(xml, kNFe, "protNFe");
    for (auto _ : state) {
        std::vector<std::string> copies;
        for (const auto& [begin, end] : spans) copies.push_back(XmlElementWithScope(xml, begin, end));
        benchmark::DoNotOptimize(copies.back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
// Stops at 4,000 because of the square growth: four times the protocols cost about sixteen times
// as much, and 16,000 would cost about 256 times the first size.
BENCHMARK(BM_ReceiptProtocols_CopyEachFromTheStart)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// libxml2 on the same bytes: the parse, and each protocol copied into a
// document of its own with its namespaces reconciled and serialised.
void BM_ReceiptProtocols_Libxml2(benchmark::State& state) {
    const std::string xml = ReceiptReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "r.xml", nullptr, XML_PARSE_NONET);
        std::vector<std::string> copies;
        for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
            // Compares the local name only, and skips the reply's other children, such as cStat.
            if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "protNFe") != 0) continue;
            xmlDocPtr own = xmlNewDoc(BAD_CAST "1.0");
            // The final 1 asks for a deep copy with attributes and children. The copy becomes the
            // root of its own document before reconciliation, which must leave ns0, declared only
            // on the reply element, declared within the copy.
            xmlNodePtr copy = xmlDocCopyNode(n, own, 1);
            xmlDocSetRootElement(own, copy);
            xmlReconciliateNs(own, copy);
            xmlBufferPtr buffer = xmlBufferCreate();
            xmlNodeDump(buffer, own, copy, 0, 0);
            // xmlBufferContent points into the buffer, so the text is copied into the string
            // before the buffer is freed.
            copies.emplace_back(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
            xmlBufferFree(buffer);
            // Frees the copied protocol too, since it is the root of this document; the parsed
            // reply keeps its own nodes.
            xmlFreeDoc(own);
        }
        xmlFreeDoc(doc);
        if (copies.size() != static_cast<std::size_t>(state.range(0))) return state.SkipWithError("protocols lost");
        benchmark::DoNotOptimize(copies.back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ReceiptProtocols_Libxml2)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's stock main runs the entries registered above. Unlike the mains of the other two
// programs, it prints no summary of its own and does not call KeepFreedMemoryForReuse first.
BENCHMARK_MAIN();
