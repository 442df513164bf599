// The e-mail road on real peers: a business database built by the schema
// scripts and tools/seed-invoices.py, invoice XML from the shared samples
// under their keys in month folders, the aiosmtpd server of the mail tests
// storing every message, and the NF-e and mail components as the window
// holds them. Rows, memos and logs are read back as text for exact checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AppDatabaseFixture.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "app/CorrectionLetterWorkflow.h"
#include "app/InvoiceEmailWorkflow.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "net/SmtpPeers.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeDANFEClass.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace vrel::test {

// Sample files by their number, with the key their Id carries.
struct SampleInvoice {
    std::string file;
    std::string key;
    std::string month;  // "20" + key characters 3 to 6
};
inline const std::map<std::string, SampleInvoice>& Samples() {
    static const std::map<std::string, SampleInvoice> samples{
        {"01", {"01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml",
                "94567341576807000161550010000699161000436194", ""}},
        {"03", {"03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml",
                "35180834128745000152550010000476491552806942", "201808"}},
        {"04", {"04_nfeProc55_prod_PE_ICMS40_2dup.xml", "26180875335849000115550010000016871192213331", "201808"}},
        {"06", {"06_nfeProc55_prod_ICMS20_semPagamento90.xml", "35180834128745000152550010000476781421693968",
                "201808"}},
        {"07", {"07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml",
                "43180906929383000163550010000000261000010301", "201809"}},
    };
    return samples;
}
inline const char* kLetterSample = "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";
inline const char* kLetterKey = "53181011028793000173550010000066701204276800";

// A DANFE printer for the tests: writes a fixed sound PDF named after the
// key of every loaded invoice into its PDF folder, and records the
// protocol text and the cancelled mark it printed with.
class TTestDANFE : public TVrelNFeDANFEClass {
public:
    std::string ClassName() const override { return "TTestDANFE"; }
    void ImprimirDANFEPDF(TNFe* ANFe = nullptr) override;
    using TVrelNFeDANFEClass::ImprimirDANFEPDF;
    int prints = 0;
    std::vector<std::string> protocols;
    std::vector<bool> canceladas;
    bool raise = false;
    // Run at each print, before the PDF is written (a test's event in the
    // middle of a send).
    std::function<void()> onPrint;
};

// Writes a sound one-page PDF showing the text (make_test_pdf.py); false
// when the script fails.
bool MakeTestPdf(const std::filesystem::path& file, const std::string& text);

// Rows of one query as lines "a|b|c" (Python reprs of the values).
std::vector<std::string> Lines(const std::string& text);

class EmailRoad : public AppDatabase {
protected:
    void SetUp() override;
    void TearDown() override;

    // Seeds the samples (by number) with the seed tool's options, numords
    // from `firstNumord` in sample order; returns sample -> numord.
    std::map<std::string, std::string> Seed(const std::vector<std::string>& samples, int firstNumord,
                                            const std::vector<std::string>& options = {});
    // Puts the sample, signed as SignedSample gives it, where the workflow
    // looks for its XML.
    std::filesystem::path PlaceXml(const std::string& sample);
    // The sample's text signed with a test certificate of its issuer (one
    // carrying the issuer's CNPJ or CPF) and its protocol's digVal set to the
    // new digest: a file as the authority authorised it (the shipped samples
    // were edited or pretty-printed after signing).
    std::string SignedSample(const std::string& sample);
    // An invoice text (a sample changed by a test) signed the same way, or
    // with a certificate carrying `signerDocument` (a CNPJ or CPF) instead.
    std::string Signed(const std::string& text, const std::string& signerDocument = {});
    // The recipient addresses of an invoice's party (replacing the seeded ones).
    void SetPartyEmails(const std::string& numord, const std::vector<std::string>& addresses);
    void StartServer(const std::vector<std::string>& args = {});

    TInvoiceEmailInputs InvoiceInputs();
    void RunInvoicePass();
    TCorrectionLetterInputs LetterInputs();
    void RunLetterPass();

    // A registered letter of the invoice `numord`.
    void Letter(int oid, const std::string& numord, const std::string& key, const std::string& codigo,
                const std::string& when) {
        Sql("INSERT INTO CARTACORRECAO (OID, TWNUMORDNFS, CHAVENFE, NOME, CODIGO, PROTOCOLO, DATAPROTOCOLO, CORRECAO, "
            "EMAIL, RSITUACAO) VALUES (" + std::to_string(oid) + ", " + numord + ", '" + key + "', 'CC-" +
            std::to_string(oid) + "', '" + codigo + "', '153180000123456', '" + when +
            "', 'Endereço do destinatário corrigido.', 0, 35914);");
    }
    // The letter's event file (sample 12) where the letters' pass looks for it.
    std::filesystem::path PlaceEvent(const std::string& key, const std::string& month, const std::string& seq) {
        const std::filesystem::path file = eventDir_ / month / ("110110" + key + seq + "-procEventoNFe.xml");
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(SamplesDir() / kLetterSample, file,
                                   std::filesystem::copy_options::overwrite_existing);
        return file;
    }
    // The letter's EMAIL flag.
    std::string Email(int oid) const {
        return Trim(Rows("SELECT EMAIL FROM CARTACORRECAO WHERE OID = " + std::to_string(oid)));
    }
    std::string Status(const std::string& numord) const;
    std::vector<std::string> History(const std::string& numord) const;
    // The rows (as History gives them, quoted) that begin with `prefix`.
    static int CountRows(const std::vector<std::string>& rows, const std::string& prefix) {
        return static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return StartsStr(prefix, r); }));
    }
    std::vector<std::string> Inconsistencies(const std::string& numord) const;
    std::string EmailLog() const;
    std::string MemoText() const { return mEmail_.Lines.Text(); }
    // Reports of every stored message, in order of arrival.
    std::vector<std::map<std::string, std::string>> Received() const;

    std::unique_ptr<TVrelNFe> nfe_;
    TVrelMail mail_;
    TMemo mEmail_, mCarta_;
    TInvoiceEmailState state_;
    TCorrectionLetterState letterState_;
    std::unique_ptr<SmtpServer> server_;
    std::string serverPort_;
    std::filesystem::path xmlDir_, eventDir_, pdfDir_, partsDir_;
    std::string pdfFolder_;  // the localPdf setting ("" : no PDF)
    std::string audit_, letterLog_;
    TStringList body_{"Prezado cliente,", "segue a NF-e em anexo.", "Atenciosamente"};
    TMailSendLimits limits_{};
    TMailRetryPolicy retryPolicy_{};
    // retryPolicy_ as the passes get it: unless a test gives its own
    // monotonic clock, it follows the test's clock (TClockOverride), so
    // passes placed hours apart are hours apart for the retry windows.
    TMailRetryPolicy RetryPolicy() const;
    // Signers by the CNPJ or CPF their certificate carries, made when first needed.
    std::map<std::string, std::unique_ptr<TDFeSSL>> signers_;
    std::string login_, password_;  // the account's login ("" : none)
};

// The road with the window's own DANFE printer writing to the PDF folder
// (given to the component by each test, and taken back at the end).
class EmailRoadWithDanfe : public EmailRoad {
protected:
    void SetUp() override {
        EmailRoad::SetUp();
        if (HasFailure()) return;
        printer_.MostraPreview = false;
        printer_.SetPathPDF(pdfDir_.string());
        pdfFolder_ = pdfDir_.string();
    }
    void TearDown() override {
        if (nfe_) nfe_->SetDANFE(nullptr);
        EmailRoad::TearDown();
    }

    TVrelNFeDANFeRL printer_;
};

}  // namespace vrel::test
