// The order's record of transmitted keys on the SQLite business database:
// what each sequence of attempts and answers leaves known of a key, and the
// record missing from an older database (nothing written, told once).
#include <gtest/gtest.h>

#include <functional>

#include "AppDatabaseFixture.h"
#include "app/TransmittedKeys.h"

namespace vrel {
namespace {

class TransmittedKeysTest : public test::AppDatabase {
protected:
    // Each call builds a new object on the same connection, log and watch, so whatever must
    // outlast one object has to come from the database or the watch.
    TTransmittedKeys Keys() { return TTransmittedKeys(connection_, 0, log_, "10", "S", "1", watch_); }
    // One line per row, with columns split by bars, texts in quotes and NULL as None; an empty
    // string when the key has no row.
    std::string Record(const std::string& key) const {
        return Rows("select numord, tipoes, autorizadora, tpemis, lote, situacao, protocolo, protocolocancelamento "
                    "from CHAVETRANSMITIDANFE where chave = '" + key + "'");
    }
    // Shared by the objects of one test, so that a missing table is told once and not once per
    // object.
    TKeyTableWatch watch_;
};

// The digit at index 34, counted from zero, is the emission form: 1 here, and 7 in the key below,
// which makes its authority SVC-RS. The last digit is the check digit, so it differs too.
constexpr const char* kHome = "35261290954334000197550010000699161894313177";
constexpr const char* kSvcRs = "35261290954334000197550010000699167894313170";

TEST_F(TransmittedKeysTest, WhatEachSequenceLeavesKnownOfAKey) {
    struct Case {
        const char* name;
        std::function<void(TTransmittedKeys&)> steps;
        std::string record;
    };
    const std::string k = kHome;
    const Case cases[] = {
        {"sent, its answer lost", [&](TTransmittedKeys& t) { EXPECT_FALSE(t.Departing(k, "77")); },
         "10|'S'|'SP'|1|'77'|'E'|None|None\n"},
        {"refused, the only attempt",
         [&](TTransmittedKeys& t) {
             t.Departing(k, "77");
             t.Refused(k, 656, "Rejeicao: Consumo Indevido", false);
         },
         "10|'S'|'SP'|1|'77'|'R'|None|None\n"},
        {"a re-send refused after an attempt whose outcome is unknown",
         [&](TTransmittedKeys& t) {
             t.Departing(k, "77");
             // True because batch 77 was never answered. Passing it to Refused keeps the state at
             // 'E': the refusal speaks for batch 78 only, and the first send may still have been
             // authorised.
             const bool pending = t.Departing(k, "78");
             EXPECT_TRUE(pending);
             t.Refused(k, 656, "Rejeicao: Consumo Indevido", pending);
         },
         "10|'S'|'SP'|1|'78'|'E'|None|None\n"},
        {"refused, then sent again",
         [&](TTransmittedKeys& t) {
             t.Departing(k, "77");
             t.Refused(k, 225, "Rejeicao: Falha no Schema XML", false);
             // The refusal settled the first attempt, so nothing is pending when the key leaves
             // again.
             EXPECT_FALSE(t.Departing(k, "78"));
         },
         "10|'S'|'SP'|1|'78'|'E'|None|None\n"},
        {"authorised, then a re-send refused",
         [&](TTransmittedKeys& t) {
             t.Departing(k, "77");
             t.Settle(k, TKeyState::Authorised, 100, "Autorizado o uso da NF-e", "135260000000001", 0);
             // Departing runs first, being an argument of Refused. It moves the batch to 78, but
             // neither the new send nor its refusal takes away the authorised state or the
             // protocol.
             t.Refused(k, 656, "Rejeicao: Consumo Indevido", t.Departing(k, "78"));
         },
         "10|'S'|'SP'|1|'78'|'A'|'135260000000001'|None\n"},
        {"cancelled, then answered as authorised",
         [&](TTransmittedKeys& t) {
             t.Settle(k, TKeyState::Authorised, 100, "Autorizado o uso da NF-e", "135260000000001", 0);
             t.Cancelled(k, "135260000000002", 0);
             // A late authorised answer must not undo the cancellation: the state stays 'C' with
             // both protocols. The batch is None because this key never went through Departing.
             t.Settle(k, TKeyState::Authorised, 100, "Autorizado o uso da NF-e", "135260000000001", 0);
         },
         "10|'S'|'SP'|1|None|'C'|'135260000000001'|'135260000000002'\n"},
        {"known only from a query", [&](TTransmittedKeys& t) { t.Settle(kSvcRs, TKeyState::NotHeld, 217, "", "", 0); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case and not after, so the row of the last case is still there for
        // the check below the loop. That case must therefore stay last.
        Sql("DELETE FROM CHAVETRANSMITIDANFE;");
        TTransmittedKeys keys = Keys();
        c.steps(keys);
        // An empty record marks the case about the other key, which is checked after the loop.
        if (!c.record.empty()) {
            EXPECT_EQ(Record(kHome), c.record);
        }
    }
    // A key first heard of in a query is recorded where its form says it was issued.
    EXPECT_EQ(Record(kSvcRs), "10|'S'|'SVC-RS'|7|None|'N'|None|None\n");
    EXPECT_EQ(AuthorityOfKey(kSvcRs), "SVC-RS");
    EXPECT_EQ(Log(), "");
}

TEST_F(TransmittedKeysTest, WithoutTheTableNothingIsWrittenAndItsAbsenceIsToldOnce) {
    Sql("DROP TABLE CHAVETRANSMITIDANFE;");
    // Two objects in turn go through the same calls, yet the log below must hold the message a
    // single time.
    for (int i = 0; i < 2; ++i) {
        TTransmittedKeys keys = Keys();
        EXPECT_FALSE(keys.Departing(kHome, "77"));
        keys.Settle(kHome, TKeyState::Authorised, 100, "", "135260000000001", 0);
        EXPECT_TRUE(keys.List().empty());
    }
    EXPECT_EQ(Log(), "A tabela CHAVETRANSMITIDANFE não existe no banco de dados: as chaves transmitidas de cada nota "
                     "não são registradas, e uma chave sem protocolo é consultada na SEFAZ antes de ser substituída, "
                     "até que ela seja criada.\r\n");
    // Made while the program runs, it is used from then on.
    const std::string script = test::AppSqlScript("schema-sqlserver.sql");
    // Takes the script's text from this table up to the next one, historiconfe, so the test
    // depends on their order in the script.
    const std::size_t from = script.find("CREATE TABLE CHAVETRANSMITIDANFE");
    Sql(script.substr(from, script.find("CREATE TABLE historiconfe") - from));
    // A new object with the same watch, which has already met the missing table: the absence must
    // not be remembered for good.
    Keys().Departing(kHome, "77");
    EXPECT_EQ(Record(kHome), "10|'S'|'SP'|1|'77'|'E'|None|None\n");
}

}  // namespace
}  // namespace vrel
