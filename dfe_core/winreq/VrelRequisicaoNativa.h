// The native HTTP(S) request under both Windows-style request objects
// (TVrelWinINetReqResp, TVrelWinHTTPReqResp): one exchange over the
// library's blocking TCP socket and its OpenSSL TLS plug-in, in the steps
// those objects drive: send (connect, proxy tunnel, TLS handshake with the
// server checked, request line, header block and body), receive the reply's
// head, then read its body piece by piece.
//
// Failures never raise: a step returns False (-1 for Ler) and CodigoErro
// holds a WinINet-style error number (ErroInternet below), DetalheErro the
// words that say more (the refused server, the socket's own text).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Quibblock.h"
#include "net/Quibhttp.h"
#include "platform/Streams.h"

namespace vrel {

class TSSLOpenSSL;
class TCertContext;

// Error numbers of the request objects, in the numbering of the Windows
// HTTP client interfaces, so that GetWinInetError describes them.
namespace ErroInternet {
inline constexpr int TimeOut = 12002;
inline constexpr int NomeNaoResolvido = 12007;
inline constexpr int OperacaoCancelada = 12017;
inline constexpr int ConexaoFalhou = 12029;
inline constexpr int ConexaoEncerrada = 12030;
inline constexpr int ConexaoRedefinida = 12031;
inline constexpr int CANaoConfiavel = 12045;
inline constexpr int RespostaInvalida = 12152;
inline constexpr int CanalSeguro = 12157;
inline constexpr int CertificadoServidorInvalido = 12175;
inline constexpr int ChavePrivada = 12186;
}  // namespace ErroInternet

// The time-out used when a request asks for none (0 or less): nothing waits
// without a bound.
inline constexpr int kTimeOutPadraoRequisicao = 60000;
// Largest reply body a request object keeps by default (its TetoResposta);
// more fails the read (the bound of every HTTP client of the program).
inline constexpr std::int64_t kMaxBytesResposta = kHttpMaxReplyBody;

// Why a reply over a caller's bound (the facade's TamanhoMaximoResposta) was
// refused, in the words every HTTP back-end uses.
std::string TextoRespostaMaiorQue(std::int64_t limite);
// Why a body that grew past the ceiling `teto` (kMaxBytesResposta unless a
// test set a smaller one) was cut (the error 12152 of the exchange, its
// status kept).
std::string TextoRespostaPassaDoTeto(std::int64_t teto);

class TVrelRequisicaoNativa {
public:
    TVrelRequisicaoNativa();
    ~TVrelRequisicaoNativa();
    TVrelRequisicaoNativa(const TVrelRequisicaoNativa&) = delete;
    TVrelRequisicaoNativa& operator=(const TVrelRequisicaoNativa&) = delete;

    // ---- Session --------------------------------------------------------------
    std::string Agente;       // User-Agent value
    std::string ProxyHost;    // empty: direct connection
    std::string ProxyPort;    // empty: 8080
    std::string ProxyUser;    // Basic authentication at the proxy
    std::string ProxyPass;
    // Host names reached without the proxy (compared without case).
    std::vector<std::string> SemProxy;
    // ms for connecting and each wait; <= 0: kTimeOutPadraoRequisicao. The
    // whole exchange, from Enviar to the body's last byte, lasts at most
    // kHttpCallTimeoutFactor times as long.
    int TimeOut = 0;
    // When the caller's call must end (GetTickCount64; 0: no end of its
    // own): an exchange never lasts past it, so the exchanges of one call
    // (the redirects it follows) share one deadline.
    std::uint64_t FimDaChamada = 0;
    // Largest reply body kept whatever the caller's bound: one announced
    // larger is refused before it is read, one that grows larger is cut.
    // Settable so that tests reach it without transferring 128 MiB.
    std::int64_t TetoResposta = kMaxBytesResposta;
    TSSLType SSLType = LT_all;
    // The server's certificate is checked against the system's store and the
    // PEM files of PastaCA, and its name against Host; switched off, each
    // connection says so through OnAviso.
    bool VerificarServidor = true;
    std::string PastaCA;
    std::function<void(const std::string&)> OnAviso;

    // ---- Connection and request ----------------------------------------------
    std::string Host;
    std::uint16_t Porta = 80;
    std::string Metodo = "GET";
    std::string URI = "/";
    bool Seguro = false;
    // The client certificate with its key (not owned); null: none presented.
    const TCertContext* Certificado = nullptr;

    // Connects (through the proxy when one applies), makes the TLS handshake
    // for a secure request and sends the request line, the caller's header
    // block (lines ending in CR LF, Host among them), User-Agent,
    // Content-Length and Connection, then the body; with
    // cabecalhoApartado the head and the body go out in two writes.
    bool Enviar(const std::string& cabecalhos, const RawByteString& corpo, bool cabecalhoApartado);
    // Reads the status line and the header fields (interim 1xx answers
    // skipped); afterwards Status and CabecalhoResposta hold them.
    bool ReceberResposta();
    // Up to tamanho bytes of the body; 0 at its end, -1 on failure.
    int Ler(char* buffer, int tamanho);
    // The whole body into the stream, at most TetoResposta bytes. A
    // limite (> 0) of the caller's refuses a body announced larger before it
    // is read, and one that grows larger as soon as it does (with
    // TextoRespostaMaiorQue, code 0): the stream keeps nothing of it.
    bool CopiarCorpo(TStream& destino, std::int64_t limite = 0);
    // The length of the body to come, as its Content-Length announced it; -1
    // when no body delimited by its length comes.
    std::int64_t TamanhoAnunciado() const { return tamanhoAnunciado_; }

    int Status() const { return status_; }
    // The status line and the header lines, each with CR LF, then an empty line.
    const std::string& CabecalhoResposta() const { return cabecalhoResposta_; }
    int CodigoErro() const { return codigoErro_; }
    const std::string& DetalheErro() const { return detalheErro_; }

    // Records a failure the caller found itself (codes as a failed step leaves them).
    void RegistrarFalha(int codigo, const std::string& detalhe) { Falhou(codigo, detalhe); }
    // A new session: a stop asked for before no longer applies.
    void NovaSessao();
    // Makes the step running on another thread fail at its next wait slice
    // (safe from any thread).
    void Interromper();
    // Closes the connection (on the thread that runs the steps).
    void Fechar();

private:
    enum class TCorpo : std::uint8_t { Nenhum, Tamanho, Blocos, AteFechar };

    bool UsaProxy() const;
    // Sets codigoErro_ / detalheErro_ from the socket's state after a failed step.
    bool Falhou(bool handshake);
    bool Falhou(int codigo, const std::string& detalhe);
    int TempoLimite() const { return TimeOut > 0 ? TimeOut : kTimeOutPadraoRequisicao; }
    // The time the next wait may take: TempoLimite, less when the exchange's
    // end is nearer (at least 1 ms; then the wait is marked as cut short).
    int Espera();
    // True, with the time-out recorded, once the exchange ran for its whole
    // time (or its last wait, cut short by that end, timed out).
    bool PrazoEsgotado();
    TSSLOpenSSL& PluginTLS() const;
    bool Conectar();
    std::string LinhaCabecalho();
    int LerBlocos(char* buffer, int tamanho);
    // Up to pedir bytes (> 0) of a delimited body; -1 on failure, never 0.
    int LerPedaco(char* buffer, int pedir);
    int LerAteFechar(char* buffer, int tamanho);

    std::unique_ptr<TTCPBlockSocket> sock_;
    std::atomic<bool> interrompida_{false};
    int status_ = 0;
    std::string cabecalhoResposta_;
    int codigoErro_ = 0;
    std::string detalheErro_;
    int linhasLidas_ = 0;
    TCorpo corpo_ = TCorpo::Nenhum;
    std::int64_t restante_ = 0;   // bytes left of the body (Tamanho) or of the chunk (Blocos)
    std::int64_t tamanhoAnunciado_ = -1;
    bool fimBlocos_ = false;
    std::uint64_t inicioHandshake_ = 0;
    // When the exchange must end (GetTickCount64); set by Enviar.
    std::uint64_t fimDoPrazo_ = std::numeric_limits<std::uint64_t>::max();
    bool esperaCortada_ = false;  // the last Espera was shortened to the exchange's end
    RawByteString pendente_;       // bytes received and not yet handed out (AteFechar)
};

}  // namespace vrel
