/*
 * Closes an invoice in two independent halves: one renders the DANFE and reports on a memo, the
 * other writes the outcome to the database. The database half starts with the authorisation data
 * and goes on to the queue steps, which other callers can also run alone. The halves share no
 * state beyond the caller's memos, and each picks its memo from the mode by its own rule.
 */
#include "app/PostProcessing.h"

#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/NFeCommandProcessor.h"
#include "app/PrinterFieldScope.h"
#include "app/TransmissionBookkeeping.h"
#include "foundation/FiscalCodes.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel {

namespace {

// Status 100 or 150 counts only together with a protocol number: 100 with an empty nProt gives
// false.
bool Authorised(const TNFe& nfe) {
    return (nfe.procNFe.cStat == 100 || nfe.procNFe.cStat == 150) && !nfe.procNFe.nProt.empty();
}

}  // namespace

void PrintDanfeAfterProcessing(TVrelNFe& nfe, TSQLConnection& connection, int databaseType, const std::string& mode,
                               const std::string& pdfFolder, const std::string& numord, const std::string& direction,
                               const std::string& logFile, const std::string& user, TCommandMemos& memos) {
    TNotasFiscais& notas = nfe.NotasFiscais();
    // Leaves before Items(0) is touched; an empty collection gets no memo line.
    if (notas.Count() == 0) return;
    TMemo& memo = mode == "criacao" || mode == "dpec" ? memos.mCriacao : memos.mContingencia;
    const TNFe& first = notas.Items(0)->NFe();
    const std::string pdf = DanfePdfFileName(pdfFolder, first.infNFe.ID);
    try {
        TVrelDFeDANFeReport* danfe = nfe.DANFE();
        std::string protocolo = danfe != nullptr ? danfe->Protocolo : std::string();
        // A Protocolo already set on the printer wins; the DPEC receipt is looked up only when it
        // is empty and the emission type is 4.
        if (danfe != nullptr && protocolo.empty() && TipoEmissaoToCode(first.Ide.tpEmis) == "4")
            SelectDpecReceipt(connection, databaseType, numord, direction, logFile, user, protocolo);
        if (!IsSoundPdfFile(pdf) || Authorised(first)) {
            // Lives until the end of this block, so it must stay a named variable declared before
            // the print.
            const TPrinterFieldForPrint<std::string> scope(danfe, &TVrelDFeDANFeReport::Protocolo, protocolo);
            notas.ImprimirPDF();
            // Catches a print that returned normally but left no complete file; the handler below
            // turns it into the failure line.
            if (!IsSoundPdfFile(pdf)) throw Exception("PDF não gerado: " + pdf);
        }
        // Also reached when an existing PDF was kept and nothing was printed.
        memo.Add(CommandSuccessLine(numord, ". Arquivo gerado com sucesso: " + pdf));
    } catch (const std::exception& e) {
        memo.Add(CommandFailureLine(numord, ". Erro ao gerar arquivo : " + pdf + ". Erro: " + e.what()));
    }
}

void FinishQueueEntry(TSQLConnection& connection, int databaseType, const std::string& historyText,
                      const std::string& situation, const std::string& logFile, const std::string& branchSetting,
                      const std::string& direction, const std::string& numord, const std::string& user) {
    InsertHistory(connection, databaseType, logFile, historyText, numord, user);
    DeleteFromQueue(connection, databaseType, logFile, numord, branchSetting, direction, user);
    UpsertReturnQueue(connection, databaseType, logFile, situation, numord, direction, user);
    UpdateInvoiceSituation(connection, databaseType, logFile, situation, numord, direction, user);
}

bool PostProcessCreation(TSQLConnection& connection, int databaseType, const std::string& logFile,
                         const std::string& numord, const std::string& direction, const std::string& user,
                         const std::string& branchSetting, const TPostProcessing& what, TCommandMemos& memos) {
    // On false nothing below runs, so the queue entry and the situation letter stay as they were.
    if (!WriteAuthorizationData(connection, databaseType, numord, direction, what.protocol, what.receipt, numord,
                                what.accessKey, logFile, user, what.protocolDateTime,
                                {true, what.replacing, what.clearCancellation}))
        return false;
    FinishQueueEntry(connection, databaseType, what.historyText, what.situation, logFile, branchSetting, direction,
                     numord, user);
    if (!what.reportText.empty()) {
        // Only "criacao" selects mCriacao here; "dpec" goes to mContingencia, unlike in the DANFE
        // printing.
        TMemo& memo = what.mode == "criacao" ? memos.mCriacao : memos.mContingencia;
        memo.Add(CommandSuccessLine(numord, what.reportText + what.protocol));
    }
    if (!what.emailStatus.empty())
        UpdateEmailStatus(connection, databaseType, logFile, numord, user, what.emailStatus);
    // The archive row carries 1 for "criacao" and 2 for every other mode.
    StoreInvoiceXmlRecord(connection, databaseType, what.mode == "criacao" ? 1 : 2, logFile, numord, user,
                          what.accessKey, direction, what.xmlFile, what.storeAlways);
    return true;
}

}  // namespace vrel
