// The NF-e web-service operations and their container. TNFeWebService ties
// the SOAP call template of TDFeWebService to the NF-e component: status
// shown while a call runs, URL, version, service and action from the
// services table, no SOAP header for layout 4.00, TLS choice and header
// element restored afterwards, and NF-e (model 55) sends kept off the
// middleware. Each operation builds its request, reads the reply, decides
// success by status code and brings invoices and events up to date; the
// container TWebServices owns one object of each and runs the composite
// calls Envia (send, then poll the receipt) and Inutiliza.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dfe_core/VrelDFeWebService.h"
#include "foundation/FiscalCodes.h"
#include "nfe_messages/vogAdmCSCNFCe.h"
#include "nfe_messages/vogRetAdmCSCNFCe.h"
#include "nfe_messages/vogRetConsCad.h"
#include "nfe_messages/vogRetConsReciDFe.h"
#include "nfe_messages/vogRetConsSitNFe.h"
#include "nfe_messages/vogRetDistDFeInt.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_messages/vogRetEnvNFe.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/NFeServiceLayouts.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

namespace vrel {

class TVrelNFe;
class TNotasFiscais;
class NotaFiscal;
class TConfiguracoesNFe;
class TEventoNFe;

// ---- NF-e layer ------------------------------------------------------------------------------------

class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TVrelDFe* AOwner);
    std::string ClassName() const override { return "TNFeWebService"; }

    TStatusVrelNFe Status() const { return FPStatus; }
    TLayOut Layout() const { return FPLayout; }
    void Clear() override;

    // The model of an access key (characters 21-22); the configured model
    // for an empty key or an unknown code.
    TvogModeloDF ObterModeloDaChave(const std::string& AChaveDFe) const;

    // Raises through the component's GerarException (public for the
    // container and the component's entry points).
    void GerarException(const std::string& Msg, const std::exception* E = nullptr) override {
        TDFeWebService::GerarException(Msg, E);
    }

protected:
    void PrepararServico() override;
    void DefinirURL() override;
    void PrepararParametrosIntegrador() override;
    void TransmitirEnvelope() override;
    void FinalizarServico() override;
    std::string GerarVersaoDadosSoap() override;
    // The operation's reply element (`elemento`, in one of its result
    // elements or standing alone in the SOAP body) taken out of the answer
    // into RetWS by ElementoDaResposta, in NameSpaceDaResposta; raises when
    // the answer holds none ("Erro ao obter resposta do webservice.") or is
    // refused.
    void TomarResposta(const std::vector<std::string>& resultados, const std::string& elemento);
    // For an answer read whole (the raw envelope): no answer raises as ever;
    // an answer too large, not well-formed or whose reply element is outside
    // NameSpaceDaResposta is refused too.
    void VerificarSemResposta() override;
    // The namespace of the reply elements: the NF-e's.
    virtual std::string NameSpaceDaResposta() const;

    TVrelNFe& NFeOwner() const;
    TConfiguracoesNFe& ConfNFe() const;
    // The namespace attribute text of the requests: xmlns="<NF-e URI>".
    std::string NameSpaceAttr() const;
    // Sets Servico/SoapAction for layout 4.00 only where the table gave none.
    void DefinirServico400(const std::string& Nome, const std::string& Operacao);
    // The services-table lookup for the model prefix and state given,
    // setting URL, version, service and action; VersaoServico as "0.00".
    void LerServico(const std::string& ModeloPrefixo, const std::string& UF, TvogTipoAmbiente Ambiente,
                    double VersaoBase);
    // "SVC-AN"/"SVC-RS" under those contingency forms, else the state's
    // abbreviation: for the configured form, or for the form given (an
    // invoice's own tpEmis, which decides where its batch and receipt go).
    std::string UFDeConsulta(int UFCodigo) const;
    std::string UFDeConsulta(int UFCodigo, TvogTipoEmissao FormaEmissao) const;
    std::string FormatarData(TDateTime Valor) const;
    // The middleware's versaoDados (configured version) and method name,
    // marked as homologation by the environment; nothing without a middleware.
    void DefinirMetodoIntegrador(const std::string& Metodo);
    // Restores TLS type and header element (not the status).
    void RestaurarConexao();

    TStatusVrelNFe FPStatus = stIdle;
    TLayOut FPLayout = LayNfeStatusServico;
    TSSLType FOldSSLType = LT_all;
    std::string FOldHeaderElement;
};

// ---- Service status -------------------------------------------------------------------------------

class TNFeStatusServico : public TNFeWebService {
public:
    using TNFeWebService::TNFeWebService;
    std::string ClassName() const override { return "TNFeStatusServico"; }
    void Clear() override;

    const std::string& versao() const { return Fversao; }
    TvogTipoAmbiente tpAmb() const { return FtpAmb; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string& xMotivo() const { return FxMotivo; }
    int cUF() const { return FcUF; }
    TDateTime dhRecbto() const { return FdhRecbto; }
    int TMed() const { return FTMed; }
    TDateTime dhRetorno() const { return FdhRetorno; }
    const std::string& xObs() const { return FxObs; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;

private:
    std::string Fversao;
    TvogTipoAmbiente FtpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    int FcUF = 0;
    TDateTime FdhRecbto = 0;
    int FTMed = 0;
    TDateTime FdhRetorno = 0;
    std::string FxObs;
};

// ---- Send batch -----------------------------------------------------------------------------------

class TNFeRecepcao : public TNFeWebService {
public:
    static constexpr std::size_t kTamanhoMaximoDados = 512000;

    TNFeRecepcao(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRecepcao"; }
    void Clear() override;
    // Raises when a synchronous answer's protocol names no invoice of the
    // batch (its protocol is then not kept).
    bool Executar() override;

    std::string Lote() const;
    void SetLote(const std::string& Value) { FLote = Value; }
    std::string Recibo() const;
    bool Sincrono = false;
    bool Zipado = false;

    const std::string& versao() const { return Fversao; }
    TvogTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string& xMotivo() const { return FxMotivo; }
    TDateTime dhRecbto() const { return FdhRecbto; }
    int TMed() const { return FTMed; }
    const std::string& Protocolo() const { return FProtocolo; }
    // The last call reached the transmission (the authority may hold the batch).
    bool Transmitido() const { return FTransmitido; }

protected:
    void PrepararServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    void TransmitirEnvelope() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarPrefixoArquivo() override;

private:
    bool TratarRespostaSincrona();

    // Why a synchronous answer's protocol was not taken (another key).
    std::string FRespostaRecusada;
    std::string FLote;
    std::string FRecibo;
    TNotasFiscais& FNotasFiscais;
    std::string Fversao;
    TvogTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    int FcUF = 0;
    std::string FxMotivo;
    TDateTime FdhRecbto = 0;
    int FTMed = 0;
    std::string FProtocolo;
    TvogVersaoDF FVersaoDF = ve400;
    bool FRespostaSincrona = false;
    bool FTransmitido = false;
    std::unique_ptr<TRetConsSitNFe> FNFeRetornoSincrono;
    std::unique_ptr<TretEnvNFe> FNFeRetorno;
};

// ---- Receipt polling and single receipt query ---------------------------------------------------

// What the polling and the single receipt query share: the service of the
// first invoice's version, model and state, the consReciNFe request and the
// reading of its answer.
class TNFeConsultaReciboBase : public TNFeWebService {
public:
    TNFeConsultaReciboBase(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais);

    const std::string& versao() const { return Fversao; }
    TvogTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string& xMotivo() const { return FxMotivo; }
    int cMsg() const { return FcMsg; }
    const std::string& xMsg() const { return FxMsg; }
    TRetConsReciDFe& NFeRetorno() const { return *FNFeRetorno; }

protected:
    // The answer fields emptied and a fresh answer reader.
    void LimparRetorno(TStatusVrelNFe AStatus);
    // The receipt number the request carries.
    virtual std::string ReciboConsultado() const = 0;
    void PrepararServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    // Reads the answer into NFeRetorno and the fields; its status code.
    int LerResposta();
    std::string GerarMsgLog() override;

    TNotasFiscais& FNotasFiscais;
    std::string Fversao;
    TvogTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    int FcUF = 0;
    std::string FxMotivo;
    int FcMsg = 0;
    std::string FxMsg;
    TvogVersaoDF FVersaoDF = ve400;
    std::unique_ptr<TRetConsReciDFe> FNFeRetorno;
};

class TNFeRetRecepcao : public TNFeConsultaReciboBase {
public:
    TNFeRetRecepcao(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRetRecepcao"; }
    void Clear() override;
    // The authority refuses (656) a receipt queried more than 40 times in an
    // hour; one polling stays at half of that, so a later search or receipt
    // query of the same batch still gets an answer.
    static constexpr int kMaximoConsultasPorRecibo = 20;

    // Waits, queries and queries again while the batch is in process (105),
    // at most Tentativas + 1 queries and never more than
    // kMaximoConsultasPorRecibo; True when the final answer (104) confirms
    // at least one invoice.
    bool Executar() override;
    // Executar making at most `maximo` queries (at least one).
    bool ExecutarAte(int maximo);

    std::string Recibo() const;
    void SetRecibo(const std::string& Value) { FRecibo = Value; }
    std::string Protocolo;
    std::string ChaveNFe;
    // Queries made by the last Executar.
    int Consultas() const { return FConsultas; }

protected:
    std::string ReciboConsultado() const override { return FRecibo; }
    bool TratarResposta() override;
    void FinalizarServico() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarPrefixoArquivo() override;

private:
    bool AplicarProtocolos();

    std::string FRecibo;
    int FConsultas = 0;
};

class TNFeRecibo : public TNFeConsultaReciboBase {
public:
    TNFeRecibo(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRecibo"; }
    void Clear() override;

    std::string Recibo;

protected:
    std::string ReciboConsultado() const override { return Recibo; }
    bool TratarResposta() override;
    std::string GerarMsgErro(const std::exception& E) override;
};

// ---- Protocol query -------------------------------------------------------------------------------

class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(TVrelDFe* AOwner, TNotasFiscais& ANotasFiscais);
    std::string ClassName() const override { return "TNFeConsulta"; }
    void Clear() override;
    // Raises when the answer's protocol names another key or its digVal is
    // not the loaded invoice's digest (nothing is attached then).
    bool Executar() override;

    const std::string& NFeChave() const { return FNFeChave; }
    // Stores the digits of a valid access key; raises "Chave "..." inválida." otherwise.
    void SetNFeChave(const std::string& Value);
    bool ExtrairEventos = false;

    const std::string& Protocolo() const { return FProtocolo; }
    TDateTime DhRecbto() const { return FDhRecbto; }
    const std::string& XMotivo() const { return FXMotivo; }
    const std::string& versao() const { return Fversao; }
    TvogTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string& RetNFeDFe() const { return FRetNFeDFe; }
    TProcNFe& protNFe() const { return *FprotNFe; }
    TRetCancNFe& retCancNFe() const { return *FretCancNFe; }
    TRetEventoNFeCollection& procEventoNFe() const { return *FprocEventoNFe; }
    // Each processed event of the last answer as the authority wrote it
    // (with the namespace declarations it uses from the answer), in the
    // answer's order: the same events as procEventoNFe().
    const std::vector<std::string>& EventosProcessados() const { return FEventosProcessados; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarUFSoap() override;
    std::string GerarPrefixoArquivo() override;

private:
    void AtualizarNota(NotaFiscal& nota, const TRetConsSitNFe& retorno, const std::vector<std::string>& eventos);
    // Each processed event (as the answer's events were cut out) in a file of its own.
    void SalvarEventos(const std::vector<std::string>& Eventos);
    // The emission form in the key (its 35th digit); the configured one
    // when the key carries none that is known.
    TvogTipoEmissao FormaEmissaoDaChave() const;

    std::string FNFeChave;
    // Why the answer's protocol was not taken (another key, another digest).
    std::string FRespostaRecusada;
    TNotasFiscais& FNotasFiscais;
    std::string FProtocolo;
    TDateTime FDhRecbto = 0;
    std::string FXMotivo;
    std::string Fversao;
    TvogTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    int FcUF = 0;
    std::string FRetNFeDFe;
    std::unique_ptr<TProcNFe> FprotNFe;
    std::unique_ptr<TRetCancNFe> FretCancNFe;
    std::unique_ptr<TRetEventoNFeCollection> FprocEventoNFe;
    std::vector<std::string> FEventosProcessados;
};

// ---- Number voiding -------------------------------------------------------------------------------

class TNFeInutilizacao : public TNFeWebService {
public:
    using TNFeWebService::TNFeWebService;
    std::string ClassName() const override { return "TNFeInutilizacao"; }
    void Clear() override;

    std::string ID;
    std::string Protocolo;
    int Modelo = 0;
    int Serie = 0;
    std::string CNPJ;
    int Ano = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    const std::string& Justificativa() const { return FJustificativa; }
    // Trimmed; empty or shorter than 15 characters raises.
    void SetJustificativa(const std::string& Value);
    std::string NomeArquivo;

    const std::string& versao() const { return Fversao; }
    TvogTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string& xMotivo() const { return FxMotivo; }
    int cUF() const { return FcUF; }
    TDateTime dhRecbto() const { return FdhRecbto; }
    const std::string& XML_ProcInutNFe() const { return FXML_ProcInutNFe; }

    std::string GerarPathInutilizacao();

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarPrefixoArquivo() override;

private:
    std::string FJustificativa;
    std::string Fversao;
    TvogTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    int FcUF = 0;
    TDateTime FdhRecbto = 0;
    std::string FXML_ProcInutNFe;
};

// ---- Register query -------------------------------------------------------------------------------

class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(TVrelDFe* AOwner);
    std::string ClassName() const override { return "TNFeConsultaCadastro"; }
    void Clear() override;

    // The state to query; empty means the configured state (for the call only).
    std::string UF;
    const std::string& IE() const { return FIE; }
    const std::string& CNPJ() const { return FCNPJ; }
    const std::string& CPF() const { return FCPF; }
    // A non-empty value empties the other two identifiers.
    void SetIE(const std::string& Value);
    void SetCNPJ(const std::string& Value);
    void SetCPF(const std::string& Value);

    const std::string& versao() const { return Fversao; }
    const std::string& verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string& xMotivo() const { return FxMotivo; }
    int cUF() const { return FcUF; }
    TDateTime DhCons() const { return FDhCons; }
    TRetConsCad& RetConsCad() const { return *FRetConsCad; }

protected:
    void PrepararServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    bool TratarResposta() override;
    void FinalizarServico() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarUFSoap() override;

private:
    // The state this call queries: UF, or the configured one when empty.
    std::string UFDaConsulta() const;

    std::string FOldBodyElement;
    std::string FIE, FCNPJ, FCPF;
    std::string Fversao;
    std::string FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    int FcUF = 0;
    TDateTime FDhCons = 0;
    std::unique_ptr<TRetConsCad> FRetConsCad;
};

// ---- Events ---------------------------------------------------------------------------------------

class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(TVrelDFe* AOwner, TEventoNFe& AEvento);
    std::string ClassName() const override { return "TNFeEnvEvento"; }
    void Clear() override;

    std::int64_t idLote = 0;
    int cStat() const { return FcStat; }
    const std::string& xMotivo() const { return FxMotivo; }
    TvogTipoAmbiente TpAmb() const { return FTpAmb; }
    TRetEventoNFe& EventoRetorno() const { return *FEventoRetorno; }
    // The last call reached the transmission: when it raised afterwards
    // (the answer lost or unreadable) the authority may have registered the
    // events, and only asking it about their keys tells.
    bool Transmitido() const { return FTransmitido; }

    std::string GerarPathEvento(const std::string& ACNPJ = "", const std::string& AIE = "");

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void PrepararParametrosIntegrador() override;
    void TransmitirEnvelope() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarPrefixoArquivo() override;

private:
    // Raises when a correction letter of the signed batch fails its own schema.
    void ValidarCartasDeCorrecao(double versao);

    TEventoNFe& FEvento;
    int FcStat = 0;
    std::string FxMotivo;
    TvogTipoAmbiente FTpAmb = taHomologacao;
    std::string FCNPJ;
    std::string FIE;
    bool FTransmitido = false;
    std::unique_ptr<TRetEventoNFe> FEventoRetorno;
};

// ---- CSC administration, distribution, raw envelope -------------------------------------------------

class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(TVrelDFe* AOwner);
    std::string ClassName() const override { return "TAdministrarCSCNFCe"; }
    void Clear() override;

    std::string RaizCNPJ;
    TvogIndOperacao indOP = ioConsultaCSC;
    int idCsc = 0;
    std::string codigoCsc;
    TRetAdmCSCNFCe& retAdmCSCNFCe() const { return *FretAdmCSCNFCe; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;

private:
    std::unique_ptr<TRetAdmCSCNFCe> FretAdmCSCNFCe;
};

class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(TVrelDFe* AOwner);
    std::string ClassName() const override { return "TDistribuicaoDFe"; }
    void Clear() override;

    int cUFAutor = 0;
    std::string CNPJCPF;
    std::string ultNSU;
    std::string NSU;
    std::string chNFe;
    const std::string& NomeArq() const { return FNomeArq; }
    TStringList& ListaArqs() const { return *FListaArqs; }
    TRetDistDFeInt& retDistDFeInt() const { return *FretDistDFeInt; }

    std::string GerarPathDFe(const TdocZipCollectionItem& AItem);

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& E) override;

private:
    std::string FNomeArq;
    std::unique_ptr<TStringList> FListaArqs;
    std::unique_ptr<TRetDistDFeInt> FretDistDFeInt;
};

class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(TVrelDFe* AOwner);
    std::string ClassName() const override { return "TNFeEnvioWebService"; }
    void Clear() override;

    std::string XMLEnvio;
    std::string URLEnvio;
    std::string SoapActionEnvio;
    const std::string& Versao() const { return FVersao; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgErro(const std::exception& E) override;
    std::string GerarVersaoDadosSoap() override;
    // The body of a raw envelope is the service's result element, in the
    // service's own namespace: any namespace is taken.
    std::string NameSpaceDaResposta() const override { return {}; }

private:
    std::string FVersao;
};

// ---- Container ------------------------------------------------------------------------------------

class TWebServices {
public:
    explicit TWebServices(TVrelNFe& AOwner);
    ~TWebServices();
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TVrelNFe& VrelNFe() const { return FOwner; }

    TNFeStatusServico& StatusServico() const { return *FStatusServico; }
    TNFeRecepcao& Enviar() const { return *FEnviar; }
    TNFeRetRecepcao& Retorno() const { return *FRetorno; }
    TNFeRecibo& Recibo() const { return *FRecibo; }
    TNFeConsulta& Consulta() const { return *FConsulta; }
    TNFeInutilizacao& Inutilizacao() const { return *FInutilizacao; }
    TNFeConsultaCadastro& ConsultaCadastro() const { return *FConsultaCadastro; }
    TNFeEnvEvento& EnvEvento() const { return *FEnvEvento; }
    TAdministrarCSCNFCe& AdministrarCSCNFCe() const { return *FAdministrarCSCNFCe; }
    TDistribuicaoDFe& DistribuicaoDFe() const { return *FDistribuicaoDFe; }
    TNFeEnvioWebService& EnvioWebService() const { return *FEnvioWebService; }

    // Sends the batch, then polls its receipt unless the answer was final;
    // every failure raises (a caller never sees False). When the send fails
    // without an answer (a time-out after the authority may have received
    // the batch), the invoices are looked up by key before anything else,
    // and the failure is raised only for those the authority does not hold.
    bool Envia(std::int64_t ALote, bool ASincrono = false, bool AZipado = false);
    bool Envia(const std::string& ALote, bool ASincrono = false, bool AZipado = false);
    // Checks the issuer's CNPJ/CPF, fills the voiding and runs it; raises on failure.
    void Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano, int Modelo, int Serie,
                   int NumeroInicial, int NumeroFinal);

private:
    // After a send that got no answer: the protocol query of each invoice
    // that holds no protocol yet; True when every invoice is now known.
    bool ConsultarAposFalhaDeEnvio();
    // The batch went out and its answer, or its receipt query's, could not
    // be taken: that query by key, once. True when every invoice is known;
    // otherwise raises `erro` (with the query's own error when it failed).
    bool RecuperarPelaChave(const std::string& erro);

    TVrelNFe& FOwner;
    std::unique_ptr<TNFeStatusServico> FStatusServico;
    std::unique_ptr<TNFeRecepcao> FEnviar;
    std::unique_ptr<TNFeRetRecepcao> FRetorno;
    std::unique_ptr<TNFeRecibo> FRecibo;
    std::unique_ptr<TNFeConsulta> FConsulta;
    std::unique_ptr<TNFeInutilizacao> FInutilizacao;
    std::unique_ptr<TNFeConsultaCadastro> FConsultaCadastro;
    std::unique_ptr<TNFeEnvEvento> FEnvEvento;
    std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSCNFCe;
    std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
    std::unique_ptr<TNFeEnvioWebService> FEnvioWebService;
};

}  // namespace vrel
