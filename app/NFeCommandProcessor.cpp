#include "app/NFeCommandProcessor.h"

#include <fstream>
#include <functional>

#include "app/CommandMethods.h"
#include "app/CommandReplies.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/InvoiceAuthorisationCheck.h"
#include "app/KeyBooking.h"
#include "app/PrinterFieldScope.h"
#include "app/ProcessMessages.h"
#include "foundation/FiscalCodes.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "nfe_component/VrelDFeDANFeReport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Loads the command's XML into the collection (or keeps the invoice loaded
// from it for the caller's previous address); a file that raises or holds
// no invoice is refused as a whole, so nothing past the collection is read.
// Every invoice of a newly loaded file must match its authorisation
// (EInvoiceNotAuthorised otherwise, the collection left empty): what is
// printed and mailed is what the tax authority authorised.
NotaFiscal& LoadInvoice(TVrelNFe& nfe, const std::string& fileName, bool reuse) {
    TNotasFiscais& notas = nfe.NotasFiscais();
    if (reuse && HoldsInvoiceFrom(notas, fileName)) return *notas.Items(0);
    notas.Clear();
    bool loaded = false;
    try {
        loaded = notas.LoadFromFile(fileName, false);
    } catch (const std::exception& e) {
        notas.Clear();
        throw EInvalidInvoiceFile(fileName, e.what());
    }
    if (!loaded || notas.Count() == 0) throw EInvalidInvoiceFile(fileName, "nenhuma NF-e no arquivo");
    try {
        for (int i = 0; i < notas.Count(); ++i) CheckInvoiceAuthorisation(*notas.Items(i), fileName);
    } catch (...) {
        notas.Clear();
        throw;
    }
    return *notas.Items(0);
}

// Steps a to d of the e-mail method: the PDF to attach (printed when there
// is no sound one, or always for a cancelled invoice). Raises on failure.
std::string PreparePdf(const TNFeCommandInputs& in, NotaFiscal& nota, bool cancelled) {
    TNFe& nfe = nota.NFe();
    const std::string pdf = DanfePdfFileName(in.pdfFolder, nfe.infNFe.ID);
    if (IsSoundPdfFile(pdf) && !cancelled) return pdf;

    TVrelDFeDANFeReport* danfe = in.nfe.DANFE();
    std::string protocolo = danfe != nullptr ? danfe->Protocolo : std::string();
    if (danfe != nullptr && protocolo.empty() && TipoEmissaoToCode(nfe.Ide.tpEmis) == "4") {
        SelectDpecReceipt(in.connection, in.databaseType, in.numord, in.direction, in.logFile, in.user, protocolo);
    }
    {
        // The reprint of a cancelled invoice must show the cancellation: its
        // protocol may still hold status 100, so the printer is told so.
        const TPrinterFieldForPrint<std::string> protocoloScope(danfe, &TVrelDFeDANFeReport::Protocolo, protocolo);
        const TPrinterFieldForPrint<bool> canceladaScope(danfe, &TVrelDFeDANFeReport::Cancelada,
                                                         cancelled || (danfe != nullptr && danfe->Cancelada));
        in.nfe.NotasFiscais().ImprimirPDF();
    }
    if (!IsSoundPdfFile(pdf)) throw Exception("PDF não gerado: " + pdf);
    return pdf;
}

void EnviarEmail(const TNFeCommandInputs& in) {
    TVrelNFeCmd& cmd = in.command;
    const std::string recipient = cmd.Params(0);
    const std::string xmlFile = cmd.Params(1);
    const bool cancelled = cmd.Params(3) == "C";
    if (!FileExists(xmlFile)) {
        cmd.SetResposta("Arquivo " + xmlFile + " não encontrado.");
        return;
    }
    NotaFiscal& nota = LoadInvoice(in.nfe, xmlFile, in.reuseLoadedInvoice);
    std::string pdfFile;
    const std::string eventFile = cancelled && FileExists(cmd.Params(4)) ? cmd.Params(4) : std::string();
    if (cmd.Params(2) == "1") {
        try {
            ProcessMessages();
            pdfFile = PreparePdf(in, nota, cancelled);
        } catch (const std::exception& e) {
            cmd.SetResposta(std::string("Erro ao criar o arquivo  ") + e.what());
            return;
        }
    }
    ProcessMessages();
    // From here to the reply no pump runs: the caller books the outcome
    // before anything else can end the process.
    try {
        const TSmtpAccount account{.server = in.smtpHost,
                                   .port = in.smtpPort,
                                   .sender = in.smtpUser,
                                   .login = in.smtpUser2,
                                   .password = in.smtpPassword,
                                   .ssl = in.ssl,
                                   .tls = in.tls,
                                   .limits = in.mailLimits};
        SendMailMessage(in.nfe, in.mail, account, recipient, in.subject, xmlFile, pdfFile, eventFile, in.bodyLines);
    } catch (const std::exception& e) {
        cmd.SetResposta(std::string("Erro ao enviar email. ") + e.what());
        return;
    }
    cmd.SetResposta(kEmailSentReply);
    const std::string warning = in.mail.GetLastSmtpWarning();
    if (!warning.empty()) LogDeliveredWithSmtpWarning(in.logFile, in.numord, warning);
}

using TMethod = void (*)(const TNFeCommandInputs&);


// The methods in the order they are compared.
const std::vector<std::pair<std::string, TMethod>>& Methods() {
    static const std::vector<std::pair<std::string, TMethod>> methods{
        {"statusservico", StatusServico},
        {"validarnfe", ValidarNFe},
        {"assinarnfe", AssinarNFe},
        {"consultarnfe", ConsultarNFe},
        {"cancelarnfe", CancelarNFe},
        {"inutilizarnfe", InutilizarNFe},
        {"enviarnfe", EnviarNFe},
        {"recibonfe", ReciboNFe},
        {"consultacadastro", ConsultaCadastro},
        {"criarnfe", CriarNFe},
        {"criarenviarnfe", CriarNFe},
        {"criarnfesefaz", CriarNFe},
        {"criarenviarnfesefaz", CriarNFe},
        {"adicionarnfe", CriarNFe},
        {"adicionarnfesefaz", CriarNFe},
        {"enviarlotenfe", CriarNFe},
        {"enviaremail", EnviarEmail},
        {"contingencianfe", ContingenciaNFe},
        {"buscarprotocolonfe", BuscarProtocoloNFe},
        {"cancelarinutilizarnfe", CancelarInutilizarNFe},
        {"enviardpecnfe", EnviarDpecNFe},
        {"enviarepecnfe", EnviarEpecNFe},
        {"criararquivofsda", CriarArquivoFsda},
    };
    return methods;
}

}  // namespace

const std::vector<std::string>& CommandMethodNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& entry : Methods()) list.push_back(entry.first);
        return list;
    }();
    return names;
}

void BookCommandFailure(const TNFeCommandInputs& in, TMemo& memo, const std::string& situation,
                        const std::string& code, const std::string& detail, const std::string& message,
                        const std::string& historyText) {
    if (in.memos != nullptr) ++in.memos->failuresBooked;
    // A failure about a key other than the valid one the row holds, or about
    // a key whose decision the row holds, leaves the row alone.
    if (BookedBesideTheRow(in, memo, situation, code, detail, message, historyText)) return;
    TranslateSchemaMessage(in.connection, in.databaseType, in.numord, in.direction, in.branchSetting, in.user,
                           in.logFile, situation, code, CommandFailureLine(in.numord, detail), message, historyText,
                           memo);
}

TCommandMemos& MemosOf(const TNFeCommandInputs& in) { return *in.memos; }

void ProcessNFeCommand(const TNFeCommandInputs& inputs) {
    // A call without the window's memos writes into a scratch set of its own.
    TCommandMemos scratch;
    TNFeCommandInputs in = inputs;
    if (in.memos == nullptr) in.memos = &scratch;
    ProcessMessages();
    const std::string& method = in.command.Metodo();
    for (const auto& [name, run] : Methods()) {
        if (method == name) return run(in);
    }
    throw Exception("Comando inválido (" + in.command.Comando() + ")");
}

bool IsSoundPdfFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 5) return false;
    char head[5] = {};
    file.seekg(0);
    file.read(head, 5);
    if (std::string_view(head, 5) != "%PDF-") return false;
    const std::streamoff tailSize = size < 1024 ? size : 1024;
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    file.seekg(size - tailSize);
    file.read(tail.data(), tailSize);
    return file && tail.find("%%EOF") != std::string::npos;
}

}  // namespace vrel
