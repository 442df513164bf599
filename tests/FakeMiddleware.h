// A middleware of the tests, reached through real folders as the component's
// middleware client expects: a thread watches the input folder, takes each
// command (after `atraso`) unless it only looks, and answers it (unless
// `responder` is off) with a reply carrying the command's session number.
// The reply's `retorno` is fixed, or made from the command by `encaminhar`
// (a middleware that forwards the command elsewhere). With `escritaLenta`
// the reply is written in place in two parts that far apart, the session
// number in the first. Bounded: it stops by itself after 90 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace vrel::test {

using Relogio = std::chrono::steady_clock;

// The session number of a command text (its Identificador/Valor).
inline std::string SessaoDoComando(const std::string& xml) {
    const auto a = xml.find("<Identificador><Valor>");
    if (a == std::string::npos) return {};
    const auto inicio = a + 22;
    return xml.substr(inicio, xml.find('<', inicio) - inicio);
}

class FakeMiddleware {
public:
    FakeMiddleware(std::filesystem::path entrada, std::filesystem::path saida)
        : entrada_(std::move(entrada)), saida_(std::move(saida)) {}
    ~FakeMiddleware() { Parar(); }

    std::chrono::milliseconds atraso{0};
    bool ler = true;
    bool responder = true;
    std::string retorno = "a|b|c";
    std::string codigo = "AP";
    // When set, gives the reply's `retorno` for each command text taken.
    std::function<std::string(const std::string& comando)> encaminhar;
    std::chrono::milliseconds escritaLenta{0};

    void Iniciar() {
        thread_ = std::thread([this] { Executar(); });
    }
    void Parar() {
        parar_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Names of the command files seen, and the commands taken.
    std::set<std::string> Vistos() const {
        std::lock_guard<std::mutex> l(m_);
        return vistos_;
    }
    std::vector<std::string> Lidos() const {
        std::lock_guard<std::mutex> l(m_);
        return lidos_;
    }
    // Replies written slowly that were gone before their last part.
    int RetiradasPelaMetade() const { return retiradasPelaMetade_; }

private:
    void Executar() {
        const auto fim = Relogio::now() + std::chrono::seconds(90);
        std::map<std::string, Relogio::time_point> primeiraVez;
        while (!parar_ && Relogio::now() < fim) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(entrada_, ec)) {
                if (e.path().extension() != ".xml") continue;
                const std::string nome = e.path().filename().string();
                {
                    std::lock_guard<std::mutex> l(m_);
                    vistos_.insert(nome);
                }
                primeiraVez.emplace(nome, Relogio::now());
                if (!ler || Relogio::now() - primeiraVez[nome] < atraso) continue;
                const std::string xml = ReadFile(e.path());
                std::filesystem::remove(e.path(), ec);
                {
                    std::lock_guard<std::mutex> l(m_);
                    lidos_.push_back(xml);
                }
                if (!responder) continue;
                const std::string sessao = SessaoDoComando(xml);
                const std::string resposta = "<Integrador><Identificador><Valor>" + sessao +
                                             "</Valor></Identificador><IntegradorResposta><Codigo>" + codigo +
                                             "</Codigo><Valor>ok</Valor></IntegradorResposta><Resposta><retorno>" +
                                             (encaminhar ? encaminhar(xml) : retorno) +
                                             "</retorno></Resposta></Integrador>";
                const std::filesystem::path final = saida_ / ("r-" + sessao + ".xml");
                if (escritaLenta.count() > 0) {
                    const std::size_t meio = resposta.find("</Identificador>") + 16;
                    std::ofstream out(final, std::ios::binary);
                    out << resposta.substr(0, meio) << std::flush;
                    std::this_thread::sleep_for(escritaLenta);
                    if (!std::filesystem::exists(final)) ++retiradasPelaMetade_;
                    out << resposta.substr(meio) << std::flush;
                    continue;
                }
                WriteFile(saida_ / ("r-" + sessao + ".tmp"), resposta);
                std::filesystem::rename(saida_ / ("r-" + sessao + ".tmp"), final, ec);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    std::filesystem::path entrada_, saida_;
    std::thread thread_;
    std::atomic<bool> parar_{false};
    mutable std::mutex m_;
    std::set<std::string> vistos_;
    std::vector<std::string> lidos_;
    std::atomic<int> retiradasPelaMetade_{0};
};

}  // namespace vrel::test
