// The NF-e component's service entry points: send the loaded invoices,
// cancel, query, correction letters and other events, voiding, CSC
// administration, distribution, printing and mailing of events. Every
// failure goes through GerarException; when the log handler takes it the
// entry point returns False (never a success it did not have).
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeWebServices.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The entry points check their input, fill the operation objects held by WebServices() or the
// event collection of EventoNFe(), execute, and reduce the outcome to a bool. Cancelamento and
// EnviarCartaCorrecao both empty that shared collection, refill it and go through EnviarEvento, so
// events queued there beforehand are lost. EnviarEvento completes the events from the loaded
// invoices before transmitting them. The distribution entry points differ only in which search
// values they hand to ExecutarDistribuicao. The event mail combines the XML from GravarStream with
// the PDF from the DANFE component.
constexpr int kMaximoNotasPorLote = 50;
constexpr int kMaximoEventosPorLote = 20;

// Cancelamento accepts only these statuses as a registered event; with another one it reports the
// reply's status and reason and ends up returning false.
bool EventoRegistrado(int cStat) { return cStat == 135 || cStat == 136 || cStat == 155; }

}  // namespace

bool TVrelNFe::Enviar(std::int64_t ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    return Enviar(std::to_string(ALote), Imprimir, Sincrono, Zipado);
}

bool TVrelNFe::Enviar(const std::string& ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    // Both operations are cleared before the batch is checked, so this also happens when the batch
    // is then refused.
    WebServices().Enviar().Clear();
    WebServices().Retorno().Clear();
    const int quantidade = NotasFiscais().Count();
    if (quantidade <= 0) {
        GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
        return false;
    }
    if (quantidade > kMaximoNotasPorLote) {
        GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                       std::to_string(quantidade));
        return false;
    }
    // Signing comes first so that validation runs on the signed invoices.
    NotasFiscais().Assinar();
    NotasFiscais().Validar();
    const bool resultado = WebServices().Envia(ALote, Sincrono, Zipado);
    // Printing does not depend on the result of the send: it goes invoice by invoice, so a batch
    // of three with two confirmed prints two.
    if (Imprimir && DANFE() != nullptr)
        for (int i = 0; i < NotasFiscais().Count(); ++i)
            if (NotasFiscais().Items(i)->Confirmada()) NotasFiscais().Items(i)->Imprimir();
    return resultado;
}

// Completes the queued events in place and sends them as one batch. With no invoice loaded, only
// the sequence number and the environment are filled in, and the caller must supply the rest. A
// failure midway sends nothing, but the events already visited keep what was filled in.
bool TVrelNFe::EnviarEvento(std::int64_t idLote) {
    TInfEventoCollection& eventos = EventoNFe().Evento;
    if (eventos.Count() <= 0) {
        GerarException("ERRO: Nenhum Evento adicionado ao Lote");
        return false;
    }
    if (eventos.Count() > kMaximoEventosPorLote) {
        GerarException("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
                       std::to_string(eventos.Count()));
        return false;
    }
    TNFeEnvEvento& envio = WebServices().EnvEvento();
    envio.idLote = idLote;

    for (int i = 0; i < eventos.Count(); ++i) {
        TInfEvento& evento = eventos[i].InfEvento;
        if (evento.nSeqEvento == 0) evento.nSeqEvento = 1;
        // The configured environment replaces whatever the event carried, including the tpAmb
        // copied by EnviarCartaCorrecao.
        evento.tpAmb = Configuracoes().WebServices().Ambiente();
        if (NotasFiscais().Count() == 0) continue;

        const std::string chave = DigitsOnly(evento.chNFe);
        NotaFiscal* nota = nullptr;
        // An event without a key is taken to belong to the first loaded invoice. One with a key
        // must match a loaded invoice by its digits, otherwise the whole batch is refused.
        if (chave.empty()) {
            nota = NotasFiscais().Items(0);
        } else {
            for (int j = 0; j < NotasFiscais().Count() && nota == nullptr; ++j)
                if (NotasFiscais().Items(j)->NumID() == chave) nota = NotasFiscais().Items(j);
            if (nota == nullptr) {
                GerarException("Não existe NFe com a chave [" + chave + "] carregada");
                return false;
            }
        }
        if (Trim(evento.CNPJ).empty()) evento.CNPJ = nota->NFe().Emit.CNPJCPF;
        // Must come before the protocol lookup below, which queries by evento.chNFe.
        if (chave.empty()) evento.chNFe = nota->NumID();
        // A cancellation needs the authorisation protocol. The event's own is preferred, then the
        // one stored in the loaded invoice, and only when both are blank is the service queried,
        // at the cost of one more call for that event.
        if (evento.tpEvento == teCancelamento && Trim(evento.detEvento.nProt).empty()) {
            if (!Trim(nota->NFe().procNFe.nProt).empty()) {
                evento.detEvento.nProt = nota->NFe().procNFe.nProt;
            } else {
                TNFeConsulta& consulta = WebServices().Consulta();
                consulta.SetNFeChave(evento.chNFe);
                if (!consulta.Executar()) {
                    GerarException(consulta.Msg());
                    return false;
                }
                evento.detEvento.nProt = consulta.Protocolo();
            }
        }
    }

    if (!envio.Executar()) {
        GerarException(envio.Msg());
        return false;
    }
    return true;
}

// Cancels the loaded invoices one at a time, each as a batch of its own under the same ALote. A
// query or a send that fails ends the loop, leaving earlier invoices cancelled and later ones
// untouched. A rejected event only marks the result false, and the loop goes on if GerarException
// returns.
bool TVrelNFe::Cancelamento(const std::string& AJustificativa, std::int64_t ALote) {
    if (NotasFiscais().Count() == 0) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica Informada!");
        return false;
    }
    bool tudoCerto = true;
    for (int i = 0; i < NotasFiscais().Count(); ++i) {
        NotaFiscal& nota = *NotasFiscais().Items(i);
        TNFeConsulta& consulta = WebServices().Consulta();
        // The query runs even when the invoice already holds a protocol, so the event uses the key
        // and protocol of the operation just executed.
        consulta.SetNFeChave(nota.NumID());
        if (!consulta.Executar()) {
            GerarException(consulta.Msg());
            return false;
        }
        // Leaves this invoice's event alone in the collection; the result is read from index 0
        // further down.
        EventoNFe().Evento.Clear();
        TInfEvento& evento = EventoNFe().Evento.New()->InfEvento;
        evento.CNPJ = nota.NFe().Emit.CNPJCPF;
        // The first two digits of the key give the organ: a key starting "3524" gives 35, and one
        // that does not start with a number gives 0.
        evento.SetcOrgao(StrToIntDef(consulta.NFeChave().substr(0, 2), 0));
        evento.dhEvento = Now();
        evento.tpEvento = teCancelamento;
        evento.chNFe = consulta.NFeChave();
        evento.detEvento.nProt = consulta.Protocolo();
        evento.detEvento.xJust = AJustificativa;
        try {
            // EnviarEvento has already reported the failure when it returns false, so nothing is
            // raised again here.
            if (!EnviarEvento(ALote)) return false;
        } catch (const std::exception& e) {
            // The reason of the reply joins the error; the error itself stays.
            const std::string motivo = WebServices().EnvEvento().xMotivo();
            GerarException(motivo.empty() ? std::string(e.what()) : std::string(e.what()) + "\r\n" + motivo);
            return false;
        }
        // A true from EnviarEvento only says that the operation executed; whether the cancellation
        // was registered is judged by the status in the event's own reply.
        const TRetInfEvento& resultado = EventoNFe().Evento[0].RetInfEvento;
        if (!EventoRegistrado(resultado.cStat)) {
            GerarException(std::to_string(resultado.cStat) + " - " + resultado.xMotivo);
            tudoCerto = false;
        }
    }
    return tudoCerto;
}

// Queries one key or, when AChave is blank, the loaded invoices in turn. A given key takes
// precedence and empties the list of loaded invoices first.
bool TVrelNFe::Consultar(const std::string& AChave, bool AExtrairEventos) {
    if (NotasFiscais().Count() == 0 && Trim(AChave).empty()) {
        GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
        return false;
    }
    // A query answered with any status (also "unknown invoice") is read from
    // the operation; only a query left without an answer, its failure taken
    // by the log handler, makes this False.
    TNFeConsulta& consulta = WebServices().Consulta();
    const auto consultar = [&consulta, AExtrairEventos](const std::string& chave) {
        consulta.SetNFeChave(chave);
        consulta.ExtrairEventos = AExtrairEventos;
        // Executar returning false still counts as answered when a status came back; only status 0
        // together with a false makes the query fail.
        return consulta.Executar() || consulta.cStat() != 0;
    };
    if (!Trim(AChave).empty()) {
        NotasFiscais().Clear();
        return consultar(AChave);
    }
    // One failed query does not stop the others. They share a single operation object, so
    // afterwards it holds the query of the last invoice.
    bool resultado = true;
    for (int i = 0; i < NotasFiscais().Count(); ++i)
        if (!consultar(NotasFiscais().Items(i)->NumID())) resultado = false;
    return resultado;
}

// Copies the correction letters into the shared event collection and sends that copy, so the
// replies belong to EventoNFe() and not to CartaCorrecao(). With no letters the collection stays
// empty and EnviarEvento refuses it.
bool TVrelNFe::EnviarCartaCorrecao(std::int64_t idLote) {
    EventoNFe().Evento.Clear();
    TInfEventoCollection& cartas = CartaCorrecao().CCe().Evento;
    for (int i = 0; i < cartas.Count(); ++i) {
        const TInfEvento& de = cartas[i].InfEvento;
        TInfEvento& para = EventoNFe().Evento.New()->InfEvento;
        para.id = de.id;
        para.SetcOrgao(de.cOrgao());
        para.tpAmb = de.tpAmb;
        para.CNPJ = de.CNPJ;
        para.chNFe = de.chNFe;
        para.dhEvento = de.dhEvento;
        para.nSeqEvento = de.nSeqEvento;
        para.versaoEvento = de.versaoEvento;
        para.detEvento.versao = de.detEvento.versao;
        para.detEvento.descEvento = de.detEvento.descEvento;
        para.detEvento.SetxCondUso(de.detEvento.xCondUso());
        para.detEvento.xCorrecao = de.detEvento.xCorrecao;
        // Set by force, whatever type the source event carries.
        para.tpEvento = teCCe;
    }
    return EnviarEvento(idLote);
}

bool TVrelNFe::Inutilizar(const std::string& ACNPJ, const std::string& AJustificativa, int AAno, int ASerie,
                          int ANumInicial, int ANumFinal) {
    WebServices().Inutiliza(ACNPJ, AJustificativa, AAno, Configuracoes().Geral().ModeloDFCodigo(), ASerie,
                            ANumInicial, ANumFinal);
    // Success is judged by the status alone: any value but 102 gives false, with no GerarException
    // call from here.
    return WebServices().Inutilizacao().cStat() == 102;
}

bool TVrelNFe::AdministrarCSC(const std::string& ARaizCNPJ, TvogIndOperacao AIndOP, int AIdCSC,
                              const std::string& ACodigoCSC) {
    TAdministrarCSCNFCe& csc = WebServices().AdministrarCSCNFCe();
    csc.RaizCNPJ = ARaizCNPJ;
    csc.indOP = AIndOP;
    csc.idCsc = AIdCSC;
    csc.codigoCsc = ACodigoCSC;
    if (!csc.Executar()) {
        GerarException(csc.Msg());
        return false;
    }
    return true;
}

bool TVrelNFe::ExecutarDistribuicao(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                                    const std::string& ANSU, const std::string& AchNFe) {
    // The five fields are all assigned on every call, blanks included, so an NSU or key from an
    // earlier search does not linger in the operation.
    TDistribuicaoDFe& dist = WebServices().DistribuicaoDFe();
    dist.cUFAutor = AcUFAutor;
    dist.CNPJCPF = ACNPJCPF;
    dist.ultNSU = AultNSU;
    dist.NSU = ANSU;
    dist.chNFe = AchNFe;
    if (!dist.Executar()) {
        GerarException(dist.Msg());
        return false;
    }
    return true;
}

bool TVrelNFe::DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                               const std::string& ANSU, const std::string& AchNFe) {
    return ExecutarDistribuicao(AcUFAutor, ACNPJCPF, AultNSU, ANSU, AchNFe);
}

bool TVrelNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU) {
    // The two blanks leave ultNSU as the only search value; the next two methods do the same for a
    // single NSU and for an invoice key.
    return ExecutarDistribuicao(AcUFAutor, ACNPJCPF, AultNSU, "", "");
}

bool TVrelNFe::DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& ANSU) {
    return ExecutarDistribuicao(AcUFAutor, ACNPJCPF, "", ANSU, "");
}

bool TVrelNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AchNFe) {
    return ExecutarDistribuicao(AcUFAutor, ACNPJCPF, "", "", AchNFe);
}

void TVrelNFe::ImprimirEvento() {
    // The return matters: GerarException comes back when the log handler takes the failure, and
    // the next line would then call through a null DANFE().
    if (!DANFE()) return GerarException("Componente DANFE não associado.");
    DANFE()->ImprimirEVENTO();
}

void TVrelNFe::ImprimirEventoPDF() {
    if (!DANFE()) return GerarException("Componente DANFE não associado.");
    DANFE()->ImprimirEVENTOPDF();
}

void TVrelNFe::ImprimirInutilizacao() {
    if (!DANFE()) return GerarException("Componente DANFE não associado.");
    DANFE()->ImprimirINUTILIZACAO();
}

void TVrelNFe::ImprimirInutilizacaoPDF() {
    if (!DANFE()) return GerarException("Componente DANFE não associado.");
    DANFE()->ImprimirINUTILIZACAOPDF();
}

bool TVrelNFe::GravarStream(TStream& AStream) {
    // The XML is generated only when there is none yet; text already generated is written as it
    // stands.
    if (EventoNFe().Gerador().ArquivoFormatoXML.empty()) EventoNFe().GerarXML();
    const std::string& xml = EventoNFe().Gerador().ArquivoFormatoXML;
    // Drops the stream's earlier content, so a shorter XML leaves no old tail behind it.
    AStream.SetSize(0);
    AStream.Write(xml.data(), static_cast<std::int64_t>(xml.size()));
    return true;
}

void TVrelNFe::EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                                 const TStringList* sMensagem, const TStringList* sCC, const TStringList* Anexos,
                                 const TStringList* sReplyTo) {
    // A local copy, so the PDF path added below does not end up in the caller's list; a null
    // Anexos simply leaves it empty.
    TStringList anexos;
    if (Anexos) anexos.AddStrings(*Anexos);
    TMemoryStream xml;
    GravarStream(xml);
    // Without a printer (a failure the log handler took) no PDF is attached.
    if (!DANFE()) {
        GerarException("Componente DANFE não associado.");
        return;
    }
    ImprimirEventoPDF();
    // The path is read after printing, and an empty one is not attached.
    if (!DANFE()->ArquivoPDF().empty()) anexos.Add(DANFE()->ArquivoPDF());
    // The attachment is named after the digits of the first event's id: "ID110111" would give
    // "110111-procEventoNFe.xml".
    const std::string id =
        EventoNFe().Evento.Count() > 0 ? DigitsOnly(EventoNFe().Evento[0].InfEvento.id) : std::string();
    // The attachment list and the XML stream are locals, so EnviarEmail must be done with both
    // pointers by the time it returns.
    EnviarEmail(sPara, sAssunto, sMensagem, sCC, &anexos, &xml, id + "-procEventoNFe.xml", sReplyTo, nullptr);
}

}  // namespace vrel
