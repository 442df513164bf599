// Composing an e-mail with the attachments of an invoice: a 100 KB XML and
// a 300 KB PDF-like binary (MIME encoding, base64, line folding, header
// words). Reports messages per second, and base64 throughput of our codec
// next to OpenSSL's EVP_EncodeBlock on the same input in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/Quibcode.h"
#include "net/Quibmimemess.h"

namespace {

using namespace vrel;

// The seed is fixed, so every run encodes the same bytes and figures can be compared between runs.
// Each byte takes the low eight bits of its own draw.
std::string RandomBytes(std::size_t n) {
    std::mt19937_64 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Appends items until the text reaches n bytes, then cuts it to exactly n. The cut falls wherever
// n lands, mid-element as a rule, so the result serves as attachment payload and not as input for
// a parser.
std::string InvoiceXml(std::size_t n) {
    std::mt19937 gen(7);
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc><NFe><infNFe>";
    while (s.size() < n) {
        s += "<det nItem=\"" + std::to_string(gen() % 990 + 1) + "\"><prod><cProd>" + std::to_string(gen()) +
             "</cProd><xProd>PRODUTO AÇÚCAR CRISTAL " + std::to_string(gen() % 5000) +
             "</xProd><NCM>17019900</NCM><CFOP>5102</CFOP><vUnCom>" + std::to_string(gen() % 100000) +
             ".00</vUnCom></prod></det>\n";
    }
    s.resize(n);
    return s;
}

const std::string& Xml() {
    static const std::string xml = InvoiceXml(100 * 1024);
    return xml;
}
// Built on first use and then shared by reference. The 9-byte signature plus 307,200 random bytes
// make 307,209 bytes, a multiple of 3, so its base64 form needs no padding.
const std::string& Pdf() {
    static const std::string pdf = "%PDF-1.4\n" + RandomBytes(300 * 1024);
    return pdf;
}

// The display name and the subject hold accented letters, so composing has to encode header words
// as well as bodies. Both compose entries call this, which keeps their headers equal.
void FillHeader(TMimeMess& mess) {
    TMessHeader& h = mess.Header();
    h.From = "\"Comércio São João Ltda\" <nfe@empresa.com.br>";
    h.ToList.Add("cliente@cliente.com.br");
    h.Subject = "Nota fiscal eletrônica nº 123456 - emissão de 05/03/2024";
    h.XMailer = "Quib - VrelMail";
}

TStringList BodyLines() {
    TStringList lines;
    lines.Add("Prezado cliente,");
    lines.Add("Segue em anexo a nota fiscal eletrônica nº 123456 e o seu DANFE.");
    lines.Add("Atenciosamente, Comércio São João Ltda");
    return lines;
}

// The whole message as the mail component builds it, boundary included
// (a new boundary waits for the millisecond tick to change).
void BM_ComposeMessage(benchmark::State& state) {
    const TStringList body = BodyLines();
    std::size_t bytes = 0;
    for (auto _ : state) {
        TMimeMess mess;
        FillHeader(mess);
        // The multipart container comes first because the three parts below take it as their
        // parent.
        TMimePart* root = mess.AddPartMultipart("mixed", nullptr);
        mess.AddPartTextEx(body, root, UTF_8, true, ME_BASE64);
        TStringStream xml(Xml());
        mess.AddPartBinary(xml, "NFe35240312345678000190550010001234561000012345-nfe.xml", root);
        TStringStream pdf(Pdf());
        mess.AddPartBinary(pdf, "DANFE 123456.pdf", root);
        mess.EncodeMessage();
        bytes = 0;
        // Adds 2 for the line end that the stored lines lack: a line of 72 characters counts as
        // 74. The sum restarts in each iteration, so the counter shows one message and not the
        // total.
        for (const std::string& line : mess.Lines()) bytes += line.size() + 2;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["message_bytes"] = static_cast<double>(bytes);
}
// Wall-clock time is used so that the wait for a new boundary counts even if the thread sleeps
// through it.
BENCHMARK(BM_ComposeMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the boundary wait: encoding work only.
void BM_ComposeMessageFixedBoundary(benchmark::State& state) {
    const TStringList body = BodyLines();
    for (auto _ : state) {
        TMimeMess mess;
        FillHeader(mess);
        TMimePart* root = mess.AddPart(nullptr);
        root->SetPrimary("Multipart");
        root->Secondary = "mixed";
        // Underscores are outside the base64 alphabet, so no base64 body line can equal this
        // boundary. It is set before EncodePartHeader, since the multipart header has to announce
        // it.
        root->Boundary = "0000ABCD_12345678_Quib_boundary";
        root->EncodePartHeader();
        mess.AddPartTextEx(body, root, UTF_8, true, ME_BASE64);
        TStringStream xml(Xml());
        mess.AddPartBinary(xml, "NFe35240312345678000190550010001234561000012345-nfe.xml", root);
        TStringStream pdf(Pdf());
        mess.AddPartBinary(pdf, "DANFE 123456.pdf", root);
        mess.EncodeMessage();
        benchmark::DoNotOptimize(mess.Lines().Count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ComposeMessageFixedBoundary)->Unit(benchmark::kMillisecond);

// One attachment's body: base64 in lines of 72 characters.
void BM_EncodePartBase64Lines(benchmark::State& state) {
    for (auto _ : state) {
        TMimePart part;
        part.SetPrimary("application");
        // The raw bytes go into DecodedLines first; EncodePart then turns them into PartBody using
        // the encoding chosen in between.
        part.DecodedLines.WriteString(Pdf());
        part.SetEncoding("base64");
        part.EncodePart();
        benchmark::DoNotOptimize(part.PartBody.Count());
    }
    // Throughput counts input bytes, not the encoded output that is a third larger; the two codec
    // entries below count the same way.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Pdf().size()));
}
BENCHMARK(BM_EncodePartBase64Lines);

void BM_Base64Vrel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(Pdf()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Pdf().size()));
}
BENCHMARK(BM_Base64Vrel);

void BM_Base64OpenSSL(benchmark::State& state) {
    const std::string& in = Pdf();
    // Four characters for every started group of 3 bytes, plus the terminating NUL that
    // EVP_EncodeBlock writes: 307,209 bytes need 409,612 + 1. The buffer is allocated once outside
    // the timed loop, while Base64Encode hands back a new result on each pass.
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                      static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Base64OpenSSL);

}  // namespace

// Stays outside the unnamed namespace because it defines the program's main, which runs the
// entries registered above.
BENCHMARK_MAIN();
