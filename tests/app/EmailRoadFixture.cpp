/*
 * Runs the invoice and correction letter workflows against a test database, its folders and a
 * local SMTP server, then reads back what they left. SetUp lays out the folders and the
 * connection; Seed, SetPartyEmails and PlaceXml make an invoice ready to send. StartServer has to
 * come before a pass that should deliver, because the inputs take the port it stored.
 * InvoiceInputs and LetterInputs turn the fixture's members into workflow arguments, both over the
 * same connection, mail object and retry record. Status, History, Inconsistencies, EmailLog and
 * Received then show the outcome.
 */
#include "EmailRoadFixture.h"

#include "TestCertificates.h"

#include "app/ProcessMessages.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Text.h"
#include "tools/SignedInvoice.h"

namespace vrel::test {

// The script is taken from the source tree and run through a shell, hence the quoting of every
// argument that may hold blanks. Only exit code 0 counts as a written PDF.
bool MakeTestPdf(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path script = std::filesystem::path(VREL_SOURCE_DIR) / "tests" / "app" / "make_test_pdf.py";
    return RunCommand(std::string(kSystemPython) + " " + ShellQuote(script.string()) + " " + ShellQuote(file.string()) +
                      " " + ShellQuote(text))
               .exitCode == 0;
}

namespace {
// The account of the local server (no login when `login` is empty).
TSmtpAccount TestAccount(const std::string& port, const TMailSendLimits& limits, const std::string& login = {},
                         const std::string& password = {}) {
    return TSmtpAccount{.server = "127.0.0.1", .port = port, .sender = "nfe@emitente.example", .login = login,
                        .password = password, .limits = limits};
}
}  // namespace

void TTestDANFE::ImprimirDANFEPDF(TNFe* ANFe) {
    // The call is recorded before anything can throw, so a print that fails on purpose is still
    // counted, with the protocol and cancelled flag it was given.
    ++prints;
    protocols.push_back(Protocolo);
    canceladas.push_back(Cancelada);
    // Runs before the failure and before the PDF exists, which lets a test change things in the
    // middle of a sending, such as renaming another database file into place.
    if (onPrint) onPrint();
    if (raise) throw Exception("impressora de teste falhou");
    TNotasFiscais& notas = VrelNFe()->NotasFiscais();
    // Without ANFe, one PDF is written for each loaded invoice. With ANFe, the first turn writes
    // that invoice and the break ends the loop; at least one invoice must be loaded for that turn
    // to happen.
    for (int i = 0; i < notas.Count(); ++i) {
        const TNFe& nfe = ANFe != nullptr ? *ANFe : notas.Items(i)->NFe();
        const std::string file = PathPDF() + RightStr(nfe.infNFe.ID, 44) + "-nfe.pdf";
        if (!MakeTestPdf(file, "DANFE impresso")) throw Exception("make_test_pdf.py falhou");
        if (ANFe != nullptr) break;
    }
}

// Splits at line feeds and drops a carriage return before them. A final line end adds no empty
// line, but blank lines inside are kept: "a\r\n\nb" gives "a", "" and "b". Empty text gives no
// lines, so a query without rows yields an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void EmailRoad::SetUp() {
    AppDatabase::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure is
    // checked here before its connection and folder are used.
    if (HasFailure()) return;
    // The road keeps to SQL Server's rule without multiple active result
    // sets: no statement while another one still has rows to read.
    connection_.SingleActiveStatement = true;
    xmlDir_ = dir_ / "nfe";
    eventDir_ = dir_ / "eventos";
    pdfDir_ = dir_ / "pdf";
    partsDir_ = dir_ / "parts";
    for (const auto& d : {xmlDir_, eventDir_, pdfDir_, partsDir_}) std::filesystem::create_directories(d);
    letterLog_ = (dir_ / "ZorvNFeEmailCartaCorrecao.txt").string();
    nfe_ = TVrelDFe::Criar<TVrelNFe>();
    auto& arquivos = nfe_->Configuracoes().Arquivos();
    arquivos.SetSepararPorMes(true);
    arquivos.SetAdicionarLiteral(false);
    arquivos.PathEvento = eventDir_.string();
    limits_ = {3000, 1};
}

void EmailRoad::TearDown() {
    server_.reset();
    AppDatabase::TearDown();
}

// Returns the order number of each sample. The samples are copied to a folder named after
// firstNumord; copy_file throws if the target exists, so seeding the same sample twice in one test
// needs another firstNumord.
std::map<std::string, std::string> EmailRoad::Seed(const std::vector<std::string>& samples, int firstNumord,
                                                    const std::vector<std::string>& options) {
    const std::filesystem::path in = dir_ / ("in-" + std::to_string(firstNumord));
    std::filesystem::create_directories(in);
    std::map<std::string, std::string> byFile;
    for (const auto& s : samples) {
        std::filesystem::copy_file(SamplesDir() / Samples().at(s).file, in / Samples().at(s).file);
        byFile[Samples().at(s).file] = s;
    }
    std::string command = std::string(kSystemPython) + " " +
                          ShellQuote((std::filesystem::path(VREL_SOURCE_DIR) / "tools" / "seed-invoices.py").string()) +
                          " " + ShellQuote(db_.string()) + " " + ShellQuote(in.string()) + " --first-numord " +
                          std::to_string(firstNumord);
    // Options are added unquoted, so the shell splits one string such as "--name 5" into two
    // arguments.
    for (const auto& o : options) command += " " + o;
    const CommandResult r = RunCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> numords;
    for (const auto& line : Lines(r.output)) {
        // A line "1000 nota.xml" is cut at its first blank into order number and file name. Lines
        // without a blank, or naming a file that was not copied, are passed over; the count below
        // catches a sample that got no number.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const auto it = byFile.find(line.substr(blank + 1));
        if (it != byFile.end()) numords[it->second] = line.substr(0, blank);
    }
    EXPECT_EQ(numords.size(), samples.size()) << r.output;
    return numords;
}

std::filesystem::path EmailRoad::PlaceXml(const std::string& sample) {
    const SampleInvoice& s = Samples().at(sample);
    const std::filesystem::path target = xmlDir_ / s.month / (s.key + "-nfe.xml");
    std::filesystem::create_directories(target.parent_path());
    WriteFile(target, SignedSample(sample));
    return target;
}

std::string EmailRoad::SignedSample(const std::string& sample) {
    return Signed(ReadFile(SamplesDir() / Samples().at(sample).file));
}

std::string EmailRoad::Signed(const std::string& text, const std::string& signerDocument) {
    // The issuer's own certificate by default: one carrying its CNPJ (or CPF).
    std::string document = signerDocument;
    if (document.empty()) {
        const std::size_t emit = text.find("<emit>");
        // The search starts at the issuer's block, so a document number earlier in the XML is
        // ignored. A tag not found gives npos, the largest value, so the minimum picks whichever
        // tag is present, or the nearer of the two.
        const std::size_t cnpj = text.find("<CNPJ>", emit), cpf = text.find("<CPF>", emit);
        const std::size_t at = std::min(cnpj, cpf);
        if (emit == std::string::npos || at == std::string::npos) throw Exception("the invoice names no issuer");
        const std::size_t start = text.find('>', at) + 1;
        document = text.substr(start, text.find('<', start) - start);
    }
    // One signer is kept per document number, so openssl makes each certificate once per fixture.
    // The reference points into the map: a throw below leaves a null entry, and the next call
    // tries again.
    std::unique_ptr<TDFeSSL>& signer = signers_[document];
    if (!signer) {
        const Certificados* certificates = Certificados::Get();
        if (certificates == nullptr) throw Exception("key material could not be made with openssl");
        const std::string pfx =
            certificates->MakePfx("/C=BR/CN=EMPRESA DE TESTE:" + document, dir_.path(), "assinante-" + document);
        if (pfx.empty()) throw Exception("openssl could not make a certificate for " + document);
        signer = sample::InvoiceSigner(pfx, kSenha);
    }
    return sample::SignProcessedInvoice(*signer, text);
}

// Replaces the party's addresses; an empty list leaves it with none. The party number is derived
// from the order number: 1000 gives 101000.
void EmailRoad::SetPartyEmails(const std::string& numord, const std::vector<std::string>& addresses) {
    const std::string party = std::to_string(100000 + std::stoi(numord));
    std::string sql = "DELETE FROM comunicacao WHERE ritem = " + party + ";";
    for (const auto& a : addresses) {
        // MAX without GROUP BY returns one row even from an empty table, where COALESCE makes the
        // first oid 1. Each insert sees the one before it, so the numbers keep rising.
        sql += "INSERT INTO comunicacao (oid, ritem, rtipo, valor) SELECT COALESCE(MAX(oid), 0) + 1, " + party +
               ", 32979, '" + a + "' FROM comunicacao;";
    }
    Sql(sql);
}

void EmailRoad::StartServer(const std::vector<std::string>& args) {
    server_ = std::make_unique<SmtpServer>(SmtpServer::Plain, args);
    // A failed assertion leaves only this function, with serverPort_ unchanged; the calling test
    // goes on unless it checks.
    ASSERT_TRUE(server_->Ready()) << server_->Log();
    serverPort_ = server_->Port();
}

// Members such as audit_, pdfFolder_ and login_ are read at this call, so a test sets them first.
// The result points to body_ and must not outlive the fixture.
TInvoiceEmailInputs EmailRoad::InvoiceInputs() {
    return TInvoiceEmailInputs{.nfe = *nfe_,
                               .mail = mail_,
                               .connection = connection_,
                               .databaseType = 0,
                               .emailLog = log_,
                               .branchSetting = "",
                               .user = "1",
                               .xmlFolder = xmlDir_.string(),
                               .pdfFolder = pdfFolder_,
                               .account = TestAccount(serverPort_, limits_, login_, password_),
                               .responsible = "",
                               .auditAddress = audit_,
                               .subject = "NF-e",
                               .bodyLines = &body_,
                               .carrierFlag = false,
                               .carrierSimpleFlag = false,
                               .saveXml = false,
                               .mEmail = mEmail_,
                               .state = state_,
                               .commandMemos = nullptr,
                               .retryPolicy = RetryPolicy(),
                               .journalFile = ""};
}

void EmailRoad::RunInvoicePass() { RunInvoiceEmailWorkflow(InvoiceInputs()); }

TMailRetryPolicy EmailRoad::RetryPolicy() const {
    TMailRetryPolicy policy = retryPolicy_;
    // Now() counts days, so the product is in seconds: moving the clock by 20.0 / 86400.0 moves
    // this one by 20. A clock the test set itself is kept, and the fixture's policy stays
    // unchanged because a copy is filled in.
    if (!policy.steadyClock) policy.steadyClock = [] { return Now() * 86400.0; };
    return policy;
}

// The retry record is the one inside the invoice pass's state, so what one pass notes there the
// other sees. The account carries no login, even when the test set one for invoices.
TCorrectionLetterInputs EmailRoad::LetterInputs() {
    return TCorrectionLetterInputs{.nfe = *nfe_,
                                   .mail = mail_,
                                   .connection = connection_,
                                   .databaseType = 0,
                                   .letterLog = letterLog_,
                                   .branchSetting = "",
                                   .user = "1",
                                   .account = TestAccount(serverPort_, limits_),
                                   .auditAddress = audit_,
                                   .mCartaCorrecao = mCarta_,
                                   .state = &letterState_,
                                   .retry = &state_.retry,
                                   .retryPolicy = RetryPolicy()};
}

void EmailRoad::RunLetterPass() { RunCorrectionLetterWorkflow(LetterInputs()); }

std::string EmailRoad::Status(const std::string& numord) const {
    return Trim(Rows("SELECT femail FROM dadosnotanfe WHERE numord = " + numord));
}

std::vector<std::string> EmailRoad::History(const std::string& numord) const {
    return Lines(Rows("SELECT historico FROM historiconfe WHERE numord = '" + numord + "' ORDER BY rowid"));
}

std::vector<std::string> EmailRoad::Inconsistencies(const std::string& numord) const {
    return Lines(Rows("SELECT codmensagem, descricao FROM inconsistencianfe WHERE numord = '" + numord +
                      "' ORDER BY rowid"));
}

// A log not yet written reads as empty text, so tests can search it without checking for the file.
std::string EmailRoad::EmailLog() const { return std::filesystem::exists(log_) ? ReadFile(log_) : ""; }

// Unpacks each message into a folder numbered by its position, from 1, and adds that path as
// "parts" so tests can compare the attachments' bytes. Each call goes through all messages again
// and reuses the same folders. Without a server the list is empty.
std::vector<std::map<std::string, std::string>> EmailRoad::Received() const {
    std::vector<std::map<std::string, std::string>> reports;
    if (!server_) return reports;
    int n = 0;
    for (const auto& m : server_->Messages()) {
        const std::filesystem::path parts = partsDir_ / std::to_string(++n);
        std::filesystem::create_directories(parts);
        auto report = CheckMessage(m.eml, m.json, parts);
        report["parts"] = parts.string();
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace vrel::test
