/*
 * Sends commands to a middleware on the same machine by exchanging XML files: a command is dropped
 * in the input folder and the reply is picked up from the output folder. The session number ties
 * the two together, so it is generated before the XML is built and is then looked for in each
 * reply. General commands are assembled from the parameter list by Enviar, through envelope
 * writers that append to one shared generator, while payment commands bring their own XML. Both
 * kinds pass through EnviaComando, which writes, waits, withdraws an unread command, keeps backups
 * and raises an exception on timeout.
 */
#include "dfe_core/integrador/VrelIntegrador.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "dfe_core/GravarArquivo.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/vogLeitor.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

using Relogio = std::chrono::steady_clock;

void Dormir(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An empty folder stays empty, so file names built on it are relative to the working directory.
std::string PastaComBarra(const std::string& value) {
    const std::string t = Trim(value);
    return t.empty() ? t : WithTrailingBackslash(t);
}

// The session number of a reply (its Identificador/Valor); -1 when it has none.
std::int64_t SessaoDaResposta(const std::string& texto) {
    // The -1 for a missing or non-numeric value cannot match a command, because GerarNumeroSessao
    // hands out only positive numbers.
    TLeitor leitor;
    leitor.SetArquivo(texto);
    if (leitor.rExtrai(1, "Identificador").empty()) return -1;
    return StrToInt64Def(Trim(leitor.rCampo(tcStr, "Valor").AsString()), -1);
}

// True when the reply is a whole document: its markup is well-formed up to
// the root's closing element. Only the markup is judged, so bytes of any
// encoding in the texts (bytes above 127 read as letters) do not matter.
bool RespostaCompleta(const std::string& texto) {
    std::string marcacao = texto;
    for (char& c : marcacao)
        if (static_cast<unsigned char>(c) > 127) c = 'x';
    try {
        // The checker reports broken markup by throwing, so a file cut off before its root is
        // closed ends in the handler and counts as incomplete.
        WellFormedXmlRoot(marcacao);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Largest reply file read; a larger one is not a middleware reply.
constexpr off_t kMaxBytesArquivoResposta = 16 * 1024 * 1024;

// Closes a descriptor when the reading ends.
struct TDescritor {
    // Negative after a failed open, in which case there is nothing to close. The destructor covers
    // every early return of the reader.
    int fd;
    ~TDescritor() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole file, or "" when it cannot be read now or is not a regular file.
// It is opened without waiting (a named pipe or a device named *.xml would
// block the open, or the read, for good) and judged by what was opened, not
// by its name, so nothing swapped in between is read.
std::string LerArquivoResposta(const std::string& nome) {
    const TDescritor arquivo{::open(nome.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (arquivo.fd < 0) return {};
    struct stat info {};
    if (::fstat(arquivo.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxBytesArquivoResposta)
        return {};
    std::string conteudo;
    char bloco[65536];
    for (;;) {
        const ssize_t lidos = ::read(arquivo.fd, bloco, sizeof bloco);
        // A read interrupted by a signal is repeated. Any other error drops what was read so far,
        // so a partial text is never taken for the file.
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos < 0) return {};
        if (lidos == 0) break;
        conteudo.append(bloco, static_cast<std::size_t>(lidos));
        // The size is tested again while reading because the file can grow after fstat. A file of
        // exactly 16777216 bytes is still accepted.
        if (static_cast<off_t>(conteudo.size()) > kMaxBytesArquivoResposta) return {};
    }
    return conteudo;
}

}  // namespace

// ---- Envelope writers ---------------------------------------------------------------------

void TMetodo::GerarMetodo(std::int64_t Valor, const std::string& Componente, const std::string& Metodo) {
    // A name passed to wGrupo opens a group and one starting with "/" closes it. Integrador,
    // Componente, Metodo and, when wanted, Parametros are left open here for the parameters, and
    // FinalizarMetodo has to close them.
    FGerador.wGrupo("Integrador");
    FGerador.wGrupo("Identificador");
    FGerador.wCampo(tcStr, "", "Valor", 1, 99, 1, std::to_string(Valor), "Valor do Identificador");
    FGerador.wGrupo("/Identificador");
    FGerador.wGrupo("Componente Nome=\"" + Componente + "\"");
    FGerador.wGrupo("Metodo Nome=\"" + Metodo + "\"");
    if (AdicionarParametros) FGerador.wGrupo("Parametros");
}

void TMetodo::FinalizarMetodo() {
    // AdicionarParametros must have the same value as in GerarMetodo, or the group would be closed
    // without being opened, or left open.
    if (AdicionarParametros) FGerador.wGrupo("/Parametros");
    FGerador.wGrupo("/Metodo");
    FGerador.wGrupo("/Componente");
    FGerador.wGrupo("/Integrador");
}

void TConstrutor::GerarConstructor(const std::string& Nome, const std::string& Valor) {
    // Closes every group it opens, so it leaves the nesting of the generator as it found it.
    FGerador.wGrupo("Construtor");
    FGerador.wGrupo("Parametros");
    FGerador.wGrupo("Parametro");
    FGerador.wCampo(tcStr, "", "Nome", 1, 99, 1, Nome, "Nome do Construtor");
    FGerador.wCampo(tcStr, "", "Valor", 1, 99, 1, Valor, "Valor do Construtor");
    FGerador.wGrupo("/Parametro");
    FGerador.wGrupo("/Parametros");
    FGerador.wGrupo("/Construtor");
}

void TParametro::GerarParametro(const std::string& Nome, const TFieldValue& Valor, TvogTipoCampo Tipo,
                                bool ParseTextoXML) {
    // Tipo and ParseTextoXML apply to the value alone; the name is written as plain text. In
    // Enviar's commands this runs between GerarMetodo and FinalizarMetodo, inside the open
    // Parametros group.
    FGerador.wGrupo("Parametro");
    FGerador.wCampo(tcStr, "", "Nome", 1, 99, 1, Nome, "Nome do Parâmetro");
    FGerador.wCampo(Tipo, "", "Valor", 1, 99, 1, Valor, "Valor do Parâmetro", ParseTextoXML);
    FGerador.wGrupo("/Parametro");
}

// ---- TComandoIntegrador ----------------------------------------------------------------------

TComandoIntegrador::TComandoIntegrador(TVrelIntegrador& AOwner)
    : FOwner(AOwner),
      FPastaInput(ApplicationPath() + "Integrador/Input/"),
      FPastaOutput(ApplicationPath() + "Integrador/Output/") {}

// File names are appended to the folder directly, so the closing separator has to be in place
// already.
void TComandoIntegrador::SetPastaInput(const std::string& value) { FPastaInput = PastaComBarra(value); }
void TComandoIntegrador::SetPastaOutput(const std::string& value) { FPastaOutput = PastaComBarra(value); }

// EnviaComando starts with this, so an error, timeout flag or reply of the previous command cannot
// be mistaken for one of the new command.
void TComandoIntegrador::Clear() {
    FErro.clear();
    FResposta.clear();
    FErroTimeout = false;
    FIntegradorResposta.Clear();
}

int TComandoIntegrador::SegundosDeEspera(int TimeOutComando, int Timeout) {
    // A positive time given for the command wins over the general one, and the result is never
    // below 25 seconds. For example (0, 90) gives 90, (40, 10) gives 40, and (5, 90) gives 25,
    // because 5 is chosen first and then raised.
    const int segundos = TimeOutComando > 0 ? TimeOutComando : Timeout;
    return segundos <= 25 ? 25 : segundos;
}

// Never returns: callers rely on the exception to stop them. The class name is put in front only
// in the log, not in the exception's message.
void TComandoIntegrador::Falhar(const std::string& Mensagem) {
    FOwner.DoLog("EComandoIntegradorException: " + Mensagem);
    throw EComandoIntegradorException(Mensagem);
}

std::string TComandoIntegrador::EnviaComando(std::int64_t numeroSessao, const std::string& Nome,
                                             const std::string& Comando, int TimeOutComando) {
    Clear();
    const std::string arquivo =
        CriarArquivoComando(FPastaInput + LowerCase(Nome) + "-" + std::to_string(numeroSessao), Comando);

    // The command is dropped once: dropping it again could have it processed
    // twice (a payment charged twice) by a middleware that reads late.
    const auto limite = Relogio::now() + std::chrono::seconds(SegundosDeEspera(TimeOutComando, Timeout));
    // The first look comes before any pause. Each later look follows a 100 ms sleep, so a reply
    // that arrives during the last sleep is still taken. The deadline uses the steady clock and is
    // not moved by changes to the system time.
    std::string resposta = AguardaArqResposta(numeroSessao);
    while (resposta.empty() && Relogio::now() < limite) {
        Dormir(100);
        resposta = AguardaArqResposta(numeroSessao);
    }

    // A command still in the input folder was not taken: it is moved away in
    // one step, so one the middleware takes meanwhile is never withdrawn.
    bool retirado = false;
    if (FileExists(arquivo)) {
        const std::string cancelado = arquivo + ".cancelado";
        // If the rename fails, retirado stays false and a timeout is reported as a command that
        // was read. This tells the operator whether the command may already have been carried out.
        if (RenameFile(arquivo, cancelado)) {
            FOwner.DoLog("Apagando arquivo: " + arquivo);
            DeleteFile(cancelado);
            retirado = true;
        }
    }
    if (resposta.empty()) {
        // Set before Falhar, which throws, so that the caller can still tell a timeout from other
        // errors after catching the exception.
        FErroTimeout = true;
        Falhar(retirado ? "Sem Resposta do Integrador: o comando não foi lido e foi retirado da pasta de entrada (" +
                              arquivo + ")"
                        : "Sem Resposta do Integrador: o comando foi lido pelo Integrador, que não respondeu (" +
                              arquivo + ")");
    }

    // The reply file is already deleted at this point, so the text is saved, logged and stored
    // before it is parsed. Should parsing fail, the raw reply remains in FResposta.
    SalvarBackup(Nome + "-resposta-" + std::to_string(numeroSessao) + ".xml", resposta);
    FOwner.DoLog("RespostaIntegrador: " + resposta);
    FResposta = resposta;
    FIntegradorResposta.LerResposta(resposta);
    // With code "EE" the whole reply is returned and ExtrairRetorno is skipped, so FErro stays
    // empty.
    return FIntegradorResposta.Codigo == "EE" ? resposta : ExtrairRetorno(resposta);
}

std::string TComandoIntegrador::CriarArquivoComando(const std::string& NomeBase, const std::string& Comando) {
    // The command is written under a new name of its own (created
    // exclusively, no link followed) and renamed into place whole, so the
    // middleware never sees half of it and nothing planted in the shared
    // folder is written through.
    const std::string final = ChangeFileExt(ChangeFileExt(NomeBase, ".tmp"), ".xml");
    FOwner.DoLog("Criando arquivo: " + final);
    try {
        GravarArquivoSubstituindo(final, Comando);
    } catch (const std::exception& e) {
        // Whatever went wrong while writing reaches the caller as one exception type, with the
        // path and the cause in its message.
        Falhar("Erro ao criar o arquivo: " + final + " (" + e.what() + ")");
    }
    // The copy is made from the text in memory, since the middleware may already have taken the
    // file.
    SalvarBackup(final, Comando);
    return final;
}

void TComandoIntegrador::SalvarBackup(const std::string& NomeArquivo, const std::string& Texto) {
    // Without a backup folder nothing is kept. Otherwise commands and replies share one subfolder
    // per day, and the folder part of NomeArquivo is dropped, so a full path can be passed.
    if (PastaBackup.empty()) return;
    const std::string pasta = WithTrailingBackslash(PastaBackup) + FormatDateTime("yyyymmdd", Now()) + "/";
    WriteFileBytes(pasta + ChangeFileExt(ExtractFileName(NomeArquivo), ".xml"), Texto, false, false, true);
}

// Makes one pass over the output folder and returns "" when no finished reply for this session is
// there yet; the repetition is up to EnviaComando.
std::string TComandoIntegrador::AguardaArqResposta(std::int64_t numeroSessao) {
    FOwner.DoLog(DateTimeToStr(Now()) + " - AguardaArqResposta, sessao: " + std::to_string(numeroSessao));
    TStringList arquivos;
    ListMatchingFiles(FPastaOutput + "*.xml", arquivos, true, 0, 0);
    if (arquivos.Count() == 0) return {};
    for (int i = 0; i < arquivos.Count(); ++i) {
        const std::string& nome = arquivos[i];
        // Replies of other sessions stay where they are, and so does one the
        // middleware is still writing: it is taken once it is a whole
        // document that reads the same a moment later, and only then removed.
        const std::string texto = LerArquivoResposta(nome);
        if (texto.empty() || SessaoDaResposta(texto) != numeroSessao || !RespostaCompleta(texto)) continue;
        Dormir(50);
        if (LerArquivoResposta(nome) != texto) continue;
        // Deleting the file consumes the reply, so it is returned once and a later pass cannot
        // find it again.
        DeleteFile(nome);
        return Trim(texto);
    }
    return {};
}

// Takes "retorno" first and "Resposta" only when that is missing. Erro is looked for in either
// case. A reply with only an Erro gives an empty result and a filled FErro, which Enviar turns
// into an exception; a reply with none of the three is returned whole.
std::string TComandoIntegrador::ExtrairRetorno(const std::string& Resposta) {
    TLeitor leitor;
    leitor.SetArquivo(Resposta);
    std::string resultado;
    if (!leitor.rExtrai(1, "retorno").empty())
        resultado = leitor.rCampo(tcStr, "retorno").AsString();
    else if (!leitor.rExtrai(1, "Resposta").empty())
        resultado = leitor.rCampo(tcStr, "Resposta").AsString();
    const std::string erro = leitor.rExtrai(1, "Erro");
    if (!erro.empty()) FErro = erro;
    if (resultado.empty() && FErro.empty()) resultado = Resposta;
    return resultado;
}

// ---- TVrelIntegrador ------------------------------------------------------------------------------

TVrelIntegrador::TVrelIntegrador(TComponent* AOwner)
    : TVrelComponent(AOwner),
      FComando(std::make_unique<TComandoIntegrador>(*this)),
      FParametro(FGerador),
      FMetodo(FGerador) {
    Clear();
}

TVrelIntegrador::~TVrelIntegrador() = default;

// Enviar leaves method, component and parameters in place, so this is called before a different
// command is set up. The last replies are not touched here; Enviar empties them itself.
void TVrelIntegrador::Clear() {
    FNumeroSessao = 0;
    NomeMetodo.clear();
    NomeComponente.clear();
    FParametros.Clear();
}

void TVrelIntegrador::DoLog(const std::string& AString) {
    // A handler that sets this to true has taken the message over, and the log file is then not
    // written. With no handler and no file name the message is dropped.
    bool tratado = false;
    if (OnGravarLog) OnGravarLog(AString, tratado);
    if (!tratado && !ArqLOG.empty())
        AppendLogLine(ArqLOG, FormatDateTime("dd/mm/yy hh:nn:ss:zzz", Now()) + " - " + AString, false);
}

std::int64_t TVrelIntegrador::GerarNumeroSessao() {
    static std::atomic<std::uint32_t> contador{0};
    static thread_local std::mt19937 aleatorio{std::random_device{}()};
    // Process id, counter and random part have their own digits: id 1234, counter 7 and random 42
    // give 1234000007042. The last two together reach at most 999999999, so they never spill into
    // the process id. Within one process, numbers repeat no earlier than after a million calls.
    const std::int64_t n = static_cast<std::int64_t>(::getpid()) * 1'000'000'000LL +
                           static_cast<std::int64_t>(contador.fetch_add(1) % 1'000'000) * 1000 +
                           static_cast<std::int64_t>(aleatorio() % 1000);
    FNumeroSessao = n;
    if (OnGetNumeroSessao) OnGetNumeroSessao(FNumeroSessao);
    // The handler may supply its own number, but zero or a negative one is replaced by the
    // generated one, which keeps the session positive.
    if (FNumeroSessao <= 0) FNumeroSessao = n;
    return FNumeroSessao;
}

void TVrelIntegrador::SetNomeMetodo(const std::string& ANomeMetodo, bool Homologacao) {
    NomeMetodo = Homologacao ? "H" + ANomeMetodo : ANomeMetodo;
}

std::string TVrelIntegrador::GerarXMLComando() {
    // The generator appends to this text, so without clearing it the previous command would stand
    // in front of the new one.
    FGerador.ArquivoFormatoXML.clear();
    FMetodo.AdicionarParametros = true;
    FMetodo.GerarMetodo(FNumeroSessao, NomeComponente, NomeMetodo);
    for (int i = 0; i < FParametros.Count(); ++i) {
        // Each list item is a "name=value" pair, and the parameters are written in list order. A
        // value that already holds a CDATA section carries its own markup and is passed with
        // ParseTextoXML off.
        const std::string valor = FParametros.ValueFromIndex(i);
        FParametro.GerarParametro(FParametros.Names(i), valor, tcStr,
                                  valor.find("<![CDATA[") == std::string::npos);
    }
    FMetodo.FinalizarMetodo();
    return FGerador.ArquivoFormatoXML;
}

std::string TVrelIntegrador::Enviar(bool AdicionarNumeroSessao) {
    FRespostas.Clear();
    FComando->Clear();
    GerarNumeroSessao();
    // Inserted at position 0 so that the session number becomes the first parameter. It stays in
    // the list after sending.
    if (AdicionarNumeroSessao) FParametros.Insert(0, "numeroSessao=" + std::to_string(FNumeroSessao));
    const std::string comando = GerarXMLComando();
    // Checked before anything is written to the input folder, so an unnamed command never reaches
    // the middleware.
    if (NomeMetodo.empty()) {
        DoLog("EIntegradorException: NomeMetodo não definido");
        throw EIntegradorException("NomeMetodo não definido");
    }
    const std::string nome = NomeMetodo + "-" + FormatDateTime("yyyymmddhhnnss", Now());
    DoLog("Sessão: " + std::to_string(FNumeroSessao) + ", Dados: " + comando);
    // The 0 means no time of its own, so the command object's Timeout applies. A missing reply
    // throws inside this call; an empty result below therefore means that a reply came without
    // usable content.
    std::string resultado = FComando->EnviaComando(FNumeroSessao, nome, comando, 0);
    DoLog("Sessão: " + std::to_string(FNumeroSessao) + ", Resposta: " + resultado);
    if (resultado.empty()) {
        const std::string erro = FComando->Erro().empty() ? "Sem resposta do Integrador" : FComando->Erro();
        DoLog("EIntegradorException: " + erro);
        throw EIntegradorException(erro);
    }
    // Removes a leading backslash and quote, two characters, so that they do not end up in the
    // first field.
    if (resultado.rfind("\\\"", 0) == 0) resultado.erase(0, 2);
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t barra = resultado.find('|', inicio);
        // Empty fields are kept so that positions stay fixed: "10||ok|" gives "10", "", "ok" and
        // "". A text without a bar gives one item.
        FRespostas.Add(resultado.substr(inicio, barra == std::string::npos ? std::string::npos : barra - inicio));
        if (barra == std::string::npos) break;
        inicio = barra + 1;
    }
    return resultado;
}

std::string TVrelIntegrador::ConsultarNumeroSessaoIntegrador(std::int64_t ANumeroSessao) {
    DoLog("ConsultarNumeroSessaoIntegrador( " + std::to_string(ANumeroSessao) + " )");
    Clear();
    NomeComponente = "ConsultaNumeroSessao";
    NomeMetodo = "numeroSessao";
    // This is the session being asked about. The query travels under a new session number of its
    // own, and Enviar is called with false because true would add a second numeroSessao parameter.
    FParametros.SetValues("numeroSessao", std::to_string(ANumeroSessao));
    return Enviar(false);
}

// ---- Payment-validator commands -----------------------------------------------------------------

template <class TResposta, class TPedido>
std::unique_ptr<TResposta> TVrelIntegrador::EnviarComandoPagamento(const std::string& Operacao, TPedido& Pedido) {
    auto resposta = std::make_unique<TResposta>();
    GerarNumeroSessao();
    // Set before ComandoXML so that the number is part of the XML the middleware echoes back. The
    // caller's request object is changed by this.
    Pedido.Identificador = FNumeroSessao;
    const std::string comando = Pedido.ComandoXML();
    DoLog(Operacao + "( " + comando + " )");
    FComando->EnviaComando(FNumeroSessao, Operacao, comando, 0);
    // Parses the complete reply and not the value EnviaComando returns, which may be only the
    // extracted part. Errors from EnviaComando pass through to the caller, so a returned object is
    // never null.
    resposta->SetXML(FComando->Resposta());
    return resposta;
}

std::unique_ptr<TRespostaPagamento> TVrelIntegrador::EnviarPagamento(TEnviarPagamento& Pagamento) {
    // The operation name serves as log text and as the base of the file names: the command is
    // stored as "enviarpagamento-" plus the session number, in lower case, and the session number
    // alone keeps the names apart.
    return EnviarComandoPagamento<TRespostaPagamento>("EnviarPagamento", Pagamento);
}

std::unique_ptr<TRespostaStatusPagamento> TVrelIntegrador::EnviarStatusPagamento(TStatusPagamento& StatusPagamento) {
    return EnviarComandoPagamento<TRespostaStatusPagamento>("EnviarStatusPagamento", StatusPagamento);
}

std::unique_ptr<TRespostaVerificarStatusValidador> TVrelIntegrador::VerificarStatusValidador(
    TVerificarStatusValidador& AVerificarStatusValidador) {
    return EnviarComandoPagamento<TRespostaVerificarStatusValidador>("VerificarStatusValidador",
                                                                     AVerificarStatusValidador);
}

// Here TRespostaFiscal is the request that is sent, despite its name, and TRetornoRespostaFiscal
// is what the middleware answers.
std::unique_ptr<TRetornoRespostaFiscal> TVrelIntegrador::RespostaFiscal(TRespostaFiscal& ARespostaFiscal) {
    return EnviarComandoPagamento<TRetornoRespostaFiscal>("RespostaFiscal", ARespostaFiscal);
}

}  // namespace vrel
