// The stages an invoice goes through from the business database to its
// protocol, shared by the creation family, the contingency send, the DPEC,
// EPEC and FS-DA commands and the protocol search.
#pragma once

#include <string>

#include "app/CommandMethods.h"
#include "app/PostProcessing.h"
#include "nfe_component/VrelNFe.h"

namespace vrel {

// What differs between the commands that run the stages.
struct TSendProfile {
    bool contingency = false;          // lines on mContingencia, "G"/"T" codes, situation "9"
    bool eventFolder = false;          // XML saved in PathEvento (DPEC, EPEC)
    bool authorizationBeforeSave = false;
    bool stopAfterValidation = false;  // FS-DA saves the file itself
    bool protocolSearch = false;       // polling a receipt of an earlier send: its own failure texts
    std::string buildCode = "N05", generateCode = "N05", validateCode = "N04";
    std::string buildHistory = "Erro ao gerar arquivo NFe.";
};

// One run of the stages for one command: the access key, receipt, protocol,
// XML file and print flag live for the run only.
class TSendRun {
public:
    TSendRun(const TNFeCommandInputs& in, TSendProfile profile);
    // Build, generate, sign, validate and save; false after a booked failure.
    bool StageA(const std::string& builderMode, const std::string& batchWritten);
    // Send and register the receipt; false when the run ends here (a failure
    // was booked, or the answer was final: authorised, or handed to the
    // nested protocol query).
    bool StageB(const std::string& batchSent, const std::string& batchWritten);
    // Poll for the protocols (the in-process answer asked again at most the
    // configured attempts) and close each authorised invoice.
    void StageD(const std::string& batchWritten);
    // Closes the authorised invoice; false when its protocol could not be written.
    bool Authorise(const std::string& batchWritten, TDateTime when);
    void Print();
    void Fail(const std::string& situation, const std::string& code, const std::string& detail,
              const std::string& history);
    // The run's key is known: its answers are about it (KeyBooking).
    void SetKey(const std::string& accessKey);
    // The attempt of the run's key was refused (never left, or the
    // authority refused it without an invoice): kept in the key's record
    // (refused, unless an earlier attempt of the key went out with its
    // outcome unknown) and in a history row "Chave <key> recusada " + why.
    void Refused(int status, const std::string& reason, const std::string& why);
    // The authority denied the use of the run's key: kept in its record.
    void Denied(int status, const std::string& reason, const std::string& denialProtocol, TDateTime when);

private:
    enum class TDecision { Next, Stop };
    // Decides on one protocol (`ofProtocol`; or, when the answer holds none
    // of the collection's invoices, on the answer's own status): authorised
    // invoices are closed, everything else is booked and ends the run; a
    // protocol's denial or refusal is kept in the key's record.
    TDecision Decide(const std::string& batchWritten, int pass, int status, const std::string& reason,
                     const std::string& protKey, const std::string& protNumber, TDateTime protTime, bool ofProtocol);
    // The stage's exception handler; `pass` > 0 in the repeated passes.
    void StageDFailure(const std::string& batchWritten, int pass, const std::string& message);
    // The receipt query's answer was lost: the invoice is looked up once by
    // its key, as after a lost send reply. True when the query found and
    // booked it.
    bool RecoverByKey();
    // The invoice closed again after its processed file could not be saved
    // (an empty file name); false when that failed too.
    bool CloseAgain();
    // What closing the invoice writes, without history or report text.
    TPostProcessing Closing(TDateTime when) const;
    bool printAtEnd_ = false;
    std::string authorisedProtocol_;  // the protocol of a 100/150 answer in this poll
    bool earlierPending_ = false;     // an earlier attempt of the key went out, outcome unknown

public:

    // The command's inputs, with the run's key once it is known.
    TNFeCommandInputs in;
    TSendProfile profile;
    TCommandMemos& memos;
    TMemo& memo;
    std::string key, receipt, protocol, xmlFile, alerts;
    int tmed = 0;
    bool print = false;
};

// The builder sets the component's emission form from the invoice; it is put
// back when the command ends, so later commands run with the configured one.
class TEmissionFormScope {
public:
    explicit TEmissionFormScope(TVrelNFe& nfe)
        : nfe_(nfe), previous_(nfe.Configuracoes().Geral().FormaEmissao()) {}
    ~TEmissionFormScope() { nfe_.Configuracoes().Geral().SetFormaEmissao(previous_); }
    TEmissionFormScope(const TEmissionFormScope&) = delete;
    TEmissionFormScope& operator=(const TEmissionFormScope&) = delete;

private:
    TVrelNFe& nfe_;
    TvogTipoEmissao previous_;
};

}  // namespace vrel
