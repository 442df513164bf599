// A randomised operator drives the transmission commands against three
// independent fake authorities (the state's, SVC-AN and SVC-RS): sends in
// normal emission or in contingency, contingency switched on and off, the
// query and the cancellation of a key it names, the state's authority down
// (answering nothing, or refusing every send and event as a throttled
// authority does) or slow (its batches in process, their keys unknown to the
// query) and back to normal, now and then one reply lost at any service
// of any authority, and the e-mail pass (played by marking what it would
// send as sent). After every step the books are compared with what the
// authorities hold: the invoice's row, the key record, the inconsistencies
// and what the e-mail pass would mail. The walk runs with the key record,
// on a database without it, and with the record edited by hand between
// steps.
//
// Seeded and reproducible: VREL_WALK_SEED sets the seed, VREL_WALK_SEQUENCES
// the number of sequences of each walk (a few by default, so the test stays
// short; a few hundred for a thorough run), VREL_WALK_VERBOSE=1 prints each
// step and the row after it. A contradiction names the seed, the sequence
// and its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "ThreeAuthoritiesFixture.h"
#include "app/DatabaseBooking.h"
#include "platform/db/SQLQuery.h"

namespace vrel::test {
namespace {

// What the authorities hold of one key.
struct THeld {
    std::string authority;
    std::string protocol;      // the authorisation's
    std::string cancellation;  // the cancellation's protocol, when it was cancelled
    bool inProcess = false;    // authorised in a batch still in process, which the query does not show yet
};

// A key's record: its state letter and the protocol it keeps (the
// cancellation's for a cancelled key).
struct TRecorded {
    char state = 'E';
    std::string protocol;
};

// The books of the sale as they stand.
struct TBooks {
    std::string letter, key, protocol, cancellation, email;
    std::map<std::string, TRecorded> record;
    std::string inconsistencies;  // every text, one per line
};

enum class TRecordUse { Kept, Missing, EditedByHand };

// The operator's view of the sale.
struct TOperator {
    int form = 1;  // the emission form the business system issues under: 1, 6 (SVC-AN), 7 (SVC-RS)
    bool homeDown = false;
    bool homeBlocks = false;  // down as a throttled authority: every send and event refused (656), queries answered
    bool homeSlow = false;    // batches stay in process (105) and their keys unknown to the query (217)
    std::vector<std::string> keys;  // the keys issued for the sale, in order
    int batch = 100;
};

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

class OperatorWalkTest : public ThreeAuthoritiesRoad {
protected:
    bool mailPass_ = false;  // the step was an e-mail pass
    // The fakes' clock moves two hours on each time the state's authority
    // stops refusing, so its block (an hour from the last refused request)
    // is over.
    long long clockOffset_ = 0;
    bool blocking_ = false;
    // Keys recorded "not held" while the authority kept their batch in
    // process (the query did not show them): the record tells what was
    // answered, until it is written again.
    std::set<std::string> answeredInProcess_;

    // The sale of the sequence: the invoice gets a number of its own, so
    // its keys are new to the authorities (which keep what earlier
    // sequences sent); nothing of it is booked.
    void NewSale(int number, TRecordUse use) {
        Exec("update dadosnotanfe set nnf = " + std::to_string(number) +
            ", tpemis = 1, xjust = NULL, dhcont = NULL, femail = 0 where numord = " + numord_);
        Exec("update complementonfsaida set situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL, lotenfe = "
            "NULL, chavedeacessonfe = NULL, numeroprotocolocancelamento = NULL, dhcancelamento = NULL where numord = " +
            numord_);
        Exec("delete from inconsistencianfe");
        Exec("delete from historiconfe");
        if (use != TRecordUse::Missing) Exec("delete from CHAVETRANSMITIDANFE");
        key_ = BuiltKey();
        ASSERT_EQ(key_.size(), 44u);
    }
    void Exec(const std::string& statement) { ExecuteStatement(connection_, statement); }

    std::string KeyOfForm(int form) const { return form == 1 ? key_ : KeyWith(34, static_cast<char>('0' + form)); }
    static int FormOf(const std::string& key) { return key[34] - '0'; }

    // One step of the operator; its description. Sends, queries and
    // cancellations lose one reply four times in ten, most often at the
    // authority the command goes to.
    std::string Step(TOperator& op, std::mt19937& rng, int step) {
        enum TAction { Send, Form, Query, Cancellation, Outage, MailPass };
        std::vector<std::pair<TAction, int>> weights{{Send, 30}, {Form, 10}, {Outage, 10}, {MailPass, 15}};
        if (!op.keys.empty()) weights.insert(weights.end(), {{Query, 20}, {Cancellation, 15}});
        int total = 0;
        for (const auto& w : weights) total += w.second;
        int roll = std::uniform_int_distribution<int>(0, total - 1)(rng);
        TAction action = Send;
        for (const auto& [a, w] : weights) {
            if (roll < w) {
                action = a;
                break;
            }
            roll -= w;
        }
        const auto anyKey = [&] {
            return op.keys[std::uniform_int_distribution<std::size_t>(0, op.keys.size() - 1)(rng)];
        };
        static const char* const kNames[] = {"SP", "SVC-AN", "SVC-RS"};
        std::string lostAt;
        const auto maybeLose = [&](int form, std::initializer_list<const char*> services) {
            if (std::uniform_int_distribution<int>(0, 9)(rng) >= 4) return;
            int authority = form == 6 ? 1 : form == 7 ? 2 : 0;
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
                authority = std::uniform_int_distribution<int>(0, 2)(rng);
            if (authority == 0 && op.homeDown && !op.homeBlocks) return;
            const std::vector<const char*> list(services);
            const char* service = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
            lostAt = std::string(kNames[authority]) + "/" + service;
            Behave(op, step, authority, service);
        };
        Behave(op, step, -1, "");
        std::string what;
        switch (action) {
            case Send: {
                maybeLose(op.form, {"autorizacao", "retautorizacao", "consulta"});
                IssueAs(op.form);
                const std::string key = KeyOfForm(op.form);
                if (std::find(op.keys.begin(), op.keys.end(), key) == op.keys.end()) op.keys.push_back(key);
                const std::string batch = std::to_string(++op.batch);
                Run(op.form == 1 ? "NFE.CriarEnviarNFe(" + numord_ + "," + batch + ")"
                                 : "NFE.ContingenciaNFe(" + numord_ + "," + batch + ")");
                what = "envia " + key;
                break;
            }
            case Form: {
                const int forms[] = {1, 6, 7};
                op.form = forms[std::uniform_int_distribution<int>(0, 2)(rng)];
                what = "forma de emissão " + std::to_string(op.form);
                break;
            }
            case Query: {
                const std::string key = anyKey();
                maybeLose(FormOf(key), {"consulta"});
                Run("NFE.ConsultarNFe(" + key + ",99," + (FormOf(key) == 1 ? "criacao" : "contingencia") + ",-1,\"" +
                    (saveDir_ / (key + "-nfe.xml")).string() + "\")");
                what = "consulta " + key;
                break;
            }
            case Cancellation: {
                const std::string key = anyKey();
                maybeLose(FormOf(key), {"consulta", "evento"});
                Cancel(key);
                what = "cancela " + key;
                break;
            }
            case Outage: {
                // Another of the state's authority's conditions: up (-1), down (0), throttled (1), slow (2).
                const int now = op.homeSlow ? 2 : op.homeBlocks ? 1 : op.homeDown ? 0 : -1;
                int kind = std::uniform_int_distribution<int>(-1, 1)(rng);
                if (kind >= now) ++kind;
                op.homeDown = kind == 0 || kind == 1;
                op.homeBlocks = kind == 1;
                op.homeSlow = kind == 2;
                what = kind == 0   ? "SEFAZ do estado fora do ar"
                       : kind == 1 ? "SEFAZ do estado recusa envios e eventos (656)"
                       : kind == 2 ? "SEFAZ do estado lenta: lotes em processamento"
                                   : "SEFAZ do estado de volta";
                break;
            }
            case MailPass:
                what = "passada de e-mail";
                break;
        }
        Behave(op, step, -1, "");
        mailPass_ = action == MailPass;
        return what + (lostAt.empty() ? std::string() : " (resposta perdida em " + lostAt + ")");
    }

    // Each authority's behaviour for the step: the state's down or not, and
    // one reply lost at `service` of authority `lost` (0 the state's, 1
    // SVC-AN, 2 SVC-RS). A new epoch each time, so every loss counts afresh.
    void Behave(const TOperator& op, int step, int lost, const std::string& service) {
        if (blocking_ && !op.homeBlocks) clockOffset_ += 7200;
        blocking_ = op.homeBlocks;
        const std::string throttle = R"("throttle": {"key_queries": 1000, "receipt_queries": 1000}, "clock_offset": )" +
                                     std::to_string(clockOffset_);
        AutoridadeFalsa* const fakes[] = {home_.get(), svcAn_.get(), svcRs_.get()};
        for (int i = 0; i < 3; ++i) {
            std::string hostile;
            if (i == 0 && op.homeDown && !op.homeBlocks) hostile = R"("*": {"mode": "http400", "times": 1000000})";
            if (i == lost) hostile = "\"" + service + R"(": {"mode": "lost", "times": 1})";
            const std::string epoch = "\"epoch\": \"" + std::to_string(step) + "-" + std::to_string(lost) + "\"";
            const std::string blocked = i != 0         ? ""
                                        : op.homeBlocks ? ", \"blocked\": true"
                                        : op.homeSlow   ? ", \"ret105\": 1000, \"in_process_hidden\": true"
                                                        : "";
            fakes[i]->DefinirComportamento("{" + epoch + ", " + throttle + blocked +
                                           (hostile.empty() ? "" : ", \"hostile\": {" + hostile + "}") + "}");
        }
    }

    // What the three authorities hold of this sale's keys.
    std::map<std::string, THeld> Held() const {
        std::map<std::string, THeld> held;
        const std::pair<const AutoridadeFalsa*, const char*> fakes[] = {
            {home_.get(), "SP"}, {svcAn_.get(), "SVC-AN"}, {svcRs_.get(), "SVC-RS"}};
        for (const auto& [fake, name] : fakes) {
            std::istringstream lines(ReadFile(fake->Log() + ".state"));
            std::string fact, key, value;
            while (lines >> fact >> key >> value) {
                if (fact == "E") lines >> value;  // type, then protocol
                if (key.size() != 44 || key.compare(6, 28, key_, 6, 28) != 0) continue;
                THeld& h = held[key];
                h.authority = name;
                if (fact == "A") h.protocol = value;
                if (fact == "C") h.cancellation = value;
                if (fact == "P") h.inProcess = true;
            }
        }
        return held;
    }

    std::string Text(const std::string& sql, const char* column) {
        std::string value;
        return FirstRowText(connection_, sql, column, value) ? Trim(value) : std::string();
    }
    static std::string Number(const std::string& value) { return value.size() < 2 ? std::string() : value; }

    TBooks Books(TRecordUse use) {
        TBooks b;
        const std::string row = " from complementonfsaida where numord = " + numord_;
        b.letter = Text("select situacaonfe" + row, "situacaonfe");
        b.key = Text("select chavedeacessonfe" + row, "chavedeacessonfe");
        b.protocol = Number(Text("select numeroprotocolo" + row, "numeroprotocolo"));
        b.cancellation = Number(Text("select numeroprotocolocancelamento" + row, "numeroprotocolocancelamento"));
        b.email = Text("select femail from dadosnotanfe where numord = " + numord_, "femail");
        TSQLQuery texts(connection_);
        texts.SetSQL("select descricao from inconsistencianfe");
        texts.Open();
        for (; !texts.Eof(); texts.Next()) b.inconsistencies += texts.FieldByName("descricao").AsString() + "\n";
        if (use == TRecordUse::Missing) return b;
        TSQLQuery record(connection_);
        record.SetSQL("select chave, situacao, protocolo, protocolocancelamento from CHAVETRANSMITIDANFE");
        record.Open();
        for (; !record.Eof(); record.Next()) {
            TRecorded& r = b.record[Trim(record.FieldByName("chave").AsString())];
            const std::string state = Trim(record.FieldByName("situacao").AsString());
            r.state = state.empty() ? 'E' : state[0];
            r.protocol = Trim(record.FieldByName(r.state == 'C' ? "protocolocancelamento" : "protocolo").AsString());
        }
        return b;
    }

    // Where the books contradict what the authorities hold; when the step
    // was an e-mail pass, it is played (what it mails is remembered in
    // `mailed`).
    std::vector<std::string> Contradictions(TRecordUse use, std::set<std::string>& mailed) {
        std::vector<std::string> found;
        const auto say = [&found](const std::string& text) { found.push_back(text); };
        const TBooks b = Books(use);
        const std::map<std::string, THeld> held = Held();
        const auto at = [&held](const std::string& key) {
            const auto it = held.find(key);
            return it == held.end() ? THeld{} : it->second;
        };
        const THeld rowKey = at(b.key);
        const std::string row = "nota '" + b.letter + "' chave " + b.key + " protocolo " + b.protocol +
                                " cancelamento " + b.cancellation + " e-mail " + b.email;
        if (!b.protocol.empty() && rowKey.protocol != b.protocol)
            say(row + ": a SEFAZ tem a chave com o protocolo '" + rowKey.protocol + "'");
        if (!b.cancellation.empty() && rowKey.cancellation != b.cancellation)
            say(row + ": a SEFAZ tem o cancelamento '" + rowKey.cancellation + "'");
        if (b.letter == "8" && (b.cancellation.empty() || rowKey.cancellation.empty()))
            say(row + ": cancelada sem o cancelamento registrado");
        if (!rowKey.cancellation.empty() && b.cancellation.empty() && !CancellationUnknown(b, b.key))
            say(row + ": a SEFAZ cancelou a chave, sem inconsistência que o diga");
        if ((b.letter == "6" || b.letter == "9") && (b.protocol.empty() || !b.cancellation.empty()))
            say(row + ": autorizada sem protocolo, ou cancelada");
        if (!b.protocol.empty() && b.cancellation.empty() && b.letter != "6" && b.letter != "9" && b.letter != "J" &&
            b.letter != "N" && b.letter != "P")
            say(row + ": uma nota autorizada listada como não autorizada");
        for (const auto& [key, r] : b.record) {
            const THeld h = at(key);
            if (r.state != 'N') answeredInProcess_.erase(key);
            if (r.state == 'N' && h.inProcess) answeredInProcess_.insert(key);
            if (r.state == 'A' && h.protocol != r.protocol)
                say("registro " + key + " 'A' " + r.protocol + ": a SEFAZ tem '" + h.protocol + "'");
            if (r.state == 'A' && !h.cancellation.empty() && !CancellationUnknown(b, key))
                say("registro " + key + " 'A': a SEFAZ cancelou a chave");
            if (r.state == 'C' && h.cancellation != r.protocol)
                say("registro " + key + " 'C' " + r.protocol + ": a SEFAZ tem o cancelamento '" + h.cancellation + "'");
            if (use == TRecordUse::Kept && (r.state == 'R' || r.state == 'N') && !h.protocol.empty() &&
                answeredInProcess_.count(key) == 0)
                say("registro " + key + " '" + std::string(1, r.state) + "': a SEFAZ autorizou a chave");
            if (key == b.key && r.state == 'A' && b.protocol != r.protocol)
                say(row + ": o registro sabe a chave autorizada, protocolo " + r.protocol);
        }
        if (use == TRecordUse::Kept) {
            for (const auto& [key, h] : held) {
                const auto r = b.record.find(key);
                // Sent with its outcome unknown, or answered "not held" while its batch was in process.
                const bool unknown = r != b.record.end() &&
                                     (r->second.state == 'E' ||
                                      (r->second.state == 'N' && answeredInProcess_.count(key) != 0));
                if (r == b.record.end() || (!unknown && r->second.state != 'A' && r->second.state != 'C'))
                    say("chave " + key + " da SEFAZ " + h.authority + " fora do registro, ou registrada como não "
                        "autorizada");
                if (key != b.key && h.cancellation.empty() && !unknown &&
                    b.inconsistencies.find(key) == std::string::npos)
                    say("chave " + key + " autorizada na SEFAZ " + h.authority + " sem inconsistência que a nomeie");
            }
        }
        // What the e-mail pass would mail: the invoice of the row's key, as
        // valid or as cancelled; when the pass runs, once each.
        if ((b.email == "1" || b.email == "8") && !b.protocol.empty()) {
            const bool cancelled = !b.cancellation.empty();
            if (!cancelled && (rowKey.protocol != b.protocol || !rowKey.cancellation.empty()))
                say(row + ": seria enviada por e-mail como válida");
            if (cancelled && rowKey.cancellation.empty()) say(row + ": seria enviada por e-mail como cancelada");
            if (mailPass_) {
                if (!mailed.insert(b.key + (cancelled ? "|C" : "|V")).second)
                    say(row + ": enviada por e-mail pela segunda vez");
                Exec("update dadosnotanfe set femail = 2 where numord = " + numord_);
            }
        }
        return found;
    }

    // The books say the cancellation of the key went out with its outcome unknown.
    static bool CancellationUnknown(const TBooks& b, const std::string& key) {
        return b.inconsistencies.find("NFe " + key + ": cancelamento transmitido com resultado desconhecido") !=
               std::string::npos;
    }

    // A hand edit of the record: a key's row deleted, or set back to "sent".
    void EditRecord(std::mt19937& rng) {
        std::vector<std::string> keys;
        TSQLQuery record(connection_);
        record.SetSQL("select chave from CHAVETRANSMITIDANFE");
        record.Open();
        for (; !record.Eof(); record.Next()) keys.push_back(Trim(record.FieldByName("chave").AsString()));
        if (keys.empty()) return;
        const std::string key = keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0)
            Exec("delete from CHAVETRANSMITIDANFE where chave = '" + key + "'");
        else
            Exec("update CHAVETRANSMITIDANFE set situacao = 'E' where chave = '" + key + "'");
    }

    // The walk: `sequences` sales of 4 to 8 steps each. The failures name
    // the seed, the sequence and its steps; their count is reported.
    void Walk(TRecordUse use, int defaultSequences) {
        const unsigned seed = static_cast<unsigned>(EnvInt("VREL_WALK_SEED", 20251215));
        const int sequences = EnvInt("VREL_WALK_SEQUENCES", defaultSequences);
        const bool verbose = EnvInt("VREL_WALK_VERBOSE", 0) != 0;  // each step and the row after it
        if (use == TRecordUse::Missing) Exec("drop table CHAVETRANSMITIDANFE");
        std::mt19937 rng(seed + static_cast<unsigned>(use) * 7919u);
        int broken = 0, stepsRun = 0;
        for (int s = 0; s < sequences; ++s) {
            NewSale(200000 + static_cast<int>(use) * 50000 + s, use);
            if (HasFatalFailure()) return;
            TOperator op;
            std::set<std::string> mailed;
            answeredInProcess_.clear();
            std::string steps;
            const int length = std::uniform_int_distribution<int>(4, 8)(rng);
            for (int i = 0; i < length; ++i) {
                if (use == TRecordUse::EditedByHand && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                    EditRecord(rng);
                    steps += "  (registro editado à mão)\n";
                }
                steps += "  " + std::to_string(i + 1) + ". " + Step(op, rng, s * 10 + i) + "\n";
                ++stepsRun;
                if (verbose) {
                    const TBooks b = Books(use);
                    std::cout << "[ walk ] " << s << " " << steps.substr(steps.rfind("  ", steps.size() - 2))
                              << "         nota '" << b.letter << "' " << b.key << " " << b.protocol << " "
                              << b.cancellation << " e-mail " << b.email << "\n";
                }
                const std::vector<std::string> contradictions = Contradictions(use, mailed);
                if (contradictions.empty()) continue;
                ++broken;
                std::string text;
                for (const std::string& c : contradictions) text += "    " + c + "\n";
                ADD_FAILURE() << "semente " << seed << ", sequência " << s << ", depois do passo " << i + 1 << ":\n"
                              << steps << text << "  histórico:\n" << History();
                break;
            }
            // The state's authority comes back for the next sale.
            Behave(TOperator{}, s * 10 + 9, -1, "");
        }
        std::cout << "[ walk ] " << sequences << " sequências, " << stepsRun << " passos, " << broken
                  << " com contradição (semente " << seed << ")\n";
    }
};

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithTheKeyRecord) { Walk(TRecordUse::Kept, 12); }

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithoutTheKeyRecord) { Walk(TRecordUse::Missing, 8); }

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithTheKeyRecordEditedByHand) {
    Walk(TRecordUse::EditedByHand, 8);
}

}  // namespace
}  // namespace vrel::test
