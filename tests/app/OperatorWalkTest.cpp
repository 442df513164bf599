// A randomised operator drives the transmission commands against three
// independent fake authorities (the state's, SVC-AN and SVC-RS): sends in
// normal emission or in contingency, contingency switched on and off, the
// query and the cancellation of a key it names (the query also in a new
// process without the invoice's file, and at an authority that does not
// hold the key), the voiding of a range of numbers holding the sale's and
// of a key's number, correction letters (linked to the invoice or not),
// the status service, the state's authority
// down (answering nothing, or refusing every send and event as a throttled
// authority does) or slow (its batches in process, their keys unknown to
// the query) and back to normal, now and then one reply lost at any
// service of any authority (status, send, receipt, key query, event,
// voiding), and the program's own e-mail pass, which mails to a local SMTP
// server. After every step the books are compared with what the
// authorities hold, both ways: nothing written contradicts them, and every
// decision they hold (an authorisation, a cancellation, a voiding) is in
// the books (the invoice's row, the key record, the inconsistencies, the
// files the archive rows name) once a step met no lost reply and no
// outage; the row's authorised key has its protocol in its saved invoice;
// a voiding once booked stays booked; what the e-mail pass mailed is each
// held invoice once per state, as valid, or as cancelled with the
// registered event attached, and each letter the authority linked. The walk
// runs with the key record, on a database without it, and with the record
// edited by hand between steps. Its first sequences open with scripted
// steps that set up what the random steps rarely meet (see Scripts()).
//
// Seeded and reproducible: VREL_WALK_SEED sets the seed, VREL_WALK_SEQUENCES
// the number of sequences of each walk (a few by default, so the test stays
// short; a few hundred for a thorough run), VREL_WALK_VERBOSE=1 prints each
// step and the row after it. A contradiction names the seed, the sequence
// and its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "ThreeAuthoritiesFixture.h"
#include "app/DatabaseBooking.h"
#include "app/KeyBooking.h"
#include "app/LogFiles.h"
#include "app/ProcessedEventFile.h"
#include "nfe_component/VrelNFe.h"
#include "platform/db/SQLQuery.h"

namespace vrel::test {
namespace {

// What the authorities hold of one key.
struct THeld {
    std::string authority;
    std::string protocol;      // the authorisation's
    std::string cancellation;  // the cancellation's protocol, when it was cancelled
    bool inProcess = false;    // authorised in a batch still in process, which the query does not show yet
    bool denied = false;       // denied (110, 301, 302, 303)
};

// What the authorities hold of the sale: its keys and the protocols of the
// voidings of ranges that hold its number.
struct TAuthorities {
    std::map<std::string, THeld> keys;
    std::vector<std::string> voidings;
    std::set<std::string> letters;  // "<key>|<nProt>" of each correction letter registered
};

// A key's record: its state letter and the protocol it keeps (the
// cancellation's for a cancelled key).
struct TRecorded {
    char state = 'E';
    std::string protocol;
};

// The books of the sale as they stand.
struct TBooks {
    std::string letter, key, protocol, cancellation, voiding, email;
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
    // What the state's authority does with the sale's keys for the rest of
    // the sequence (a denial it remembers, a cancellation behind the
    // program's back): JSON members of its behaviour.
    std::string homeFacts;
};

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

class OperatorWalkTest : public ThreeAuthoritiesRoad {
protected:
    // What a step was and what it met.
    struct TStep {
        std::string what;
        enum TKind {
            Send,
            Form,
            Query,
            Cancellation,
            Outage,
            MailPass,
            Voiding,
            Status,
            Letter,
            QueryInANewProcess,  // "consultarnfe" without a file, nothing of the invoice in memory
            QueryElsewhere,      // the services table points the key's authority at another, which does not hold it
            VoidingOfAKey        // "cancelarinutilizarnfe": the key asked, then its number voided
        } kind = Form;
        std::string key;     // the key sent, queried or cancelled
        bool clean = false;  // no reply lost and the state's authority up, quick and answering
    };
    // The fakes' clock moves two hours on each time the state's authority
    // stops refusing, so its block (an hour from the last refused request)
    // is over.
    long long clockOffset_ = 0;
    bool blocking_ = false;
    // Keys recorded "not held" while the authority kept their batch in
    // process (the query did not show them): the record tells what was
    // answered, until it is written again.
    std::set<std::string> answeredInProcess_;
    // What the e-mail pass mailed in this sequence: "<key>|V" valid, "<key>|C" cancelled.
    std::set<std::string> mailed_;
    std::size_t messagesSeen_ = 0;
    std::map<std::string, int> letters_;  // the sequence of the last correction letter of each key
    std::size_t lettersBooked_ = 0;
    // "<key>|<nProt>" of the letters the authority registered without linking them (136).
    std::set<std::string> unlinked_;
    // The voiding's protocol once the row was booked voided ("7").
    std::string voidingBooked_;

    // The sale of the sequence: the invoice gets a number of its own, so
    // its keys are new to the authorities (which keep what earlier
    // sequences sent); nothing of it is booked.
    void NewSale(int number, TRecordUse use) {
        Exec("update dadosnotanfe set nnf = " + std::to_string(number) +
            ", tpemis = 1, xjust = NULL, dhcont = NULL, femail = 0 where numord = " + numord_);
        Exec("update complementonfsaida set situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL, lotenfe = "
            "NULL, chavedeacessonfe = NULL, numeroprotocolocancelamento = NULL, dhcancelamento = NULL, "
            "numeroprotocoloinutilizacao = NULL where numord = " + numord_);
        Exec("delete from inconsistencianfe");
        Exec("delete from historiconfe");
        Exec("delete from nota_eletronica_xml");
        if (use != TRecordUse::Missing) Exec("delete from CHAVETRANSMITIDANFE");
        Exec("delete from CARTACORRECAO");
        key_ = BuiltKey();
        ASSERT_EQ(key_.size(), 44u);
        mailed_.clear();
        letters_.clear();
        unlinked_.clear();
        voidingBooked_.clear();
    }
    void Exec(const std::string& statement) { ExecuteStatement(connection_, statement); }

    std::string KeyOfForm(int form) const { return form == 1 ? key_ : KeyWith(34, static_cast<char>('0' + form)); }
    static int FormOf(const std::string& key) { return key[34] - '0'; }

    // A step set by a sequence's script: its kind, and the state's
    // authority's hostile behaviour for it and what that is (empty: none;
    // no loss is drawn either way).
    struct TScripted {
        TStep::TKind kind;
        std::string hostile = {};
        std::string told = {};
        // The state's authority's facts about the sale from this step on
        // (TOperator::homeFacts), "{key}" standing for the sale's key.
        std::string facts = {};
    };
    // One step of the operator. Sends, queries, voidings, letters and
    // status questions lose one reply four times in ten (cancellations five,
    // their event's answer most often), most often at the authority the
    // command goes to.
    TStep Step(TOperator& op, std::mt19937& rng, int step, const TScripted* scripted = nullptr) {
        // A sale starts with a send; then anything may happen.
        std::vector<std::pair<TStep::TKind, int>> weights{{TStep::Send, 25}};
        if (!op.keys.empty())
            weights.insert(weights.end(), {{TStep::Form, 8},
                                           {TStep::Outage, 8},
                                           {TStep::MailPass, 18},
                                           {TStep::Voiding, 4},
                                           {TStep::Status, 3},
                                           {TStep::Query, 18},
                                           {TStep::Cancellation, 22},
                                           {TStep::Letter, 5},
                                           {TStep::QueryInANewProcess, 8},
                                           {TStep::QueryElsewhere, 4},
                                           {TStep::VoidingOfAKey, 5}});
        int total = 0;
        for (const auto& w : weights) total += w.second;
        int roll = std::uniform_int_distribution<int>(0, total - 1)(rng);
        TStep done;
        done.kind = TStep::Send;
        for (const auto& [a, w] : weights) {
            if (roll < w) {
                done.kind = a;
                break;
            }
            roll -= w;
        }
        const auto anyKey = [&] {
            return op.keys[std::uniform_int_distribution<std::size_t>(0, op.keys.size() - 1)(rng)];
        };
        static const char* const kNames[] = {"SP", "SVC-AN", "SVC-RS"};
        std::string lostAt;
        if (scripted != nullptr) done.kind = scripted->kind;
        if (scripted != nullptr && !scripted->facts.empty()) {
            op.homeFacts = scripted->facts;
            for (std::size_t at = op.homeFacts.find("{key}"); at != std::string::npos; at = op.homeFacts.find("{key}"))
                op.homeFacts.replace(at, 5, key_);
        }
        const auto maybeLose = [&](int form, std::initializer_list<const char*> services, int inTen = 4,
                                   bool elsewhere = true) {
            if (scripted != nullptr) return;
            if (std::uniform_int_distribution<int>(0, 9)(rng) >= inTen) return;
            int authority = form == 6 ? 1 : form == 7 ? 2 : 0;
            if (elsewhere && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
                authority = std::uniform_int_distribution<int>(0, 2)(rng);
            if (authority == 0 && op.homeDown && !op.homeBlocks) return;
            const std::vector<const char*> list(services);
            const char* service = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
            lostAt = std::string(kNames[authority]) + "/" + service;
            Behave(op, step, authority, service);
        };
        Behave(op, step, -1, "");
        if (scripted != nullptr && !scripted->hostile.empty()) {
            lostAt = "SP: " + scripted->told;
            Behave(op, step, 0, "", scripted->hostile);
        }
        const bool homeUsual = !op.homeDown && !op.homeBlocks && !op.homeSlow;
        switch (done.kind) {
            case TStep::Send: {
                maybeLose(op.form, {"autorizacao", "retautorizacao", "consulta"});
                IssueAs(op.form);
                done.key = KeyOfForm(op.form);
                if (std::find(op.keys.begin(), op.keys.end(), done.key) == op.keys.end()) op.keys.push_back(done.key);
                const std::string batch = std::to_string(++op.batch);
                Run(op.form == 1 ? "NFE.CriarEnviarNFe(" + numord_ + "," + batch + ")"
                                 : "NFE.ContingenciaNFe(" + numord_ + "," + batch + ")");
                done.what = "envia " + done.key;
                break;
            }
            case TStep::Form: {
                const int forms[] = {1, 6, 7};
                op.form = forms[std::uniform_int_distribution<int>(0, 2)(rng)];
                done.what = "forma de emissão " + std::to_string(op.form);
                break;
            }
            case TStep::Query: {
                done.key = anyKey();
                maybeLose(FormOf(done.key), {"consulta"});
                Run("NFE.ConsultarNFe(" + done.key + ",99," + (FormOf(done.key) == 1 ? "criacao" : "contingencia") +
                    ",-1,\"" + (saveDir_ / (done.key + "-nfe.xml")).string() + "\")");
                done.what = "consulta " + done.key;
                break;
            }
            case TStep::QueryInANewProcess: {
                done.key = anyKey();
                maybeLose(FormOf(done.key), {"consulta"});
                nfe_->NotasFiscais().Clear();
                Run("NFE.ConsultarNFe(" + done.key + ",99," + (FormOf(done.key) == 1 ? "criacao" : "contingencia") +
                    ",0,\"\")");
                done.what = "consulta " + done.key + " num novo processo, sem arquivo";
                break;
            }
            case TStep::QueryElsewhere: {
                // The key's authority section served by another fake: a
                // "not held" answer from an authority that never had the
                // key, about a key the books hold authorised (of any other
                // the program cannot tell that the answer came from the
                // wrong authority).
                const std::vector<std::string> authorised = AuthorisedInTheBooks();
                if (authorised.empty()) {
                    done.what = "consulta na SEFAZ errada: nenhuma chave autorizada nos livros";
                    break;
                }
                done.key = authorised[std::uniform_int_distribution<std::size_t>(0, authorised.size() - 1)(rng)];
                const int wrong = std::uniform_int_distribution<int>(0, 1)(rng);
                UseServicesTable(FormOf(done.key) == 1 ? (wrong == 0 ? 1 : 2) : 0, FormOf(done.key));
                Run("NFE.ConsultarNFe(" + done.key + ",99," + (FormOf(done.key) == 1 ? "criacao" : "contingencia") +
                    ",0,\"" + (saveDir_ / (done.key + "-nfe.xml")).string() + "\")");
                UseServicesTable(-1, 0);
                done.what = "consulta " + done.key + " na SEFAZ errada";
                lostAt = "SEFAZ errada";  // no decision of the key's own authority to compare with
                break;
            }
            case TStep::VoidingOfAKey: {
                done.key = anyKey();
                maybeLose(FormOf(done.key), {"consulta", "inutilizacao"});
                const std::string number = std::to_string(std::stoll(done.key.substr(25, 9)));
                Run("NFE.CancelarInutilizarNFe(" + done.key.substr(6, 14) + ",Nota emitida por engano ok," +
                    done.key.substr(2, 2) + ",55," + done.key.substr(22, 3) + "," + number + "," + number + "," +
                    done.key + ")");
                done.what = "inutiliza o número da chave " + done.key;
                break;
            }
            case TStep::Cancellation: {
                done.key = anyKey();
                // The event's answer is the one most often lost: what follows settles it.
                maybeLose(FormOf(done.key), {"consulta", "evento", "evento"}, 5, false);
                Cancel(done.key);
                done.what = "cancela " + done.key;
                break;
            }
            case TStep::Voiding: {
                // A range of one or two numbers from the sale's, at the state's authority.
                maybeLose(1, {"inutilizacao"});
                const long long number = std::stoll(key_.substr(25, 9));
                const long long last = number + std::uniform_int_distribution<int>(0, 1)(rng);
                Run("NFE.InutilizarNFe(" + key_.substr(6, 14) + ",Numeracao pulada por erro no sistema," +
                    key_.substr(2, 2) + ",55," + key_.substr(22, 3) + "," + std::to_string(number) + "," +
                    std::to_string(last) + ")");
                done.what = "inutiliza " + std::to_string(number) + " a " + std::to_string(last);
                break;
            }
            case TStep::Letter: {
                done.key = anyKey();
                maybeLose(FormOf(done.key), {"evento"});
                done.what = "carta de correção da chave " + done.key + SendLetter(done.key);
                break;
            }
            case TStep::Status: {
                maybeLose(op.form, {"status"});
                done.what = "status do serviço";
                // A failed status question raises to the command loop, which answers it as an error.
                try {
                    Run("NFE.StatusServico");
                } catch (const std::exception& e) {
                    done.what += ": " + SingleLine(e.what());
                }
                break;
            }
            case TStep::Outage: {
                // Another of the state's authority's conditions: up (-1), down (0), throttled (1), slow (2).
                const int now = op.homeSlow ? 2 : op.homeBlocks ? 1 : op.homeDown ? 0 : -1;
                int kind = std::uniform_int_distribution<int>(-1, 1)(rng);
                if (kind >= now) ++kind;
                op.homeDown = kind == 0 || kind == 1;
                op.homeBlocks = kind == 1;
                op.homeSlow = kind == 2;
                done.what = kind == 0   ? "SEFAZ do estado fora do ar"
                            : kind == 1 ? "SEFAZ do estado recusa envios e eventos (656)"
                            : kind == 2 ? "SEFAZ do estado lenta: lotes em processamento"
                                        : "SEFAZ do estado de volta";
                break;
            }
            case TStep::MailPass:
                RunInvoicePass();
                RunLetterPass();
                done.what = "passada de e-mail";
                break;
        }
        Behave(op, step, -1, "");
        done.clean = lostAt.empty() && homeUsual;
        if (!lostAt.empty()) done.what += " (resposta perdida em " + lostAt + ")";
        return done;
    }

    // The business system registers a correction letter of the key at the
    // authority it was issued at (the program only mails it): the letter's
    // row once the authority answered it registered, linked to the invoice
    // (135) or not (136: a key the authority does not hold); what it got.
    std::string SendLetter(const std::string& key) {
        const int sequence = ++letters_[key];
        const std::string got = RegisterLetter(key, sequence, 8 + static_cast<int>(lettersBooked_ + 1));
        if (got.rfind("135 ", 0) == 0 || got.rfind("136 ", 0) == 0) ++lettersBooked_;
        if (got.rfind("136 ", 0) == 0) unlinked_.insert(key + "|" + got.substr(4));
        return ": " + SingleLine(got);
    }

    // The keys the books hold authorised: the row's key with its protocol,
    // and the keys the record holds authorised.
    std::vector<std::string> AuthorisedInTheBooks() {
        std::vector<std::string> keys;
        const std::string row = " from complementonfsaida where numord = " + numord_;
        const std::string key = Text("select chavedeacessonfe" + row, "chavedeacessonfe");
        if (key.size() == 44 && !Number(Text("select numeroprotocolo" + row, "numeroprotocolo")).empty())
            keys.push_back(key);
        try {
            TSQLQuery record(connection_);
            record.SetSQL("select chave from CHAVETRANSMITIDANFE where situacao = 'A'");
            record.Open();
            for (; !record.Eof(); record.Next()) {
                const std::string k = Trim(record.FieldByName("chave").AsString());
                if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
            }
        } catch (const std::exception&) {
            // Without the record: the row alone.
        }
        return keys;
    }

    // The services table: each authority's sections served by its own fake
    // (`fake` -1), or the sections of the key's emission form `form`
    // served by fake `fake` (0 the state's, 1 SVC-AN, 2 SVC-RS).
    void UseServicesTable(int fake, int form) {
        const AutoridadeFalsa* fakes[] = {home_.get(), svcAn_.get(), svcRs_.get()};
        const AutoridadeFalsa* serving[] = {home_.get(), svcAn_.get(), svcRs_.get()};
        if (fake >= 0) serving[form == 6 ? 1 : form == 7 ? 2 : 0] = fakes[fake];
        const std::string table = home_->Path("servicos-passeio.ini");
        WriteFile(table, serving[0]->TabelaServicos({"SP"}) + serving[1]->TabelaServicos({"SVC-AN"}, "", false) +
                             serving[2]->TabelaServicos({"SVC-RS"}, "", false));
        nfe_->Configuracoes().Arquivos().SetIniServicos(table);
        nfe_->Configuracoes().WebServices().LerParams();
        nfe_->CarregarTabelaServicos(false);
    }

    // Each authority's behaviour for the step: the state's down or not, and
    // one reply lost at `service` of authority `lost` (0 the state's, 1
    // SVC-AN, 2 SVC-RS). A new epoch each time, so every loss counts afresh.
    // `hostileOfLost`, when given, is the lost authority's hostile behaviour
    // instead.
    void Behave(const TOperator& op, int step, int lost, const std::string& service,
                const std::string& hostileOfLost = "") {
        if (blocking_ && !op.homeBlocks) clockOffset_ += 7200;
        blocking_ = op.homeBlocks;
        const std::string throttle = R"("throttle": {"key_queries": 1000, "receipt_queries": 1000}, "clock_offset": )" +
                                     std::to_string(clockOffset_);
        AutoridadeFalsa* const fakes[] = {home_.get(), svcAn_.get(), svcRs_.get()};
        for (int i = 0; i < 3; ++i) {
            std::string hostile;
            if (i == 0 && op.homeDown && !op.homeBlocks) hostile = R"("*": {"mode": "http400", "times": 1000000})";
            if (i == lost)
                hostile = !hostileOfLost.empty() ? hostileOfLost
                                                 : "\"" + service + R"(": {"mode": "lost", "times": 1})";
            const std::string epoch = "\"epoch\": \"" + std::to_string(step) + "-" + std::to_string(lost) + "\"";
            std::string blocked = i != 0         ? ""
                                  : op.homeBlocks ? ", \"blocked\": true"
                                  : op.homeSlow   ? ", \"ret105\": 1000, \"in_process_hidden\": true"
                                                  : "";
            if (i == 0 && !op.homeFacts.empty()) blocked += ", " + op.homeFacts;
            fakes[i]->DefinirComportamento("{" + epoch + ", " + throttle + blocked +
                                           (hostile.empty() ? "" : ", \"hostile\": {" + hostile + "}") + "}");
        }
    }

    // What the three authorities hold of this sale.
    TAuthorities Held() const {
        TAuthorities held;
        const long long number = std::stoll(key_.substr(25, 9));
        const std::pair<const AutoridadeFalsa*, const char*> fakes[] = {
            {home_.get(), "SP"}, {svcAn_.get(), "SVC-AN"}, {svcRs_.get(), "SVC-RS"}};
        for (const auto& [fake, name] : fakes) {
            std::istringstream lines(ReadFile(fake->Log() + ".state"));
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string fact, key, value;
                words >> fact >> key;
                if (fact == "I") {
                    // I <cnpj> <mod> <serie> <first> <last> <nProt>
                    std::string model, series, first, last, protocol;
                    words >> model >> series >> first >> last >> protocol;
                    if (key == key_.substr(6, 14) && std::stoi(series) == std::stoi(key_.substr(22, 3)) &&
                        std::stoll(first) <= number && number <= std::stoll(last))
                        held.voidings.push_back(protocol);
                    continue;
                }
                words >> value;
                std::string type;
                if (fact == "E") {  // type, then protocol
                    type = value;
                    words >> value;
                }
                if (key.size() != 44 || key.compare(6, 28, key_, 6, 28) != 0) continue;
                if (fact == "E") {
                    if (type == "110110") held.letters.insert(key + "|" + value);
                    continue;
                }
                THeld& h = held.keys[key];
                h.authority = name;
                if (fact == "A") h.protocol = value;
                if (fact == "C") h.cancellation = value;
                if (fact == "P") h.inProcess = true;
                if (fact == "D") h.denied = true;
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
        b.voiding = Number(Text("select numeroprotocoloinutilizacao" + row, "numeroprotocoloinutilizacao"));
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

    // The books hold the authorisation of the key with the protocol: on the
    // row, or, for a key the row cannot take, named in an inconsistency
    // (the record alone tells no one).
    static bool AuthorisationBooked(const TBooks& b, const std::string& key, const std::string& protocol) {
        return (b.key == key && b.protocol == protocol) || Names(b, key, protocol);
    }
    static bool CancellationBooked(const TBooks& b, const std::string& key, const std::string& protocol) {
        if (b.key == key && b.cancellation == protocol) return true;
        const auto r = b.record.find(key);
        if (r != b.record.end() && r->second.state == 'C' && r->second.protocol == protocol) return true;
        return Names(b, key, protocol);
    }
    // An inconsistency names the key and the protocol.
    static bool Names(const TBooks& b, const std::string& key, const std::string& protocol) {
        std::istringstream lines(b.inconsistencies);
        for (std::string line; std::getline(lines, line);)
            if (line.find(key) != std::string::npos && line.find(protocol) != std::string::npos) return true;
        return false;
    }

    // The archive rows name files that exist.
    std::vector<std::string> MissingArchivedFiles() {
        std::vector<std::string> missing;
        TSQLQuery files(connection_);
        files.SetSQL("select nome_arquivo from nota_eletronica_xml");
        files.Open();
        for (; !files.Eof(); files.Next()) {
            const std::string name = Trim(files.FieldByName("nome_arquivo").AsString());
            if (!std::filesystem::exists(name)) missing.push_back(name);
        }
        return missing;
    }

    // The messages the e-mail pass sent since the last look: what each
    // says against what the authorities hold, and each invoice once per
    // state (valid, cancelled).
    void ReadMailed(const TAuthorities& held, const std::function<void(const std::string&)>& say) {
        if (!server_) return;
        const auto messages = server_->Messages();
        for (; messagesSeen_ < messages.size(); ++messagesSeen_) {
            const std::filesystem::path parts = partsDir_ / ("walk-" + std::to_string(messagesSeen_ + 1));
            std::filesystem::create_directories(parts);
            const auto report = CheckMessage(messages[messagesSeen_].eml, messages[messagesSeen_].json, parts);
            std::string key, event, letterKey, letter;
            for (const auto& [field, value] : report) {
                if (field.rfind("part.", 0) != 0 || field.size() < 9 ||
                    field.compare(field.size() - 9, 9, ".filename") != 0)
                    continue;
                const std::string content = ReadFile(parts / ("part-" + field.substr(5, field.size() - 14) + ".bin"));
                if (value.size() == 44 + 8 && value.compare(44, 8, "-nfe.xml") == 0) key = value.substr(0, 44);
                if (value.rfind("110111", 0) == 0 && value.find("-procEventoNFe.xml") != std::string::npos)
                    event = content;
                if (value.rfind("110110", 0) == 0 && value.size() > 50) {
                    letterKey = value.substr(6, 44);
                    letter = content;
                }
            }
            if (!letterKey.empty()) {
                // A correction letter: the event the authority registered, mailed once.
                std::string protocol = "?";
                for (const std::string& l : held.letters)
                    if (l.rfind(letterKey + "|", 0) == 0 &&
                        letter.find("<nProt>" + l.substr(45) + "</nProt>") != std::string::npos)
                        protocol = l.substr(45);
                if (protocol == "?") say("carta de correção da chave " + letterKey + " enviada sem o evento que a SEFAZ tem");
                else if (unlinked_.count(letterKey + "|" + protocol) != 0)
                    say("carta de correção da chave " + letterKey + ", protocolo " + protocol +
                        ", não vinculada à NF-e pela SEFAZ (136), enviada ao cliente como correção da nota");
                else if (!mailed_.insert(letterKey + "|L" + protocol).second)
                    say("carta de correção da chave " + letterKey + ", protocolo " + protocol +
                        ", enviada pela segunda vez");
                continue;
            }
            const auto h = held.keys.find(key);
            const bool cancelled = !event.empty();
            const std::string said = "e-mail da chave " + key + (cancelled ? " como cancelada" : " como válida");
            if (h == held.keys.end() || h->second.protocol.empty()) {
                say(said + ": a SEFAZ não tem essa chave autorizada");
                continue;
            }
            if (!cancelled && !h->second.cancellation.empty()) say(said + ": a SEFAZ a cancelou");
            if (cancelled && event.find("<nProt>" + h->second.cancellation + "</nProt>") == std::string::npos)
                say(said + ": o evento anexado não é o cancelamento que a SEFAZ tem ('" + h->second.cancellation +
                    "')");
            if (!mailed_.insert(key + (cancelled ? "|C" : "|V")).second) say(said + ": pela segunda vez");
        }
    }

    // Where the books contradict what the authorities hold, or miss what
    // they decided.
    std::vector<std::string> Contradictions(TRecordUse use, const TStep& step) {
        std::vector<std::string> found;
        const auto say = [&found](const std::string& text) { found.push_back(text); };
        const TBooks b = Books(use);
        const TAuthorities authorities = Held();
        const std::map<std::string, THeld>& held = authorities.keys;
        const auto at = [&held](const std::string& key) {
            const auto it = held.find(key);
            return it == held.end() ? THeld{} : it->second;
        };
        const THeld rowKey = at(b.key);
        const std::string row = "nota '" + b.letter + "' chave " + b.key + " protocolo " + b.protocol +
                                " cancelamento " + b.cancellation + " inutilização " + b.voiding + " e-mail " + b.email;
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
        // (A cancellation or voiding that failed writes its own letter: the request did not happen.)
        const std::string requestFailed = "JNPQL";
        if (!b.protocol.empty() && b.cancellation.empty() && b.letter != "6" && b.letter != "9" &&
            (b.letter.size() != 1 || requestFailed.find(b.letter) == std::string::npos))
            say(row + ": uma nota autorizada listada como não autorizada");
        if (b.letter == "7" && std::find(authorities.voidings.begin(), authorities.voidings.end(), b.voiding) ==
                                   authorities.voidings.end())
            say(row + ": inutilizada sem a inutilização que a SEFAZ tem");
        // The cancelled invoice's event file is where the e-mail pass looks for it.
        if (b.letter == "8" && !b.cancellation.empty()) {
            bool found = false;
            for (const auto& e : std::filesystem::recursive_directory_iterator(eventDir_)) {
                if (e.path().filename() != "110111" + b.key + "01-procEventoNFe.xml") continue;
                const TProcessedEvent event = ReadProcessedEvent(e.path().string());
                found = found || (event.read && event.key == b.key && event.type == teCancelamento &&
                                  event.protocol == b.cancellation);
            }
            if (!found) say(row + ": sem o arquivo do evento de cancelamento");
        }
        // The row's authorised key: its saved invoice carries the protocol
        // (unless the books say the authority's protocol could not be attached).
        if (!b.protocol.empty() && b.cancellation.empty() && !b.key.empty() &&
            !FileHoldsProtocol((saveDir_ / (b.key + "-nfe.xml")).string(), b.key, b.protocol) &&
            !Names(b, b.key, "protocolo não anexado"))
            say(row + ": o XML salvo da chave não tem o protocolo");
        // A voiding once booked stays booked, while no key of the number is
        // authorised at an authority.
        bool validKey = false;
        for (const auto& [key, h] : held) validKey = validKey || (!h.protocol.empty() && h.cancellation.empty());
        if (!voidingBooked_.empty() && !validKey && (b.letter != "7" || b.voiding != voidingBooked_))
            say(row + ": a inutilização registrada antes (protocolo " + voidingBooked_ + ") saiu dos livros");
        if (b.letter == "7" && !b.voiding.empty()) voidingBooked_ = b.voiding;
        for (const std::string& missing : MissingArchivedFiles())
            say("o arquivo de XML registra " + missing + ", que não existe");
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
                // A denied key is recorded denied (or still of unknown outcome), never authorised.
                if (h.denied && h.protocol.empty()) {
                    if (r == b.record.end() || (!unknown && r->second.state != 'D'))
                        say("chave " + key + " denegada na SEFAZ " + h.authority +
                            " fora do registro, ou registrada sem a denegação");
                    continue;
                }
                if (r == b.record.end() || (!unknown && r->second.state != 'A' && r->second.state != 'C'))
                    say("chave " + key + " da SEFAZ " + h.authority + " fora do registro, ou registrada como não "
                        "autorizada");
                if (key != b.key && h.cancellation.empty() && !unknown &&
                    b.inconsistencies.find(key) == std::string::npos)
                    say("chave " + key + " autorizada na SEFAZ " + h.authority + " sem inconsistência que a nomeie");
            }
        }
        // A step that met no lost reply and no outage books what the
        // authority decided on the key it was about: its authorisation, its
        // cancellation, the voiding of the number.
        if (step.clean && !step.key.empty()) {
            const THeld h = at(step.key);
            if (!h.protocol.empty() && h.cancellation.empty() && !h.inProcess &&
                !AuthorisationBooked(b, step.key, h.protocol))
                say(step.what + ": a autorização da chave " + step.key + " (protocolo " + h.protocol +
                    ") não chegou aos livros");
            if (!h.cancellation.empty() && step.kind != TStep::Send &&
                !CancellationBooked(b, step.key, h.cancellation))
                say(step.what + ": o cancelamento da chave " + step.key + " (protocolo " + h.cancellation +
                    ") não chegou aos livros");
            if (h.denied && h.protocol.empty() && b.key == step.key && b.letter != "B")
                say(step.what + ": a chave " + step.key + " denegada na SEFAZ, a nota não registra a denegação");
        }
        if (step.clean && step.kind == TStep::Voiding && !authorities.voidings.empty()) {
            bool booked = b.letter == "7" && std::find(authorities.voidings.begin(), authorities.voidings.end(),
                                                       b.voiding) != authorities.voidings.end();
            for (const std::string& p : authorities.voidings)
                booked = booked || b.inconsistencies.find("Inutilização protocolo " + p) != std::string::npos;
            if (!booked) say(step.what + ": a inutilização que a SEFAZ tem não chegou aos livros");
        }
        // What the e-mail pass mailed, and what it leaves for the next one:
        // the invoice of the row's key as the books hold it, valid or
        // cancelled, queued until it is mailed once in that state.
        if (step.kind == TStep::MailPass) ReadMailed(authorities, say);
        if ((b.email == "1" || b.email == "8") && !b.protocol.empty()) {
            const bool cancelled = !b.cancellation.empty();
            if (!cancelled && (rowKey.protocol != b.protocol || !rowKey.cancellation.empty()))
                say(row + ": seria enviada por e-mail como válida");
            if (cancelled && rowKey.cancellation.empty()) say(row + ": seria enviada por e-mail como cancelada");
        }
        // (Not while a cancellation of unknown outcome, or another key, keeps it out of the queue.)
        if (step.kind == TStep::MailPass && !b.protocol.empty() &&
            b.inconsistencies.find("E-mail retirado da fila") == std::string::npos) {
            const bool valid = (b.letter == "6" || b.letter == "9") && b.cancellation.empty();
            const bool cancelled = b.letter == "8" && !b.cancellation.empty();
            if ((valid && mailed_.count(b.key + "|V") == 0 && mailed_.count(b.key + "|C") == 0) ||
                (cancelled && mailed_.count(b.key + "|C") == 0))
                say(row + ": a decisão da SEFAZ não foi enviada ao cliente pela passada de e-mail");
        }
        if (step.kind == TStep::MailPass) {
            TSQLQuery letters(connection_);
            letters.SetSQL("select chavenfe, protocolo from CARTACORRECAO");
            letters.Open();
            for (; !letters.Eof(); letters.Next()) {
                const std::string key = Trim(letters.FieldByName("chavenfe").AsString());
                const std::string protocol = Trim(letters.FieldByName("protocolo").AsString());
                if (unlinked_.count(key + "|" + protocol) != 0) {
                    // Not mailed as a correction: told, naming the 136.
                    if (!Names(b, key, protocol) || !Names(b, protocol, "(136 "))
                        say("carta de correção da chave " + key + ", protocolo " + protocol +
                            ", não vinculada à NF-e pela SEFAZ (136), sem inconsistência que o diga");
                    continue;
                }
                if (mailed_.count(key + "|L" + protocol) == 0)
                    say("carta de correção da chave " + key + ", protocolo " + protocol +
                        ", não enviada ao cliente pela passada de e-mail");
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

    // The first sequences of every walk open with steps that set up a
    // situation the random steps rarely meet, then walk on at random:
    // the send's reply and its recovery queries lost (the state's
    // authority authorised the key; the row awaits it), then the key
    // queried in a new process without its file, or its number voided;
    // an authorised key queried at an authority that does not hold it;
    // the sale's number voided, then sent; a send the state's authority
    // never took, then a correction letter of its key (registered, not
    // linked: 136) and the e-mail pass; a key cancelled by another
    // installation, then its number voided (the voiding's query learns the
    // cancellation), and the e-mail pass; a key denied with the send's reply
    // and queries lost, then its number voided, and the e-mail pass.
    static const std::vector<std::vector<TScripted>>& Scripts() {
        static const std::string lostSend = std::string(R"("autorizacao": {"mode": "lost"}, )") + kLostQueries;
        static const std::string refusedSend = R"("autorizacao": {"mode": "http400", "times": 1000000})";
        static const std::string cancelledElsewhere = R"("cancel_elsewhere": ["{key}"])";
        static const std::string denied =
            R"("remember_denials": true, "rejections": {"{key}": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]})";
        static const std::vector<std::vector<TScripted>> scripts{
            {{TStep::Send, lostSend, "envio e consultas"}, {TStep::QueryInANewProcess}, {TStep::MailPass}},
            {{TStep::Send, lostSend, "envio e consultas"}, {TStep::VoidingOfAKey}, {TStep::MailPass}},
            {{TStep::Send}, {TStep::QueryElsewhere}, {TStep::MailPass}},
            {{TStep::Voiding}, {TStep::Send}},
            {{TStep::Send, refusedSend, "todo envio recusado (HTTP 400)"}, {TStep::Letter}, {TStep::MailPass}},
            {{TStep::Send, "", "", ""}, {TStep::VoidingOfAKey, "", "", cancelledElsewhere}, {TStep::MailPass}},
            {{TStep::Send, lostSend, "envio e consultas", denied}, {TStep::VoidingOfAKey}, {TStep::MailPass}},
        };
        return scripts;
    }

    // The walk: `sequences` sales of 4 to 8 steps each (the scripted ones
    // first). The failures name the seed, the sequence and its steps; their
    // count is reported.
    void Walk(TRecordUse use, int defaultSequences) {
        VREL_REQUIRE_AIOSMTPD();
        const unsigned seed = static_cast<unsigned>(EnvInt("VREL_WALK_SEED", 20251215));
        const int sequences = EnvInt("VREL_WALK_SEQUENCES", defaultSequences);
        const bool verbose = EnvInt("VREL_WALK_VERBOSE", 0) != 0;  // each step and the row after it
        if (use == TRecordUse::Missing) Exec("drop table CHAVETRANSMITIDANFE");
        // The e-mail pass mails to a local server; every archive row is kept.
        StartServer();
        if (HasFatalFailure()) return;
        pdfFolder_ = pdfDir_.string();
        SetPartyEmails(numord_, {"compras@cliente.example"});
        storeAlways_ = true;
        messagesSeen_ = 0;
        std::mt19937 rng(seed + static_cast<unsigned>(use) * 7919u);
        int broken = 0, stepsRun = 0;
        for (int s = 0; s < sequences; ++s) {
            NewSale(200000 + static_cast<int>(use) * 50000 + s * 4, use);
            if (HasFatalFailure()) return;
            TOperator op;
            answeredInProcess_.clear();
            std::string steps;
            const std::vector<TScripted> script =
                s < static_cast<int>(Scripts().size()) ? Scripts()[s] : std::vector<TScripted>{};
            const int length = std::max(std::uniform_int_distribution<int>(4, 8)(rng), static_cast<int>(script.size()));
            for (int i = 0; i < length; ++i) {
                if (use == TRecordUse::EditedByHand && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                    EditRecord(rng);
                    steps += "  (registro editado à mão)\n";
                }
                const TScripted* const scripted = i < static_cast<int>(script.size()) ? &script[i] : nullptr;
                const TStep step = Step(op, rng, s * 10 + i, scripted);
                steps += "  " + std::to_string(i + 1) + ". " + step.what + "\n";
                ++stepsRun;
                if (verbose) {
                    const TBooks b = Books(use);
                    std::cout << "[ walk ] " << s << " " << steps.substr(steps.rfind("  ", steps.size() - 2))
                              << "         nota '" << b.letter << "' " << b.key << " " << b.protocol << " "
                              << b.cancellation << " " << b.voiding << " e-mail " << b.email << "\n";
                }
                const std::vector<std::string> contradictions = Contradictions(use, step);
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

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithTheKeyRecord) { Walk(TRecordUse::Kept, 16); }

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithoutTheKeyRecord) { Walk(TRecordUse::Missing, 10); }

TEST_F(OperatorWalkTest, BooksFollowTheAuthoritiesWithTheKeyRecordEditedByHand) {
    Walk(TRecordUse::EditedByHand, 10);
}

}  // namespace
}  // namespace vrel::test
