// Taking an operation's reply element out of the authority's raw answer
// (ElementoDaResposta: the size bound, the well-formedness check, the walk
// to the SOAP body and the copy of the element with its namespaces), for
// answers of 1 to 8 MiB (the bound): a receipt answer of the plain shape,
// with thousands of protocols, beside an answer of the same size whose SOAP
// header holds the same long stretch as its result element (a broken proxy
// echoing it). Both grow linearly with the answer. The anchor beside them
// is the search for the result element's content in the answer again,
// which found where it stood before: over the echoing answer it compares the
// stretch at every element of the header, and grows with the square of the
// answer.
//
// Then the shapes a hostile or broken server can give an answer within the
// size bound (BM_Forma): many namespace prefixes declared on the envelope
// and each used in the reply, one start tag with many attributes (plain or
// prefixed), as many declarations and attributes as are taken, a result
// element of empty CDATA sections, prefixes nothing declares, names all
// different (and as many as are taken, used over and over), processing
// instructions of different targets, undeclared entities (of names all
// different, and one name over and over), the answer at the attributes'
// bound written in UTF-16 or EBCDIC, and with a NUL byte inside. Each is
// read or refused by a process of its own (this program started with
// --ler), beside another that reads the same bytes with libxml2
// (xmlReadMemory), in alternating order; the entry's time is our CPU time,
// libxml2's is the counter libxml2_ms (-1 when it passed its CPU limit of
// kLimiteLibxml2 seconds and was stopped).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <iconv.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/XmlNamespaceScope.h"
#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "tests/ChildProcess.h"
#include "tests/TempFiles.h"

namespace {

using namespace vrel;

constexpr const char* kNFe = "http://www.portalfiscal.inf.br/nfe";
const std::vector<std::string> kResultados = {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                              "nfeResultMsg"};

std::string Envelope(const std::string& cabecalho, const std::string& resultado) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">" +
           (cabecalho.empty() ? std::string() : "<soap:Header>" + cabecalho + "</soap:Header>") +
           "<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRetAutorizacao4\">" +
           resultado + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// A receipt answer of about `bytes` bytes: its protocols.
std::string RespostaSimples(std::size_t bytes) {
    std::string ret = "<retConsReciNFe versao=\"4.00\" xmlns=\"" + std::string(kNFe) +
                      "\"><tpAmb>1</tpAmb><verAplic>SP</verAplic><nRec>351000000000001</nRec><cStat>104</cStat>"
                      "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>";
    for (long i = 0; ret.size() < bytes; ++i) {
        const std::string n = std::to_string(135180000000000 + i);
        ret += "<protNFe versao=\"4.00\"><infProt Id=\"ID" + n + "\"><tpAmb>1</tpAmb><chNFe>3518083412874500015255001" +
               std::to_string(1000000000000000000LL + i) + "</chNFe><dhRecbto>2018-08-20T10:00:00-03:00</dhRecbto>"
               "<nProt>" + n + "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
               "</protNFe>";
    }
    return Envelope("", ret + "</retConsReciNFe>");
}

// An answer of about `bytes` bytes whose header holds the stretch of short
// elements its result element holds, all but the last (a copy cut short).
std::string RespostaComEco(std::size_t bytes) {
    std::string trecho;
    while (trecho.size() < bytes / 2) trecho += "<cStat>1</cStat>";
    return Envelope("<eco>" + trecho + "</eco>", trecho + "<cStat>2</cStat>");
}

void Ler(benchmark::State& state, const std::string& resposta, bool aceita) {
    for (auto _ : state) {
        bool lida = false;
        try {
            lida = !ElementoDaResposta(kResultados, "retConsReciNFe", resposta, kNFe).empty();
        } catch (const std::exception&) {
        }
        if (lida != aceita) return state.SkipWithError("unexpected outcome");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(resposta.size()));
    state.counters["MiB"] = static_cast<double>(resposta.size()) / (1024.0 * 1024.0);
}

// The plain shape, read.
void BM_ElementoDaResposta_Simples(benchmark::State& state) {
    Ler(state, RespostaSimples(static_cast<std::size_t>(state.range(0)) * 1024 * 1024 - 4096), true);
}
BENCHMARK(BM_ElementoDaResposta_Simples)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The echoing header: the result element holds a stretch of elements, so
// the answer is refused as ambiguous; the header is never searched.
void BM_ElementoDaResposta_CabecalhoComEco(benchmark::State& state) {
    Ler(state, RespostaComEco(static_cast<std::size_t>(state.range(0)) * 1024 * 1024 - 4096), false);
}
BENCHMARK(BM_ElementoDaResposta_CabecalhoComEco)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The anchor: the result element's content searched for in the answer.
void BM_ConteudoProcuradoNaResposta(benchmark::State& state) {
    const std::string resposta = RespostaComEco(static_cast<std::size_t>(state.range(0)) * 1024);
    const std::size_t inicio = resposta.find('>', resposta.find("<nfeResultMsg")) + 1;
    const std::string conteudo = resposta.substr(inicio, resposta.find("</nfeResultMsg>") - inicio);
    for (auto _ : state) {
        const std::size_t onde = resposta.find(conteudo);
        if (onde != inicio) return state.SkipWithError("content not found where it stands");
        benchmark::DoNotOptimize(onde);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(resposta.size()));
}
BENCHMARK(BM_ConteudoProcuradoNaResposta)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---- Shapes a server can give an answer --------------------------------------------------------------

// An envelope with `declaracoes` on its start tag and `resultado` in its
// result element.
std::string EnvelopeCom(const std::string& declaracoes, const std::string& resultado) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"" +
           declaracoes + "><soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRetAutorizacao4\">" +
           resultado + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

std::string Hex(std::size_t i) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%zx", i);
    return texto;
}

const std::string kAbertura = "<retConsReciNFe versao=\"4.00\" xmlns=\"" + std::string(kNFe) + "\"";
const std::string kStatus = "<cStat>104</cStat><xMotivo>Lote processado</xMotivo>";

// Prefixes declared on the envelope, each used once in the reply; `quantos`
// of them (0: as many as fill the answer), the uses repeated until they do.
std::string Prefixos(std::size_t bytes, std::size_t quantos) {
    if (quantos == 0) quantos = bytes / 36;
    std::string declaracoes, usos;
    for (std::size_t i = 0; i < quantos; ++i) declaracoes += " xmlns:p" + Hex(i) + "=\"urn:p" + Hex(i) + "\"";
    const std::size_t resto = bytes > declaracoes.size() ? bytes - declaracoes.size() : 0;
    for (std::size_t i = 0; usos.size() < resto; ++i) usos += "<p" + Hex(i % quantos) + ":a/>";
    return EnvelopeCom(declaracoes, kAbertura + ">" + kStatus + usos + "</retConsReciNFe>");
}

// The reply's start tag holding attributes until the answer is full.
std::string Atributos(std::size_t bytes, bool prefixados) {
    std::string tag = kAbertura + (prefixados ? " xmlns:p=\"urn:p\"" : "");
    for (std::size_t i = 0; tag.size() < bytes; ++i) tag += (prefixados ? " p:a" : " a") + Hex(i) + "=\"\"";
    return EnvelopeCom("", tag + ">" + kStatus + "</retConsReciNFe>");
}

// The reply full of elements with as many attributes as are taken.
std::string AtributosNoLimite(std::size_t bytes) {
    std::string elemento = "<a";
    for (std::size_t i = 0; i < kMaxXmlAttributes; ++i) elemento += " a" + Hex(i) + "=\"\"";
    elemento += "/>";
    std::string corpo = kAbertura + ">" + kStatus;
    while (corpo.size() < bytes) corpo += elemento;
    return EnvelopeCom("", corpo + "</retConsReciNFe>");
}

// A result element of empty CDATA sections.
std::string SecoesCDATA(std::size_t bytes) {
    std::string secoes;
    while (secoes.size() < bytes) secoes += "<![CDATA[]]>";
    return EnvelopeCom("", secoes);
}

// The reply full of nodes, the i-th written by `no(i)`.
std::string Nos(std::size_t bytes, std::string (*no)(std::size_t)) {
    std::string corpo = kAbertura + ">" + kStatus;
    for (std::size_t i = 0; corpo.size() < bytes; ++i) corpo += no(i);
    return EnvelopeCom("", corpo + "</retConsReciNFe>");
}

// Elements each under a prefix of its own that nothing declares.
std::string SemDeclaracao(std::size_t i) { return "<q" + Hex(i) + ":a/>"; }
// Elements of names all different, and as many different names as are
// taken, used over and over.
std::string NomeProprio(std::size_t i) { return "<e" + Hex(i) + "/>"; }
std::string NomeNoLimite(std::size_t i) { return "<e" + Hex(i % (kMaxXmlNames - 16)) + "/>"; }
// Processing instructions of targets all different.
std::string Instrucao(std::size_t i) { return "<?t" + Hex(i) + "?>"; }
// References to entities nothing declares.
std::string Entidade(std::size_t i) { return "&e" + Hex(i) + ";"; }
// References to one entity nothing declares, over and over.
std::string MesmaEntidade(std::size_t) { return "&e;"; }

// The answer written in UTF-16LE with its byte-order mark: each ASCII
// character in two bytes.
std::string EmUtf16(const std::string& ascii) {
    std::string texto = "\xFF\xFE";
    texto.reserve(2 * ascii.size() + 2);
    for (const char c : ascii) {
        texto += c;
        texto += '\0';
    }
    return texto;
}

// The answer written in EBCDIC (code page 037), as its declaration says.
std::string EmEbcdic(std::string ascii) {
    const std::size_t aspas = ascii.find("utf-8");
    if (aspas != std::string::npos) ascii.replace(aspas, 5, "IBM037");
    iconv_t conversor = iconv_open("IBM037", "ASCII");
    std::string texto(ascii.size(), '\0');
    char* de = ascii.data();
    char* para = texto.data();
    std::size_t restam = ascii.size(), livres = texto.size();
    iconv(conversor, &de, &restam, &para, &livres);
    iconv_close(conversor);
    texto.resize(texto.size() - livres);
    return texto;
}

enum class TForma {
    Prefixos,
    PrefixosNoLimite,
    Atributos,
    AtributosPrefixados,
    AtributosNoLimite,
    CDATA,
    SemDeclaracao,
    NomesProprios,
    NomesNoLimite,
    Instrucoes,
    Entidades,
    MesmaEntidade,
    AtributosEmUtf16,
    AtributosEmEbcdic,
    ByteNulo
};

std::string Resposta(TForma forma, std::size_t bytes) {
    switch (forma) {
        case TForma::Prefixos: return Prefixos(bytes, 0);
        // The envelope, the result and the reply declare one each.
        case TForma::PrefixosNoLimite: return Prefixos(bytes, kMaxXmlNamespaceDeclarations - 3);
        case TForma::Atributos: return Atributos(bytes, false);
        case TForma::AtributosPrefixados: return Atributos(bytes, true);
        case TForma::AtributosNoLimite: return AtributosNoLimite(bytes);
        case TForma::CDATA: return SecoesCDATA(bytes);
        case TForma::SemDeclaracao: return Nos(bytes, SemDeclaracao);
        case TForma::NomesProprios: return Nos(bytes, NomeProprio);
        case TForma::NomesNoLimite: return Nos(bytes, NomeNoLimite);
        case TForma::Instrucoes: return Nos(bytes, Instrucao);
        case TForma::Entidades: return Nos(bytes, Entidade);
        case TForma::MesmaEntidade: return Nos(bytes, MesmaEntidade);
        // Half the characters, as many bytes: the bounds count bytes.
        case TForma::AtributosEmUtf16: return EmUtf16(AtributosNoLimite(bytes / 2));
        case TForma::AtributosEmEbcdic: return EmEbcdic(AtributosNoLimite(bytes));
        case TForma::ByteNulo: {
            std::string resposta = AtributosNoLimite(bytes);
            resposta.insert(resposta.find("<cStat>"), 1, '\0');
            return resposta;
        }
    }
    return {};
}

// ---- A 7.9 MiB answer within every bound, read in this process -----------------------------------------

// The answer read by an operation (ElementoDaResposta) or by the raw
// envelope operation's checks (VerificarRespostaCrua: the single-Body check,
// the check of an empty body, well-formedness and bounds), with the parses
// and the walks of the answer each reading makes (counters parses, walks).
std::string NoLimiteDeAtributos(std::size_t bytes) { return Resposta(TForma::AtributosNoLimite, bytes); }
std::string NoLimiteDeNomes(std::size_t bytes) { return Resposta(TForma::NomesNoLimite, bytes); }
std::string NoLimiteDePrefixos(std::size_t bytes) { return Resposta(TForma::PrefixosNoLimite, bytes); }

void BM_Resposta79(benchmark::State& state, std::string (*fazer)(std::size_t), bool crua) {
    const std::string resposta = fazer(79 * 1024 * 1024 / 10 - 4096);
    const std::size_t inicio = resposta.find("<nfeResultMsg");
    const std::string corpo = resposta.substr(inicio, resposta.rfind("</soap:Body>") - inicio);
    std::size_t parses = 0, walks = 0;
    for (auto _ : state) {
        const std::size_t p0 = XmlParsesInThisThread(), w0 = XmlChildWalksInThisThread();
        const std::string lido = crua ? VerificarRespostaCrua(resposta, corpo, "", [] {})
                                      : ElementoDaResposta(kResultados, "retConsReciNFe", resposta, kNFe);
        if (lido.empty()) return state.SkipWithError("nothing read");
        parses = XmlParsesInThisThread() - p0;
        walks = XmlChildWalksInThisThread() - w0;
    }
    state.counters["MiB"] = static_cast<double>(resposta.size()) / (1024.0 * 1024.0);
    state.counters["parses"] = static_cast<double>(parses);
    state.counters["walks"] = static_cast<double>(walks);
}
BENCHMARK_CAPTURE(BM_Resposta79, Simples, RespostaSimples, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resposta79, AtributosNoLimite, NoLimiteDeAtributos, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resposta79, NomesNoLimite, NoLimiteDeNomes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resposta79, PrefixosNoLimite, NoLimiteDePrefixos, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resposta79, SimplesCrua, RespostaSimples, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resposta79, AtributosNoLimiteCrua, NoLimiteDeAtributos, true)->Unit(benchmark::kMillisecond);

// ---- Reading in a process of its own ------------------------------------------------------------------

constexpr int kLimiteLibxml2 = 20;  // CPU seconds

std::string LerArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The child's work: the answer in the file read by us or by libxml2; prints
// the thread's CPU seconds and the outcome.
int LerNoFilho(const std::string& leitor, const std::string& arquivo) {
    const std::string resposta = LerArquivo(arquivo);
    std::string desfecho;
    const double inicio = vrel::bench::ThreadCpuSeconds();
    if (leitor == "libxml2") {
        const rlimit limite{kLimiteLibxml2, kLimiteLibxml2 + 5};
        ::setrlimit(RLIMIT_CPU, &limite);
        xmlDocPtr doc = xmlReadMemory(resposta.data(), static_cast<int>(resposta.size()), "r.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        desfecho = doc != nullptr ? "lida" : "erro";
        xmlFreeDoc(doc);
    } else {
        try {
            desfecho = ElementoDaResposta(kResultados, "retConsReciNFe", resposta, kNFe).empty() ? "vazia" : "lida";
        } catch (const std::exception& e) {
            desfecho = std::string("recusada: ") + e.what();
        }
    }
    std::printf("%.6f %s\n", vrel::bench::ThreadCpuSeconds() - inicio, desfecho.substr(0, 160).c_str());
    return 0;
}

struct TLeitura {
    double cpu = -1;  // -1: stopped at its limit
    std::string desfecho;
};

TLeitura LerEmProcesso(const std::string& leitor, const std::filesystem::path& arquivo,
                       const std::filesystem::path& pasta) {
    const std::filesystem::path saida = pasta / (leitor + ".out");
    vrel::test::ChildProcess filho({"/proc/self/exe", "--ler", leitor, arquivo.string()}, saida, "/dev/null");
    TLeitura leitura;
    if (filho.Wait(600000) != 0) return leitura;
    std::istringstream linha(LerArquivo(saida.string()));
    linha >> leitura.cpu;
    std::getline(linha >> std::ws, leitura.desfecho);
    return leitura;
}

void BM_Forma(benchmark::State& state, TForma forma) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024 / 10 - 4096;
    const vrel::test::TempDir pasta;
    const std::filesystem::path arquivo = pasta.path() / "resposta.xml";
    {
        const std::string resposta = Resposta(forma, bytes);
        std::ofstream(arquivo, std::ios::binary) << resposta;
        state.counters["MiB"] = static_cast<double>(resposta.size()) / (1024.0 * 1024.0);
    }
    double libxml2 = 0;
    bool libxml2Parou = false;
    std::string desfecho;
    std::int64_t i = 0;
    for (auto _ : state) {
        // Alternating which goes first; libxml2 once it passed its limit is not run again.
        TLeitura nosso, deles;
        if (i++ % 2 == 0) {
            nosso = LerEmProcesso("nosso", arquivo, pasta.path());
            if (!libxml2Parou) deles = LerEmProcesso("libxml2", arquivo, pasta.path());
        } else {
            if (!libxml2Parou) deles = LerEmProcesso("libxml2", arquivo, pasta.path());
            nosso = LerEmProcesso("nosso", arquivo, pasta.path());
        }
        if (nosso.cpu < 0) return state.SkipWithError("our reading failed");
        state.SetIterationTime(nosso.cpu);
        desfecho = nosso.desfecho;
        if (!libxml2Parou && deles.cpu < 0) libxml2Parou = true;
        libxml2 += deles.cpu;
    }
    state.counters["libxml2_ms"] = libxml2Parou ? -1 : libxml2 * 1000 / static_cast<double>(i);
    state.SetLabel(desfecho);
}

void Tamanhos(benchmark::internal::Benchmark* b) {
    // Tenths of a MiB: 1, 4 and 7.9 MiB.
    b->Arg(10)->Arg(40)->Arg(79)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_Forma, Prefixos, TForma::Prefixos)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, PrefixosNoLimite, TForma::PrefixosNoLimite)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, Atributos, TForma::Atributos)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, AtributosPrefixados, TForma::AtributosPrefixados)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, AtributosNoLimite, TForma::AtributosNoLimite)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, CDATA, TForma::CDATA)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, PrefixosSemDeclaracao, TForma::SemDeclaracao)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, NomesProprios, TForma::NomesProprios)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, NomesNoLimite, TForma::NomesNoLimite)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, Instrucoes, TForma::Instrucoes)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, Entidades, TForma::Entidades)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, MesmaEntidade, TForma::MesmaEntidade)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, AtributosEmUtf16, TForma::AtributosEmUtf16)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, AtributosEmEbcdic, TForma::AtributosEmEbcdic)->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Forma, ByteNulo, TForma::ByteNulo)->Apply(Tamanhos);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--ler") return LerNoFilho(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
