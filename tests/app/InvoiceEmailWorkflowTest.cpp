// The invoice e-mail workflow end to end: seeded database, sample invoices
// in month folders, aiosmtpd storing what it receives.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "app/EmailFileNames.h"
#include "app/EmailQueueQueries.h"
#include "app/ProcessMessages.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

// These tests run the invoice e-mail pass against a seeded database and a local SMTP server, then
// compare what arrived with the status, history, inconsistency, log and memo texts left behind.
// Each test starts the server, seeds rows, puts XML files in month folders and sets addresses
// before it runs a pass, because the pass works from that state. The fixture's folders, audit
// address, server and delivery state are shared by these steps, and received messages add up over
// the passes of one test. The helpers below match whole log texts line by line; this pattern
// leaves its bracket open so that a caller can append " OK\\]", " ERRO\\]" or "\\]".
const std::string kTime = R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)";

// Every line of `text` matched, in order, by the patterns (a time stamp
// pattern stands for "[dd/mm/yyyy hh:nn:ss").
::testing::AssertionResult LinesMatch(const std::string& text, const std::vector<std::string>& patterns) {
    const auto lines = Lines(text);
    // The counts are compared first, so patterns[i] below stays in range and a surplus or absent
    // line fails with the whole text shown.
    if (lines.size() != patterns.size()) {
        return ::testing::AssertionFailure() << lines.size() << " lines, " << patterns.size() << " expected:\n" << text;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // regex_match must cover the whole line, so extra text at either end fails. Literal parts
        // such as paths have to go through Esc first.
        if (!std::regex_match(lines[i], std::regex(patterns[i]))) {
            return ::testing::AssertionFailure() << "line " << i << ": " << lines[i] << "\n  pattern: " << patterns[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Puts a backslash before each regex metacharacter, so that paths and addresses match literally:
// "a.b" becomes "a\.b". In the replacement, $& stands for the matched character and the backslash
// before it is plain text.
std::string Esc(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

class InvoiceEmailWorkflowTest : public EmailRoad {};

TEST_F(InvoiceEmailWorkflowTest, SendsEachInvoiceToItsAddressesAndBooksIt) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000);
    const std::filesystem::path xml = PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example", "fiscal@cliente.example"});
    // The audit address is a third recipient beside the two of the party, which gives the three
    // messages expected below.
    audit_ = "auditoria@emitente.example";

    RunInvoicePass();

    EXPECT_EQ(Status(n.at("03")), "2");
    const auto received = Received();
    ASSERT_EQ(received.size(), 3u);
    // A set, because arrival order is not part of the check. Three messages and three distinct
    // addresses together prove one message per address.
    std::set<std::string> to;
    for (const auto& r : received) {
        to.insert(r.at("header.to"));
        EXPECT_EQ(r.at("envelope.rcpt"), r.at("header.to")) << "one RCPT, the To address";
        EXPECT_EQ(r.at("header.subject"), "NF-e 47649");
        // The received text is reported with its line ends written out as backslash sequences,
        // hence the doubled backslashes.
        EXPECT_EQ(r.at("part.1.text"), "Prezado cliente,\\r\\nsegue a NF-e em anexo.\\r\\nAtenciosamente\\r\\n");
        EXPECT_EQ(r.at("part.2.filename"), xml.filename().string());
        // Compares the attachment byte for byte with the file on disk, so any re-encoding or
        // line-end change on the way would show.
        EXPECT_EQ(ReadFile(std::filesystem::path(r.at("parts")) / "part-2.bin"), ReadFile(xml));
        EXPECT_EQ(r.count("part.3.type"), 0u) << "no PDF without a PDF folder";
    }
    EXPECT_EQ(to, (std::set<std::string>{"compras@cliente.example", "fiscal@cliente.example",
                                         "auditoria@emitente.example"}));
    const std::string xmlName = xml.string();
    // Eight rows in a fixed order: one for the selection, an address row and a file row for each
    // of three recipients, and one that closes the request. The audit address comes last.
    EXPECT_EQ(History(n.at("03")),
              (std::vector<std::string>{
                  "'Nota selecionada para envio via e-mail com êxito'",
                  "'E-mail: compras@cliente.example'",
                  "'Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName + "'",
                  "'E-mail: fiscal@cliente.example'",
                  "'Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName + "'",
                  "'E-mail: auditoria@emitente.example'",
                  "'Arquivo a ser enviado via e-mail selecionado com sucesso: " + xmlName + "'",
                  // Booked: its request is over, the next one goes to every address.
                  "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'",
              }));
    EXPECT_TRUE(Inconsistencies(n.at("03")).empty());
    std::vector<std::string> log;
    for (const char* a : {"compras@cliente.example", "fiscal@cliente.example", "auditoria@emitente.example"}) {
        log.push_back(kTime + " OK\\] E-mail enviado com sucesso para: " + Esc(a) + "\\. Arquivo: " + Esc(xmlName));
    }
    EXPECT_TRUE(LinesMatch(EmailLog(), log));
    const std::string numord = n.at("03");
    // The memo holds 1 + 3 * 5 = 16 lines: the selection, then five per address. Each history
    // write is echoed by its own line, which is why that line appears twice in the loop.
    std::vector<std::string> memo{kTime + " OK\\] Nota selecionada para envio via e-mail: " + numord +
                                  "\\. Número: 47649"};
    for (const char* a : {"compras@cliente.example", "fiscal@cliente.example", "auditoria@emitente.example"}) {
        memo.push_back(kTime + " OK\\] E-mail: " + Esc(a));
        memo.push_back(kTime + " OK\\] Histórico gravado: " + numord + "\\. Número: 47649");
        memo.push_back(kTime + " OK\\] Arquivo a ser enviado via e-mail selecionado com sucesso: " + Esc(xmlName));
        memo.push_back(kTime + " OK\\] Histórico gravado: " + numord + "\\. Número: 47649");
        memo.push_back(kTime + " OK\\] Numord: " + numord + "\\. Email enviado com sucesso");
    }
    EXPECT_TRUE(LinesMatch(MemoText(), memo));

    // Nothing is pending any more.
    mEmail_.Clear();
    RunInvoicePass();
    // Still 3 because the count runs from the server's start, so the second pass sent nothing. The
    // memo was emptied before that pass, so the single-line match below sees that pass alone.
    EXPECT_EQ(Received().size(), 3u);
    EXPECT_TRUE(LinesMatch(MemoText(), {kTime + "\\] Não existe NF-e para ser enviada"}));
}


TEST_F(InvoiceEmailWorkflowTest, EveryFailureGetsItsStatusAndTexts) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto a = Seed({"01", "04", "06", "07"}, 1000);
    // The same sample is seeded three more times so that its key can be spoiled in three different
    // ways, one per row.
    const auto b = Seed({"03"}, 2000);
    const auto c = Seed({"03"}, 2100);
    const auto d = Seed({"03"}, 2200);
    PlaceXml("01");
    PlaceXml("04");
    // 06 is not placed: its XML is missing.
    const SampleInvoice& s07 = Samples().at("07");
    // The file lies at the path the pass looks up but is cut to its first 900 bytes, so it is
    // found and then fails as XML instead of counting as missing.
    const std::filesystem::path damaged = xmlDir_ / s07.month / (s07.key + "-nfe.xml");
    std::filesystem::create_directories(damaged.parent_path());
    WriteFile(damaged, ReadFile(SamplesDir() / s07.file).substr(0, 900));
    // Every seeded invoice except 04 gets an address, so that its failure comes from the key or
    // the file and not from having nobody to write to.
    for (const auto& numord : {a.at("01"), a.at("06"), a.at("07"), b.at("03"), c.at("03"), d.at("03")}) {
        SetPartyEmails(numord, {"cliente" + numord + "@cliente.example"});
    }
    SetPartyEmails(a.at("04"), {});
    const std::string key = Samples().at("03").key;
    // Three spoiled keys: the first loses its last digit (43 characters), the second keeps its
    // length but has an X at index 20 (20 + 1 + the rest from 21), and the third is NULL.
    Sql("UPDATE complementonfsaida SET chavedeacessonfe = '" + key.substr(0, 43) + "' WHERE numord = " + b.at("03") +
        ";UPDATE complementonfsaida SET chavedeacessonfe = '" + key.substr(0, 20) + "X" + key.substr(21) +
        "' WHERE numord = " + c.at("03") + ";UPDATE complementonfsaida SET chavedeacessonfe = NULL WHERE numord = " +
        d.at("03") + ";");

    RunInvoicePass();

    const std::string badKey =
        "Erro ao enviar NFe via e-mail. Mensagem: Chave de acesso não encontrada ou incorreta na base de dados.";
    const std::string missing = "Erro ao enviar NFe via e-mail. Mensagem: Arquivo para envio não encontrado [" +
                                (xmlDir_ / Samples().at("06").month / (Samples().at("06").key + "-nfe.xml")).string() +
                                "]";
    // An empty code marks the case without an address, which leaves a history row but no
    // inconsistency row.
    struct Case {
        std::string numord, status, code, text;
    };
    // The files of 01 and 04 are in place, so their results come from the key and from the lack of
    // an address, not from a missing XML.
    const std::vector<Case> cases{
        {a.at("01"), "5", "E05", badKey},  // month digits 73
        {b.at("03"), "5", "E05", badKey},  // 43 characters
        {c.at("03"), "5", "E05", badKey},  // a non-digit
        {d.at("03"), "5", "E05", badKey},  // no key
        {a.at("06"), "4", "E04", missing},
        {a.at("04"), "3", "", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.numord);
        EXPECT_EQ(Status(t.numord), t.status);
        const auto history = History(t.numord);
        const auto inconsistencies = Inconsistencies(t.numord);
        if (t.code.empty()) {
            EXPECT_TRUE(inconsistencies.empty());
            EXPECT_EQ(history.back(), "'Não encontrou e-mail para envio'");
            continue;
        }
        EXPECT_EQ(inconsistencies, std::vector<std::string>{"'" + t.code + "'|'" + t.text + "'"});
        // The failure's row, then the row ending the request its booking ends.
        ASSERT_GE(history.size(), 2u);
        // The size was asserted just above because it is unsigned: with fewer than two rows,
        // size() - 2 would wrap round and index far outside the vector.
        EXPECT_EQ(history[history.size() - 2], "'" + t.text + "'");
        EXPECT_EQ(history.back(), "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'");
        // The closing line break in the search text makes sure that the log line ends with the
        // message and carries nothing after it.
        EXPECT_NE(EmailLog().find(" ERRO] " + t.text + "\r\n"), std::string::npos);
    }
    // The damaged XML is refused as a whole, booked like a missing file.
    const auto damagedRows = Inconsistencies(a.at("07"));
    ASSERT_EQ(damagedRows.size(), 1u);
    // Compared by its beginning, since the reason that follows "]: " is not fixed by this test.
    EXPECT_TRUE(StartsStr("'E04'|'Erro ao enviar NFe via e-mail. Mensagem: Arquivo XML inválido [" + damaged.string() +
                              "]: ",
                          damagedRows[0]))
        << damagedRows[0];
    EXPECT_EQ(Status(a.at("07")), "4");
    EXPECT_TRUE(Received().empty());
    const std::string memo = MemoText();
    EXPECT_TRUE(std::regex_search(memo, std::regex(kTime + "\\] Não encontrou e-mail para envio: " + a.at("04") +
                                                   "\\. Número: 1687")));
    EXPECT_TRUE(std::regex_search(memo, std::regex(kTime + " ERRO\\] Numord: " + b.at("03") + "\\. " + Esc(badKey))));

    // None of them is tried again.
    const std::string count = Rows("SELECT COUNT(*) FROM historiconfe");
    // A retry would add history rows, so an unchanged row count shows that the second pass left
    // all of these invoices alone.
    RunInvoicePass();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM historiconfe"), count);
}

TEST_F(InvoiceEmailWorkflowTest, CarrierOnlyInvoiceAndInboundInvoice) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    // No party address is set for this invoice, so the carrier's address, built from its numord,
    // is the one that receives the message.
    const auto carrier = Seed({"03"}, 1000, {"--status", "8", "--carrier"});
    const auto inbound = Seed({"06"}, 1100);
    PlaceXml("03");
    PlaceXml("06");
    audit_ = "auditoria@emitente.example";
    // 06 turned into an authorised return invoice of a supplier.
    const std::string n = inbound.at("06");
    // The order of the statements matters: each INSERT copies from the outbound row that the
    // DELETE after it removes. Swapped, the SELECT would find nothing and the inbound row would be
    // missing.
    Sql("UPDATE dadosnotanfe SET tpnf = 0 WHERE numord = " + n +
        ";INSERT INTO complementonfentra (numord, chavedeacessonfe, situacaonfe, numeroprotocolo) SELECT numord, "
        "chavedeacessonfe, situacaonfe, numeroprotocolo FROM complementonfsaida WHERE numord = " + n +
        ";DELETE FROM complementonfsaida WHERE numord = " + n +
        ";INSERT INTO nfentracad (numord, filial, numnota, modelonf, codfor, tpo) SELECT numord, filial, numnota, "
        "modelonf, codclie, '6.01' FROM nfsaidacad WHERE numord = " + n + ";DELETE FROM nfsaidacad WHERE numord = " +
        n + ";");
    SetPartyEmails(n, {"nfe@fornecedor.example"});
    // Called after the rows have moved to the inbound tables. It leaves status 7, from which the
    // pass below must still send the invoice and bring it to 2.
    UpdateEmailStatus(connection_, 0, log_, n, "1", "1");
    EXPECT_EQ(Status(n), "7");

    RunInvoicePass();

    EXPECT_EQ(Status(carrier.at("03")), "2");
    EXPECT_EQ(Status(n), "2");
    std::multiset<std::string> to;
    for (const auto& r : Received()) to.insert(r.at("envelope.rcpt"));
    // A multiset keeps duplicates, so a second message to the same address would fail here. The
    // audit address is expected once although two invoices go out.
    EXPECT_EQ(to, (std::multiset<std::string>{"transportadora" + carrier.at("03") + "@example.invalid",
                                              "nfe@fornecedor.example", "auditoria@emitente.example"}));
}

TEST_F(InvoiceEmailWorkflowTest, StuckInvoiceAlertOnceADay) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    Seed({"03", "04"}, 1000);
    // Protocol number 0 on both rows makes them count as stuck, which gives the "Quantidade = 2"
    // in the alert text.
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0;");
    TDateTime now = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    // The clock reads now by reference, so assigning to now later moves the time. It is declared
    // after now and therefore destroyed before it.
    const TClockOverride clock([&now] { return now; });
    auto in = InvoiceInputs();
    in.responsible = "gerente@emitente.example";

    RunInvoiceEmailWorkflow(in);
    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].at("envelope.rcpt"), "gerente@emitente.example");
    EXPECT_EQ(received[0].at("header.subject"), "Notas Paradas no Gerenciador de Exceções");
    EXPECT_EQ(received[0].at("part.1.text"),
              "Existem notas fiscais eletrônicas paradas no gerenciador de exceções: \\r\\n\\r\\nNota(s) de Saída : "
              "\\r\\n      Filial = 01 Quantidade = 2\\r\\n");
    EXPECT_NE(MemoText().find("] Enviado e-mail para responsável"), std::string::npos);

    // The limit follows the calendar day, not 24 hours: 23:59 on the same day sends nothing more,
    // while 00:01, two minutes later but on a new date, brings the second alert.
    now = EncodeDateTime(2024, 5, 6, 23, 59, 0, 0);
    RunInvoiceEmailWorkflow(in);
    EXPECT_EQ(Received().size(), 1u);
    now = EncodeDateTime(2024, 5, 7, 0, 1, 0, 0);
    RunInvoiceEmailWorkflow(in);
    EXPECT_EQ(Received().size(), 2u);
}

TEST_F(InvoiceEmailWorkflowTest, AFailedAlertDoesNotStopThePass) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    // The server refuses the responsible person's address with a 550 reply, while other recipients
    // are accepted.
    StartServer({"--fail-rcpt", "gerente@emitente.example|550|no such user|-1"});
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    // Just invoice 04 is made stuck, so there is an alert to fail while 03 remains ready to send.
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0 WHERE numord = " + n.at("04") + ";");
    auto in = InvoiceInputs();
    in.responsible = "gerente@emitente.example";

    RunInvoiceEmailWorkflow(in);

    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_TRUE(std::regex_search(MemoText(), std::regex(kTime + " ERRO\\] Falha ao enviar e-mail para responsável")));
    EXPECT_TRUE(std::regex_search(EmailLog(), std::regex(kTime + " ERRO\\] Falha ao enviar e-mail para responsável")));
    // The English text of the SMTP error must not reach the log; the line is expected in
    // Portuguese.
    EXPECT_EQ(EmailLog().find("Unable to"), std::string::npos) << EmailLog();
    // One try a day: the next pass does not try again.
    RunInvoiceEmailWorkflow(in);
    // Counts attempts at the server rather than stored messages, because a refused recipient
    // leaves no message to count.
    EXPECT_EQ(server_->CountCommands("gerente@emitente.example"), 1);
}

TEST_F(InvoiceEmailWorkflowTest, ADeliveredInvoiceWhoseStatusCannotBeWrittenStopsSending) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example"});
    // The trigger aborts an update that would set femail to 2 and lets other values through, so
    // the message can be sent while its booking fails.
    Sql("CREATE TRIGGER bloqueia_enviado BEFORE UPDATE OF femail ON dadosnotanfe WHEN NEW.femail = 2 "
        "BEGIN SELECT RAISE(ABORT, 'gravação bloqueada'); END;");
    int pumps = 0;
    const TMessagePumpOverride probe([&] { ++pumps; });

    RunInvoicePass();
    RunInvoicePass();
    // The first invoice went out and could not be booked: nothing else is
    // sent, in this pass or the next, while its booking fails.
    ASSERT_EQ(Received().size(), 1u);
    // Either invoice may be taken first, so the one that went out is identified by the recipient
    // of the single message.
    const bool first03 = Received()[0].at("envelope.rcpt") == "compras@cliente.example";
    const std::string sent = first03 ? n.at("03") : n.at("04");
    const std::string held = first03 ? n.at("04") : n.at("03");
    EXPECT_EQ(Status(sent), "1");
    EXPECT_EQ(Status(held), "1");
    // The delivery is remembered in state_, which outlives a pass. It keeps the second pass from
    // sending the same invoice again although its row still says 1.
    ASSERT_EQ(state_.deliveredNotBooked.size(), 1u);
    EXPECT_EQ(state_.deliveredNotBooked.count(sent), 1u);
    EXPECT_TRUE(std::regex_search(MemoText(), std::regex(kTime + " ERRO\\] Numord: " + sent +
                                                         "\\. Número: \\d+\\. Status de e-mail enviado ainda não "
                                                         "gravado")));
    EXPECT_NE(EmailLog().find("Status de e-mail enviado ainda não gravado"), std::string::npos);
    EXPECT_GT(pumps, 0);

    // With the trigger gone, the next pass books the delivered invoice from that memory and then
    // sends the held one: 1 + 1 = 2 messages in total.
    Sql("DROP TRIGGER bloqueia_enviado;");
    RunInvoicePass();
    EXPECT_EQ(Status(sent), "2");
    EXPECT_EQ(Status(held), "2");
    EXPECT_TRUE(state_.deliveredNotBooked.empty());
    EXPECT_EQ(Received().size(), 2u) << "the booked invoice is not sent again";
}

TEST_F(InvoiceEmailWorkflowTest, FoldersHoldingCommasParenthesesAndQuotes) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000, {"--cancelled"});
    // Commas, parentheses and quotes could be taken for separators if paths were joined into one
    // text and split again. The folders are set before any file is written to them.
    xmlDir_ = dir_ / "notas, 2018) \"fiscais\"";
    eventDir_ = dir_ / "eventos (canc), \"x\"";
    nfe_->Configuracoes().Arquivos().PathEvento = eventDir_.string();
    const std::filesystem::path xml = PlaceXml("03");
    const std::string key = Samples().at("03").key;
    // The cancellation event lies under the current month's folder, unlike the correction letter
    // in the branch test, which lies under the sample's own month.
    const std::filesystem::path event = eventDir_ / MonthFolderOf(Now()) / ("110111" + key + "01-procEventoNFe.xml");
    std::filesystem::create_directories(event.parent_path());
    WriteFile(event, "<procEventoNFe>cancelamento</procEventoNFe>");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});

    RunInvoicePass();

    EXPECT_EQ(Status(n.at("03")), "2");
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    const std::filesystem::path parts(received[0].at("parts"));
    // Part 2 is the invoice XML and part 3 the event; both are compared with their source files,
    // so a path cut at a comma or quote would show.
    EXPECT_EQ(ReadFile(parts / "part-2.bin"), ReadFile(xml));
    EXPECT_EQ(ReadFile(parts / "part-3.bin"), ReadFile(event));
    EXPECT_TRUE(std::regex_search(EmailLog(), std::regex(" OK\\] E-mail enviado com sucesso para: compras@cliente\\.example\\. "
                                                         "Arquivo: " + Esc(xml.string()) + "  Arquivo Cancelamento: " +
                                                         Esc(event.string()))));
}

TEST_F(InvoiceEmailWorkflowTest, NoPumpRunsBetweenASendAndItsBooking) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    SetPartyEmails(n.at("03"), {"a@cliente.example", "b@cliente.example", "c@cliente.example"});
    SetPartyEmails(n.at("04"), {"d@cliente.example", "e@cliente.example"});
    // At every pump the window could end the process: by then every invoice
    // with a stored message must be booked.
    int pumps = 0;
    std::vector<std::string> unbooked;
    // Runs at each pump and counts stored messages per invoice by subject. If a pump came after
    // two of the three messages of 03, its status would not yet be 2 and "03 at pump N" would be
    // recorded. Pumping is thus accepted before an invoice's first message or after its booking,
    // not in between.
    const TMessagePumpOverride probe([&] {
        ++pumps;
        std::map<std::string, int> stored;
        for (const auto& m : server_->Messages()) {
            const std::string bytes = m.Bytes();
            for (const char* nnf : {"47649", "1687"}) {
                // The line break after the number makes the subject match in full, so a longer
                // number that starts the same way is not counted.
                if (bytes.find("Subject: NF-e " + std::string(nnf) + "\r\n") != std::string::npos) ++stored[nnf];
            }
        }
        if (stored["47649"] > 0 && Status(n.at("03")) != "2") unbooked.push_back("03 at pump " + std::to_string(pumps));
        if (stored["1687"] > 0 && Status(n.at("04")) != "2") unbooked.push_back("04 at pump " + std::to_string(pumps));
    });

    RunInvoicePass();

    // Guards against an empty proof: if no pump ran, the probe would have recorded nothing and the
    // next check would pass regardless.
    EXPECT_GT(pumps, 2);
    // The streamed text is evaluated when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(unbooked.empty()) << unbooked.front();
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(server_->Messages().size(), 5u);
}

TEST_F(InvoiceEmailWorkflowTest, AMessageAcceptedBeforeAFailedQuitIsSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    // The server drops the connection at QUIT, when the message has already been accepted. The
    // error must count as a notice and not as a failed send, or the customer would get the invoice
    // twice.
    StartServer({"--drop-on-quit"});
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});

    RunInvoicePass();

    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_TRUE(std::regex_search(EmailLog(), std::regex(kTime + " OK\\] Numord: " + n.at("03") +
                                                         "\\. E-mail entregue; aviso SMTP: .+")))
        << EmailLog();
    // Told in Portuguese, like the rest of the line.
    EXPECT_EQ(EmailLog().find("Unable to"), std::string::npos) << EmailLog();
}

TEST_F(InvoiceEmailWorkflowTest, BranchSettingFiltersInvoicesAndLetters) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000, {"--correction"});
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    const std::filesystem::path event =
        eventDir_ / Samples().at("03").month / ("110110" + Samples().at("03").key + "01-procEventoNFe.xml");
    std::filesystem::create_directories(event.parent_path());
    WriteFile(event, ReadFile(SamplesDir() / kLetterSample));

    // The branch that does not match goes first: it must send nothing and leave both rows pending,
    // so that "01" still finds them.
    for (const std::string branch : {"02", "01"}) {
        // Cleared for each setting so that a branch list kept from the previous round cannot be
        // used for the new one.
        ClearBranchListCache();
        auto invoices = InvoiceInputs();
        invoices.branchSetting = branch;
        RunInvoiceEmailWorkflow(invoices);
        auto letters = LetterInputs();
        letters.branchSetting = branch;
        RunCorrectionLetterWorkflow(letters);
        // For "01" one invoice message and one letter are expected, 1 + 1 = 2. The running total
        // can be compared directly because "02" adds nothing before it.
        const std::size_t expected = branch == "01" ? 2 : 0;
        EXPECT_EQ(Received().size(), expected) << branch;
    }
    // Cleared once more so that the list of the last round does not carry over into other tests.
    ClearBranchListCache();
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Trim(Rows("SELECT EMAIL FROM CARTACORRECAO WHERE OID = " + n.at("03"))), "1");
    EXPECT_TRUE(StartsStr("SELECT NF.NUMNOTA", CorrectionLetterQuery(1, "")));
    // The first argument selects the sort order of the letter query: 1 sorts by the seventh
    // column, 0 by C.DATAPROTOCOLO.
    EXPECT_NE(CorrectionLetterQuery(1, "").find("ORDER BY 7"), std::string::npos);
    EXPECT_NE(CorrectionLetterQuery(0, "").find("ORDER BY C.DATAPROTOCOLO"), std::string::npos);
}

}  // namespace
}  // namespace vrel::test
