// The creation commands over ODBC (unixODBC with the SQLite ODBC driver)
// against the fake authority: each case runs on two copies of the same
// seeded business database, one through the embedded SQLite connection and
// one through ODBC, and the bookings of both (invoice complement, history,
// inconsistencies, queues, the XML archive, the e-mail status) must be the
// same once the numbers and times the fake counts are masked.
#include <gtest/gtest.h>

#include <regex>

#include "CommandFixture.h"
#include "authority/FakeAuthority.h"

namespace vrel::test {
namespace {

namespace fs = std::filesystem;

class CreationOverOdbc : public CommandRoad {
protected:
    void SetUp() override {
        CommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        VREL_REQUIRE_PROGRAM("openssl");
        VREL_REQUIRE_ODBC_SQLITE();
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        if (!authority_->Ok()) GTEST_SKIP() << "skipped: the fake authority did not start: " << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        SeedForCreation();
        // The seeded database, closed so that its file holds every row.
        connection_.Close();
        seeded_ = dir_ / "seeded.db";
        fs::copy_file(db_, seeded_);
    }

    // A fresh copy of the seeded database, opened by the fixture's
    // connection embedded or through a data source of its own.
    fs::path UseCopy(const std::string& name, bool odbc) {
        const fs::path file = dir_ / (name + (odbc ? "-odbc.db" : "-sqlite.db"));
        fs::copy_file(seeded_, file);
        connection_.Close();
        connection_.Params.Clear();
        if (odbc) {
            const std::string dsn = "vrel_creation_" + name;
            OdbcTestConfig::Instance().AddDataSource(dsn, file);
            connection_.DriverKind = dkODBC;
            connection_.Params.Add("DSN=" + dsn);
        } else {
            connection_.DriverKind = dkSQLite;
            connection_.Params.Add("Database=" + file.string());
        }
        connection_.Open();
        return file;
    }

    // What the commands booked, with the receipt and protocol numbers and the
    // dates and times (which the fake counts and the clock gives) masked; the
    // kinds the values are stored as and the form of the dates stay.
    static std::string Bookings(const fs::path& db) {
        std::string rows;
        for (const char* sql : {
                 "select numord, chavedeacessonfe, situacaonfe, numeroprotocolo, typeof(numeroprotocolo), dhprotocolo, "
                 "recibonfe, typeof(recibonfe), lotenfe from complementonfsaida order by numord",
                 "select numord, historico, usuario from historiconfe order by rowid",
                 "select numord, codmensagem, descricao from inconsistencianfe order by rowid",
                 "select filial, numord, tipoNfe from filanfe order by rowid",
                 "select numord, tipoes, situacaonfe from filaretornonfe order by rowid",
                 "select NUMORD, TIPO_OPERACAO, TIPOXML, CHAVE_SEF, NOME_ARQUIVO, length(ARQ_XML) > 0 "
                 "from NOTA_ELETRONICA_XML order by rowid",
                 "select numord, femail from dadosnotanfe order by numord",
             })
            rows += std::string(sql).substr(0, 40) + ":\n" + PythonQuery(db, sql);
        return Masked(rows);
    }
    static std::string Masked(const std::string& text) {
        static const std::regex numbers("[0-9]{9,}");
        static const std::regex stamps("[0-9]{2}/[0-9]{2}/[0-9]{2,4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
        static const std::regex dates("[0-9]{4}-[0-9]{2}-[0-9]{2}");
        static const std::regex times("[0-9]{2}:[0-9]{2}:[0-9]{2}");
        std::string out = std::regex_replace(text, stamps, "<stamp>");
        out = std::regex_replace(out, dates, "<date>");
        out = std::regex_replace(out, times, "<time>");
        return std::regex_replace(out, numbers, "<n>");
    }

    std::unique_ptr<AutoridadeFalsa> authority_;
    fs::path seeded_;
};

TEST_F(CreationOverOdbc, CreationSendAndReceiptBookTheSameAsTheEmbeddedConnection) {
    struct Case {
        const char* name;
        const char* behaviour;  // the fake's (each road sends the same invoice: no duplicity)
        int attempts;           // receipt queries after an in-process answer
        const char* command;
        const char* situation;  // the invoice's situation afterwards (checked on both roads)
        bool receiptQuery;      // "recibonfe" with the kept receipt afterwards
    } cases[] = {
        {"criar", R"({"no_duplicity": true})", 2, "NFE.CriarNFe(1000,77)", nullptr, false},
        {"autorizada", R"({"no_duplicity": true, "ret105": 1})", 2, "NFE.CriarEnviarNFe(1000,77)", "'6'", false},
        {"em_processamento", R"({"no_duplicity": true, "ret105": 1000})", 1, "NFE.CriarEnviarNFe(1000,77)", "'A'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bookings[2], replies[2];
        for (const bool odbc : {false, true}) {
            const fs::path db = UseCopy(c.name, odbc);
            authority_->DefinirComportamento(c.behaviour);
            nfe_->Configuracoes().WebServices().SetTentativas(c.attempts);
            replies[odbc] = Run(c.command);
            if (c.receiptQuery) {
                std::string receipt = PythonQuery(db, "select recibonfe from complementonfsaida where numord = 1000");
                while (!receipt.empty() && receipt.back() == '\n') receipt.pop_back();
                ASSERT_GT(receipt.size(), 2u) << Bookings(db);
                // The batch is still in process at the authority: the method
                // raises its reason, which the processor's caller replies.
                try {
                    replies[odbc] += Run("NFE.ReciboNFe(" + receipt + ")");
                    ADD_FAILURE() << "the receipt query of a batch in process did not raise";
                } catch (const Exception& e) {
                    EXPECT_EQ(std::string(e.what()), "Lote em processamento");
                }
            }
            connection_.Close();
            bookings[odbc] = Bookings(db);
            const std::string situation =
                PythonQuery(db, "select situacaonfe from complementonfsaida where numord = 1000");
            if (c.situation) {
                EXPECT_EQ(situation, std::string(c.situation) + "\n") << bookings[odbc];
            }
        }
        EXPECT_EQ(bookings[1], bookings[0]);
        EXPECT_EQ(Masked(replies[1]), Masked(replies[0]));
        // Both roads booked something: the created XML is archived and its creation is in the history.
        EXPECT_NE(bookings[0].find("Sucesso ao salvar arquivo"), std::string::npos) << bookings[0];
    }
}

}  // namespace
}  // namespace vrel::test
