#include "dfe_core/winreq/VrelRequisicaoNativa.h"

#include <algorithm>

#include "dfe_core/ssl/VrelDFeCertificadoCliente.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
#include "foundation/Quibcode.h"
#include "foundation/Quibsock.h"
#include "net/Quibhttp.h"
#include "net/Quibssl.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// X.509 verification results that mean "issuer not trusted".
bool AutoridadeDesconhecida(long codigo) {
    return codigo == 2 || codigo == 18 || codigo == 19 || codigo == 20 || codigo == 21;
}

// The size of a chunk-size line (hexadecimal before any ";" extension);
// -1 when it is not one or would not fit in 60 bits.
std::int64_t TamanhoDoBloco(const std::string& linha) {
    const std::string texto = Trim(linha.substr(0, linha.find(';')));
    if (texto.empty() || texto.size() > 15) return -1;
    std::int64_t valor = 0;
    for (const char c : texto) {
        const int digito = HexDigitValue(c);
        if (digito < 0) return -1;
        valor = valor * 16 + digito;
    }
    return valor;
}

}  // namespace

std::string TextoRespostaMaiorQue(std::int64_t limite) {
    return "Resposta maior que " + std::to_string(limite) + " bytes: transferência interrompida";
}

std::string TextoRespostaPassaDoTeto(std::int64_t teto) {
    return "A resposta passa de " + std::to_string(teto) + " bytes";
}

TVrelRequisicaoNativa::TVrelRequisicaoNativa() {
    // Sockets made from here on carry the OpenSSL plug-in.
    RegisterOpenSSLPlugin();
    sock_ = std::make_unique<TTCPBlockSocket>();
    sock_->ConvertLineEnd = true;
}

TVrelRequisicaoNativa::~TVrelRequisicaoNativa() { Fechar(); }

TSSLOpenSSL& TVrelRequisicaoNativa::PluginTLS() const { return dynamic_cast<TSSLOpenSSL&>(*sock_->SSL()); }

void TVrelRequisicaoNativa::NovaSessao() {
    interrompida_ = false;
    sock_->StopFlag = false;
}

void TVrelRequisicaoNativa::Interromper() {
    interrompida_ = true;
    sock_->StopFlag = true;
}

void TVrelRequisicaoNativa::Fechar() {
    sock_->CloseSocket();
    sock_->SetDeadline(0);
    pendente_.clear();
    // No connection outlives the exchange, so neither does the client
    // certificate handed to it (a token's login is held while it is set).
    ApresentarCertificadoCliente(PluginTLS(), nullptr);
}

bool TVrelRequisicaoNativa::UsaProxy() const {
    if (ProxyHost.empty()) return false;
    return std::none_of(SemProxy.begin(), SemProxy.end(), [this](const std::string& h) { return SameText(h, Host); });
}

bool TVrelRequisicaoNativa::Falhou(int codigo, const std::string& detalhe) {
    codigoErro_ = codigo;
    detalheErro_ = detalhe;
    return false;
}

bool TVrelRequisicaoNativa::Falhou(bool handshake) {
    const int erro = sock_->LastError();
    std::string texto = sock_->LastErrorDesc();
    if (interrompida_) return Falhou(ErroInternet::OperacaoCancelada, texto);
    // A wait cut short by the exchange's end.
    if (erro == WSAETIMEDOUT && PrazoEsgotado()) return false;
    if (handshake) {
        const long verificacao = PluginTLS().LastVerifyResult();
        if (verificacao != 0) {
            const std::string recusa = DescreverRecusaServidor(verificacao, Host, PastaCA);
            return Falhou(AutoridadeDesconhecida(verificacao) ? ErroInternet::CANaoConfiavel
                                                              : ErroInternet::CertificadoServidorInvalido,
                          recusa);
        }
        const std::string tls = PluginTLS().LastErrorDesc();
        // A handshake that the library did not refuse, and that ran for the
        // whole time-out, is one the server never answered.
        if (erro == WSAETIMEDOUT || (tls.empty() && inicioHandshake_ > 0 &&
                                     GetTickCount64() - inicioHandshake_ + 100 >= static_cast<std::uint64_t>(TempoLimite())))
            return Falhou(ErroInternet::TimeOut, "O servidor não completou o início da sessão TLS no tempo limite");
        return Falhou(ErroInternet::CanalSeguro, tls.empty() ? texto : tls);
    }
    switch (erro) {
        case WSAETIMEDOUT: return Falhou(ErroInternet::TimeOut, texto);
        case WSAHOST_NOT_FOUND:
        case WSATRY_AGAIN:
        case WSANO_RECOVERY:
        case WSANO_DATA: return Falhou(ErroInternet::NomeNaoResolvido, texto);
        case WSAECONNREFUSED:
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH: return Falhou(ErroInternet::ConexaoFalhou, texto);
        case WSAECONNRESET: return Falhou(ErroInternet::ConexaoRedefinida, texto);
        case WSAENOBUFS: return Falhou(ErroInternet::RespostaInvalida, texto);
        default: return Falhou(ErroInternet::ConexaoEncerrada, texto);
    }
}

int TVrelRequisicaoNativa::Espera() {
    esperaCortada_ = false;
    const std::uint64_t agora = GetTickCount64();
    const std::uint64_t resta = agora >= fimDoPrazo_ ? 1 : fimDoPrazo_ - agora;
    if (resta >= static_cast<std::uint64_t>(TempoLimite())) return TempoLimite();
    esperaCortada_ = true;
    return static_cast<int>(resta);
}

bool TVrelRequisicaoNativa::PrazoEsgotado() {
    // A wait that the exchange's end cut short (here, or in the socket, which
    // knows the end as its deadline) and that timed out is that end.
    const bool esperaEsgotada = (esperaCortada_ || sock_->DeadlineReached()) && sock_->LastError() == WSAETIMEDOUT;
    if (!esperaEsgotada && GetTickCount64() < fimDoPrazo_) return false;
    Falhou(ErroInternet::TimeOut, "A troca passou de " + std::to_string(kHttpCallTimeoutFactor) +
                                      " vezes o tempo limite (" +
                                      std::to_string(static_cast<std::int64_t>(TempoLimite()) * kHttpCallTimeoutFactor) +
                                      " ms)");
    return true;
}

bool TVrelRequisicaoNativa::Conectar() {
    const int limite = TempoLimite();
    TTCPBlockSocket& s = *sock_;
    s.CloseSocket();
    s.ConnectionTimeout = limite;
    s.NonblockSendTimeout = limite;
    s.InterPacketTimeout = false;
    s.SetSendTimeout(limite);
    const bool tunel = Seguro && UsaProxy();
    s.HTTPTunnelIP = tunel ? ProxyHost : std::string();
    s.HTTPTunnelPort = tunel ? (ProxyPort.empty() ? std::string("8080") : ProxyPort) : std::string();
    s.HTTPTunnelUser = tunel ? ProxyUser : std::string();
    s.HTTPTunnelPass = tunel ? ProxyPass : std::string();
    s.HTTPTunnelTimeout = limite;

    if (Seguro) {
        TSSLOpenSSL& tls = PluginTLS();
        tls.SSLType = SSLType;
        const std::string recusa = ApresentarCertificadoCliente(tls, Certificado);
        if (!recusa.empty()) return Falhou(ErroInternet::ChavePrivada, recusa);
        ConfigurarVerificacaoServidor(tls, VerificarServidor, PastaCA, OnAviso, Host);
    }
    s.Bind("0.0.0.0", "0");
    if (s.LastError() == 0) {
        if (!Seguro && UsaProxy())
            s.Connect(ProxyHost, ProxyPort.empty() ? "8080" : ProxyPort);
        else
            s.Connect(Host, std::to_string(Porta));
    }
    if (s.LastError() != 0) return Falhou(false);
    if (Seguro) {
        inicioHandshake_ = GetTickCount64();
        s.SSLDoConnectTo(Host);
        if (s.LastError() != 0) return Falhou(true);
    }
    return true;
}

bool TVrelRequisicaoNativa::Enviar(const std::string& cabecalhos, const RawByteString& corpo, bool cabecalhoApartado) {
    codigoErro_ = 0;
    detalheErro_.clear();
    status_ = 0;
    cabecalhoResposta_.clear();
    corpo_ = TCorpo::Nenhum;
    tamanhoAnunciado_ = -1;
    pendente_.clear();
    if (interrompida_) return Falhou(ErroInternet::OperacaoCancelada, "");
    fimDoPrazo_ = GetTickCount64() + static_cast<std::uint64_t>(TempoLimite()) * kHttpCallTimeoutFactor;
    if (FimDaChamada != 0) fimDoPrazo_ = std::min(fimDoPrazo_, FimDaChamada);
    esperaCortada_ = false;
    // The socket ends there too: connecting, the TLS handshake and the
    // request's upload cannot outlast the exchange however the server paces
    // them (Fechar takes the deadline away).
    sock_->SetDeadline(fimDoPrazo_);
    if (Metodo.find_first_of("\r\n ") != std::string::npos || URI.find_first_of("\r\n ") != std::string::npos)
        return Falhou(ErroInternet::RespostaInvalida, "Método ou URI com espaço ou quebra de linha");
    if (!Conectar()) return false;

    // A plain request through a proxy names the whole target; the proxy's
    // account goes with it.
    std::string alvo = URI.empty() ? std::string("/") : URI;
    std::string cabeca;
    if (!Seguro && UsaProxy()) {
        alvo = "http://" + Host + ":" + std::to_string(Porta) + alvo;
        if (!ProxyUser.empty()) cabeca += "Proxy-Authorization: Basic " + Base64Encode(ProxyUser + ":" + ProxyPass) + "\r\n";
    }
    cabeca = Metodo + " " + alvo + " HTTP/1.1\r\n" + cabecalhos + cabeca;
    if (!Agente.empty()) cabeca += "User-Agent: " + Agente + "\r\n";
    if (!corpo.empty() || (Metodo != "GET" && Metodo != "HEAD"))
        cabeca += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    cabeca += "Connection: close\r\n\r\n";

    if (cabecalhoApartado && !corpo.empty()) {
        sock_->SendString(cabeca);
        if (sock_->LastError() == 0) sock_->SendString(corpo);
    } else {
        sock_->SendString(cabeca + corpo);
    }
    return sock_->LastError() == 0 || Falhou(false);
}

std::string TVrelRequisicaoNativa::LinhaCabecalho() {
    if (linhasLidas_ >= kHttpMaxHeaderLines) {
        sock_->SetLastError(WSAENOBUFS);
        return {};
    }
    ++linhasLidas_;
    return sock_->RecvStringLimited(Espera(), kHttpMaxHeaderLine);
}

bool TVrelRequisicaoNativa::ReceberResposta() {
    linhasLidas_ = 0;
    std::string statusLinha;
    for (;;) {
        do {
            if (PrazoEsgotado()) return false;
            statusLinha = LinhaCabecalho();
        } while (statusLinha.empty() && sock_->LastError() == 0);
        if (sock_->LastError() != 0) return Falhou(false);
        if (!StartsText("HTTP/", statusLinha))
            return Falhou(ErroInternet::RespostaInvalida, "Linha de estado inválida: " + statusLinha.substr(0, 80));
        const std::size_t espaco = statusLinha.find(' ');
        status_ = espaco == std::string::npos ? 0 : StrToIntDef(statusLinha.substr(espaco + 1, 3), 0);
        if (status_ < 100 || status_ > 199 || status_ == 101) break;
        // An interim answer carries a head of its own; only the final one counts.
        while (!LinhaCabecalho().empty()) {
        }
        if (sock_->LastError() != 0) return Falhou(false);
    }

    cabecalhoResposta_ = statusLinha + "\r\n";
    std::int64_t tamanho = -1;
    bool blocos = false;
    for (;;) {
        const std::string linha = LinhaCabecalho();
        if (sock_->LastError() != 0) return Falhou(false);
        if (linha.empty()) break;
        cabecalhoResposta_ += linha + "\r\n";
        const std::size_t doisPontos = linha.find(':');
        if (doisPontos == std::string::npos) continue;
        const std::string nome = Trim(linha.substr(0, doisPontos));
        const std::string valor = Trim(linha.substr(doisPontos + 1));
        if (SameText(nome, "Content-Length")) tamanho = StrToInt64Def(valor, -1);
        if (SameText(nome, "Transfer-Encoding") && Pos("CHUNKED", UpperCase(valor)) > 0) blocos = true;
    }
    cabecalhoResposta_ += "\r\n";

    restante_ = 0;
    fimBlocos_ = false;
    if (SameText(Metodo, "HEAD") || status_ == 204 || status_ == 304)
        corpo_ = TCorpo::Nenhum;
    else if (blocos)
        corpo_ = TCorpo::Blocos;
    else if (tamanho >= 0) {
        corpo_ = TCorpo::Tamanho;
        restante_ = tamanho;
    } else
        corpo_ = TCorpo::AteFechar;
    // A HEAD, 204 or 304 reply announces a body that does not come.
    tamanhoAnunciado_ = corpo_ == TCorpo::Tamanho ? tamanho : -1;
    // A body announced larger than any reply kept is refused before a byte
    // of it is read.
    if (tamanhoAnunciado_ > TetoResposta)
        return Falhou(ErroInternet::RespostaInvalida, "A resposta anuncia " + std::to_string(tamanhoAnunciado_) +
                                                          " bytes, mais que o limite de " +
                                                          std::to_string(TetoResposta) + " bytes");
    return true;
}

int TVrelRequisicaoNativa::Ler(char* buffer, int tamanho) {
    if (interrompida_) return Falhou(ErroInternet::OperacaoCancelada, ""), -1;
    if (tamanho <= 0) return 0;
    switch (corpo_) {
        case TCorpo::Nenhum: return 0;
        case TCorpo::Tamanho: {
            if (restante_ <= 0) return 0;
            const int lidos = LerPedaco(buffer, static_cast<int>(std::min<std::int64_t>(restante_, tamanho)));
            if (lidos > 0) restante_ -= lidos;
            return lidos;
        }
        case TCorpo::Blocos: return LerBlocos(buffer, tamanho);
        case TCorpo::AteFechar: return LerAteFechar(buffer, tamanho);
    }
    return 0;
}

bool TVrelRequisicaoNativa::CopiarCorpo(TStream& destino, std::int64_t limite) {
    const std::int64_t inicio = destino.Position();
    const auto recusar = [&] {
        destino.SetSize(inicio);
        destino.SetPosition(inicio);
        return Falhou(0, TextoRespostaMaiorQue(limite));
    };
    if (limite > 0 && tamanhoAnunciado_ > limite) return recusar();
    std::string buffer(32768, '\0');
    std::int64_t total = 0;
    for (;;) {
        const int lidos = Ler(buffer.data(), static_cast<int>(buffer.size()));
        if (lidos < 0) return false;
        if (lidos == 0) return true;
        total += lidos;
        if (limite > 0 && total > limite) return recusar();
        if (total > TetoResposta) return Falhou(ErroInternet::RespostaInvalida, TextoRespostaPassaDoTeto(TetoResposta));
        destino.WriteBuffer(buffer.data(), lidos);
    }
}

int TVrelRequisicaoNativa::LerBlocos(char* buffer, int tamanho) {
    if (fimBlocos_) return 0;
    if (restante_ == 0) {
        // The CR LF that ends the previous chunk reads as an empty line; a
        // server that sends nothing but empty lines is cut short.
        std::string linha;
        for (int vazias = 0;; ++vazias) {
            if (vazias > kHttpMaxEmptyLinesBeforeChunk)
                return Falhou(ErroInternet::RespostaInvalida,
                              "Mais de " + std::to_string(kHttpMaxEmptyLinesBeforeChunk) +
                                  " linhas vazias antes do tamanho de um bloco"),
                       -1;
            if (PrazoEsgotado()) return -1;
            linha = sock_->RecvStringLimited(Espera(), kHttpMaxHeaderLine);
            if (!linha.empty() || sock_->LastError() != 0) break;
        }
        if (sock_->LastError() != 0) return Falhou(false), -1;
        restante_ = TamanhoDoBloco(linha);
        if (restante_ < 0) return Falhou(ErroInternet::RespostaInvalida, "Bloco de resposta inválido"), -1;
        if (restante_ == 0) {
            // The trailer fields up to the empty line end the message.
            linhasLidas_ = 0;
            while (!LinhaCabecalho().empty()) {
            }
            if (sock_->LastError() != 0) return Falhou(false), -1;
            fimBlocos_ = true;
            return 0;
        }
    }
    const int lidos = LerPedaco(buffer, static_cast<int>(std::min<std::int64_t>(restante_, tamanho)));
    if (lidos > 0) restante_ -= lidos;
    return lidos;
}

int TVrelRequisicaoNativa::LerPedaco(char* buffer, int pedir) {
    // Only the framing ends a body (the length read, the last chunk, the
    // close): a read that brings nothing without an error is asked again
    // while the exchange's time lasts. Each read takes what has come, so a
    // body delimited by its length that arrives steadily is read until the
    // exchange's end, as chunks and a close-delimited body are.
    for (;;) {
        if (PrazoEsgotado()) return -1;
        const int lidos = sock_->RecvBufferSome(buffer, pedir, Espera());
        if (sock_->LastError() != 0) return Falhou(false), -1;
        if (lidos > 0) return lidos;
    }
}

int TVrelRequisicaoNativa::LerAteFechar(char* buffer, int tamanho) {
    // A packet that brings nothing (part of a TLS record, the LF of a line
    // end already read) is not the close: only the close ends such a body.
    while (pendente_.empty()) {
        if (PrazoEsgotado()) return -1;
        pendente_ = sock_->RecvPacket(Espera());
        // The server ends such a body by closing the connection.
        if (sock_->LastError() == WSAECONNRESET) return 0;
        if (sock_->LastError() != 0) return Falhou(false), -1;
    }
    const int n = static_cast<int>(std::min<std::size_t>(pendente_.size(), static_cast<std::size_t>(tamanho)));
    std::copy_n(pendente_.data(), n, buffer);
    pendente_.erase(0, static_cast<std::size_t>(n));
    return n;
}

}  // namespace vrel
