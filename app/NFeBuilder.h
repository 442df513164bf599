// The invoice builder: fills one new invoice of the NF-e component's
// collection from the business database (header and parties, places,
// referenced documents, items with their taxes and batches, transport and
// volumes, payments, instalments, observations and the parties allowed to
// download the XML), and the four small routines it uses.
#pragma once

#include <functional>
#include <string>

#include "app/LogFiles.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TVrelNFe;

// The responsible-technician group, written when the installation turns it on.
struct TResponsibleTechnician {
    bool enabled = false;
    std::string cnpj, contact, email, phone;
};

// What the builder needs besides the database: where its lines go, the
// program folder (whose "MunIBGE" folder holds the municipality files), the
// version text written into verProc and the responsible technician.
struct TNFeBuilderEnvironment {
    TMemo* mCriacao = nullptr;
    TMemo* mContingencia = nullptr;
    std::string programFolder;
    std::string versionText = "1.1.0.08";
    TResponsibleTechnician technician;
    // Asked before a failure is booked on the row (situation, code, detail,
    // message, history, memo): true when the caller told it beside a row
    // whose key or voiding the authority already decided, so that the row
    // keeps that decision. Empty: every failure is booked on the row.
    std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&, TMemo&)>
        bookedBesideTheRow;
};

// Fills the collection's single invoice for `numord`. True when filled;
// every failure after a non-empty numord is booked (codes N/D/T 01-03 by
// the command name) and gives false.
bool BuildNFeFromDatabase(TVrelNFe& nfe, TSQLConnection& connection, int databaseType, int environmentCode,
                          const std::string& numord, const std::string& direction, const std::string& logFile,
                          const std::string& branchSetting, const std::string& user, const std::string& commandName,
                          const TNFeBuilderEnvironment& environment);

// IBGE municipality code from "MunIBGE/MunIBGE-UF<code>.txt" in the program
// folder: the line whose name (after the seven-digit code) equals the given
// name with accents and case folded. 0 when the file or the name is missing;
// EAmbiguousMunicipality when two lines carry that name with different codes.
int MunicipalityCodeFromFile(const std::string& programFolder, const std::string& name,
                             const std::string& abbreviation);

class EAmbiguousMunicipality : public Exception {
public:
    using Exception::Exception;
};

// Accented letters to plain ones, "/" to "_", "," to " ", then double
// blanks to one (one pass).
std::string NormalizeProductText(const std::string& text);

// The eight-digit numeric code cNF derived from the invoice number.
int DeriveNumericCode(int invoiceNumber);

}  // namespace vrel
