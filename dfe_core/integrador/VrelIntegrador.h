// Client of the local middleware, reached through folders: a command file
// is dropped into the input folder (written as ".tmp", renamed to ".xml")
// and the reply carrying the same session number is taken from the output
// folder. TVrelIntegrador builds the generic commands (component, method,
// parameters) and splits their replies; TComandoIntegrador runs one file
// exchange; TMetodo, TConstrutor and TParametro write the command envelope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dfe_core/integrador/VrelIntegradorResposta.h"
#include "dfe_core/integrador/vogVFPe.h"
#include "foundation/VrelBase.h"
#include "foundation/vogAuxiliar.h"
#include "foundation/vogGerador.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

namespace vrel {

// One log line for the host; Tratado set by the handler keeps it out of the file log.
using TVrelGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;
using TVrelIntegradorGetNumeroSessao = std::function<void(std::int64_t& NumeroSessao)>;

VREL_DECLARE_EXCEPTION(EComandoIntegradorException, Exception);
VREL_DECLARE_EXCEPTION(EIntegradorException, Exception);

class TVrelIntegrador;

// ---- Envelope writers -------------------------------------------------------------------

class TMetodo {
public:
    explicit TMetodo(TGerador& AGerador) : FGerador(AGerador) {}
    bool AdicionarParametros = true;
    void GerarMetodo(std::int64_t Valor, const std::string& Componente, const std::string& Metodo);
    void FinalizarMetodo();

private:
    TGerador& FGerador;
};

class TConstrutor {
public:
    explicit TConstrutor(TGerador& AGerador) : FGerador(AGerador) {}
    void GerarConstructor(const std::string& Nome, const std::string& Valor);

private:
    TGerador& FGerador;
};

class TParametro {
public:
    explicit TParametro(TGerador& AGerador) : FGerador(AGerador) {}
    void GerarParametro(const std::string& Nome, const TFieldValue& Valor, TvogTipoCampo Tipo = tcStr,
                        bool ParseTextoXML = true);

private:
    TGerador& FGerador;
};

// ---- File exchange ------------------------------------------------------------------------

class TComandoIntegrador {
public:
    explicit TComandoIntegrador(TVrelIntegrador& AOwner);

    // Folders are kept trimmed with a trailing "/" (empty stays empty).
    const std::string& PastaInput() const { return FPastaInput; }
    void SetPastaInput(const std::string& value);
    const std::string& PastaOutput() const { return FPastaOutput; }
    void SetPastaOutput(const std::string& value);
    // Copies of every command and reply go to a dated sub-folder; empty: none.
    std::string PastaBackup;
    // Seconds; a wait is never shorter than 25 seconds.
    int Timeout = 30;

    const std::string& Erro() const { return FErro; }
    bool ErroTimeout() const { return FErroTimeout; }
    const std::string& Resposta() const { return FResposta; }
    const TIntegradorResposta& IntegradorResposta() const { return FIntegradorResposta; }

    void Clear();
    // One exchange: drops the command once and waits for the reply of this
    // session. On a time-out the command is withdrawn only when it is still
    // in the input folder; the error says whether the middleware had taken it.
    std::string EnviaComando(std::int64_t numeroSessao, const std::string& Nome, const std::string& Comando,
                             int TimeOutComando = 0);

    // The wait a time-out setting gives, in seconds.
    static int SegundosDeEspera(int TimeOutComando, int Timeout);

private:
    std::string CriarArquivoComando(const std::string& NomeBase, const std::string& Comando);
    void SalvarBackup(const std::string& NomeArquivo, const std::string& Texto);
    std::string AguardaArqResposta(std::int64_t numeroSessao);
    std::string ExtrairRetorno(const std::string& Resposta);
    [[noreturn]] void Falhar(const std::string& Mensagem);

    TVrelIntegrador& FOwner;
    std::string FPastaInput;
    std::string FPastaOutput;
    std::string FErro;
    bool FErroTimeout = false;
    std::string FResposta;
    TIntegradorResposta FIntegradorResposta;
};

// ---- Component ------------------------------------------------------------------------------

class TVrelIntegrador : public TVrelComponent {
public:
    explicit TVrelIntegrador(TComponent* AOwner = nullptr);
    ~TVrelIntegrador() override;

    std::string ArqLOG;
    TVrelGravarLog OnGravarLog;
    TVrelIntegradorGetNumeroSessao OnGetNumeroSessao;
    std::string NomeComponente;
    std::string NomeMetodo;

    // Forwarded to the file exchange. Defaults: program folder +
    // "Integrador/Input/" and "Integrador/Output/".
    const std::string& PastaInput() const { return FComando->PastaInput(); }
    void SetPastaInput(const std::string& v) { FComando->SetPastaInput(v); }
    const std::string& PastaOutput() const { return FComando->PastaOutput(); }
    void SetPastaOutput(const std::string& v) { FComando->SetPastaOutput(v); }
    const std::string& PastaBackup() const { return FComando->PastaBackup; }
    void SetPastaBackup(const std::string& v) { FComando->PastaBackup = v; }
    int Timeout() const { return FComando->Timeout; }
    void SetTimeout(int v) { FComando->Timeout = v; }
    bool ErroTimeout() const { return FComando->ErroTimeout(); }
    TComandoIntegrador& ComandoIntegrador() { return *FComando; }

    TStringList& Parametros() { return FParametros; }
    const TStringList& Respostas() const { return FRespostas; }
    std::int64_t NumeroSessao() const { return FNumeroSessao; }
    const std::string& ErroResposta() const { return FComando->Erro(); }
    const std::string& UltimaResposta() const { return FComando->Resposta(); }

    void Clear();
    void DoLog(const std::string& AString);
    // A session number not used before by any process on this machine: the
    // process id, a counter of this process and a random part; the host's
    // OnGetNumeroSessao may choose another (0 or less keeps this one).
    std::int64_t GerarNumeroSessao();
    void SetNomeMetodo(const std::string& ANomeMetodo, bool Homologacao);
    // The generic command of NomeComponente, NomeMetodo and Parametros; the
    // reply, also split at "|" into Respostas.
    std::string Enviar(bool AdicionarNumeroSessao);
    std::string ConsultarNumeroSessaoIntegrador(std::int64_t ANumeroSessao);

    // Payment-validator commands: the request gets this call's session
    // number; the reply object holds the middleware's answer (the caller owns it).
    std::unique_ptr<TRespostaPagamento> EnviarPagamento(TEnviarPagamento& Pagamento);
    std::unique_ptr<TRespostaStatusPagamento> EnviarStatusPagamento(TStatusPagamento& StatusPagamento);
    std::unique_ptr<TRespostaVerificarStatusValidador> VerificarStatusValidador(
        TVerificarStatusValidador& AVerificarStatusValidador);
    std::unique_ptr<TRetornoRespostaFiscal> RespostaFiscal(TRespostaFiscal& ARespostaFiscal);

    TGerador& Gerador() { return FGerador; }

private:
    std::string GerarXMLComando();
    template <class TResposta, class TPedido>
    std::unique_ptr<TResposta> EnviarComandoPagamento(const std::string& Operacao, TPedido& Pedido);

    TGerador FGerador;
    std::unique_ptr<TComandoIntegrador> FComando;
    TParametro FParametro;
    TMetodo FMetodo;
    TStringList FParametros;
    TStringList FRespostas;
    std::int64_t FNumeroSessao = 0;
};

}  // namespace vrel
