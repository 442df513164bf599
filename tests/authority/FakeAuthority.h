// The fake tax authority of the tests (tests/authority/fake_authority.py)
// as a guard object: key material made per run (a private CA, the server's
// certificate for 127.0.0.1, the company's client certificate with its CNPJ
// as a PFX), the server started on a free loopback port and stopped when the
// guard goes, its behaviour file, the requests it received, and a services
// table whose addresses are the fake's. ConfigurarComponente points an NF-e
// component at it (client certificate, server verification with the CA,
// libxml2 signing, short time-out).
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "nfe_component/VrelNFe.h"

namespace vrel::test {

class AutoridadeFalsa {
public:
    static constexpr const char* kSenhaPfx = "1234";

    // cnpj: the CNPJ in the client certificate's subject (the company).
    // With `mesmasChaves`, the key material (CA, server and client
    // certificates) is that other fake's: several independent authorities
    // (the state's, SVC-AN, SVC-RS) that one configured component reaches;
    // `primeiroNumero` starts its protocol and receipt numbers apart.
    explicit AutoridadeFalsa(const std::string& cnpj = "34128745000152",
                             const AutoridadeFalsa* mesmasChaves = nullptr, long long primeiroNumero = 0) {
        if (!HasProgram("openssl")) return;
        if (mesmasChaves != nullptr ? !CopiarChaves(*mesmasChaves) : !GerarChaves(cnpj)) return;
        std::filesystem::create_directories(dir_ / "ca");
        WriteFile(dir_ / "ca" / "autoridade.pem", ReadFile(dir_ / "ca.pem"));
        WriteFile(Comportamento(), "{}");
        const std::string script_py =
            (std::filesystem::path(VREL_SOURCE_DIR) / "tests" / "authority" / "fake_authority.py").string();
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", script_py, "0", Log(), Path("server.pem"),
                                     Path("server.key"), Path("ca.pem"), Comportamento(),
                                     std::to_string(primeiroNumero)},
            dir_ / "stdout", dir_ / "stderr");
        if (!WaitForText(dir_ / "stdout", "READY", 15000)) return;
        const std::string saida = ReadFile(dir_ / "stdout");
        port_ = std::stoi(saida.substr(saida.find("READY") + 6));
        ok_ = port_ > 0;
    }
    ~AutoridadeFalsa() {
        if (process_) process_->Stop();
    }
    AutoridadeFalsa(const AutoridadeFalsa&) = delete;
    AutoridadeFalsa& operator=(const AutoridadeFalsa&) = delete;

private:
    bool GerarChaves(const std::string& cnpj) {
        const std::string d = ShellQuote(dir_.path().string());
        WriteFile(dir_ / "server.ext", "subjectAltName=IP:127.0.0.1\n");
        const std::string q = " >/dev/null 2>&1";
        const std::string script =
            "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2" +
            " -subj '/O=Vrel/CN=Autoridade Teste'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" + q +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 11 -days 2" +
            " -extfile server.ext -out server.pem" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr" +
            " -subj '/C=BR/O=ICP-Brasil/CN=EMPRESA TESTE:" + cnpj + "'" + q +
            " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 12 -days 2 -out client.pem" +
            q + " && openssl pkcs12 -export -in client.pem -inkey client.key -passout pass:" + kSenhaPfx +
            " -out client.pfx" + q;
        return RunCommand(script).exitCode == 0;
    }
    bool CopiarChaves(const AutoridadeFalsa& outra) {
        for (const char* nome : {"ca.pem", "server.pem", "server.key", "client.pem", "client.pfx"}) {
            if (!std::filesystem::exists(outra.Path(nome))) return false;
            std::filesystem::copy_file(outra.Path(nome), Path(nome));
        }
        return true;
    }

public:
    bool Ok() const { return ok_; }
    int Port() const { return port_; }
    std::string Path(const std::string& nome) const { return (dir_ / nome).string(); }
    std::string Url(const std::string& caminho) const {
        return "https://127.0.0.1:" + std::to_string(port_) + caminho;
    }
    std::string Log() const { return Path("requests.jsonl"); }
    std::string Comportamento() const { return Path("behaviour.json"); }
    std::string PastaCA() const { return Path("ca"); }
    std::string Pfx() const { return Path("client.pfx"); }
    std::string CertificadoCliente() const { return Path("client.pem"); }
    std::string Stderr() const { return ReadFile(dir_ / "stderr"); }

    // Replaces the behaviour (JSON text, see the script's header); read by
    // the fake on its next request. Written under another name and renamed.
    void DefinirComportamento(const std::string& json) const {
        WriteFile(Path("behaviour.tmp"), json);
        std::filesystem::rename(Path("behaviour.tmp"), Comportamento());
    }

    // The bodies received so far, in order (file paths), optionally of one
    // service ("status", "autorizacao", "retautorizacao", "consulta",
    // "inutilizacao", "cadastro", "evento", "distribuicao", "csc").
    std::vector<std::string> Requisicoes(const std::string& servico = "") const {
        std::vector<std::string> lista;
        const std::filesystem::path pasta = Log() + ".d";
        if (!std::filesystem::exists(pasta)) return lista;
        for (const auto& e : std::filesystem::directory_iterator(pasta)) {
            const std::string nome = e.path().filename().string();
            if (servico.empty() || nome.find("-" + servico + ".xml") != std::string::npos)
                lista.push_back(e.path().string());
        }
        std::sort(lista.begin(), lista.end());
        return lista;
    }

    // A services table for model prefix "NFe" (and "NFCe") whose sections
    // for the states given and for AN point at this fake, under the path
    // prefix /<AUTH>/ (the emulated authority decides the SOAP strictness).
    // Without `comAN` the AN sections are left out (a table joined from
    // several fakes keeps those of one).
    std::string TabelaServicos(const std::vector<std::string>& ufs = {"SP"}, const std::string& autoridade = "",
                               bool comAN = true) const {
        std::string ini;
        for (const char* modelo : {"NFe", "NFCe"}) {
            for (std::string uf : ufs) {
                const std::string auth = autoridade.empty() ? uf : autoridade;
                for (const char* amb : {"P", "H"}) {
                    ini += std::string("[") + modelo + "_" + uf + "_" + amb + "]\n";
                    ini += "NfeStatusServico_4.00=" + Url("/" + auth + "/NFeStatusServico4") + "\n";
                    ini += "NfeAutorizacao_4.00=" + Url("/" + auth + "/NFeAutorizacao4") + "\n";
                    ini += "NfeRetAutorizacao_4.00=" + Url("/" + auth + "/NFeRetAutorizacao4") + "\n";
                    ini += "NfeConsultaProtocolo_4.00=" + Url("/" + auth + "/NFeConsultaProtocolo4") + "\n";
                    ini += "NfeInutilizacao_4.00=" + Url("/" + auth + "/NFeInutilizacao4") + "\n";
                    ini += "NfeConsultaCadastro_4.00=" + Url("/" + auth + "/CadConsultaCadastro4") + "\n";
                    ini += "RecepcaoEvento_4.00=" + Url("/" + auth + "/NFeRecepcaoEvento4") + "\n";
                    ini += "AdministrarCSCNFCe_1.00=" + Url("/" + auth + "/CscNFCe") + "\n";
                    // NFC-e QR-code bases (texts written into the invoice, never fetched).
                    ini += "URL-QRCode_2.00=https://127.0.0.1/nfce/qrcode\n";
                    ini += "URL-ConsultaNFCe_2.00=https://127.0.0.1/nfce/consulta\n\n";
                }
            }
            for (const char* amb : {"P", "H"}) {
                if (!comAN) break;
                ini += std::string("[") + modelo + "_AN_" + amb + "]\n";
                ini += "RecepcaoEvento_4.00=" + Url("/AN/NFeRecepcaoEvento4") + "\n";
                ini += "NFeDistribuicaoDFe_1.01=" + Url("/AN/NFeDistribuicaoDFe") + "\n\n";
            }
        }
        return ini;
    }

    // Points the component at this fake: services table, state, environment,
    // client certificate, server verification with the per-run CA, the
    // OpenSSL and libxml2 back-ends, a short time-out and short polling.
    void ConfigurarComponente(TVrelNFe& nfe, const std::string& uf = "SP", TvogTipoAmbiente ambiente = taProducao,
                              const std::string& autoridade = "") const {
        const std::string tabela = Path("servicos-" + uf + autoridade + ".ini");
        WriteFile(tabela, TabelaServicos({uf}, autoridade));
        TConfiguracoesNFe& conf = nfe.Configuracoes();
        conf.Arquivos().SetIniServicos(tabela);
        conf.WebServices().SetUF(uf);
        conf.WebServices().SetAmbiente(ambiente);
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetAguardarConsultaRet(0);
        conf.WebServices().SetIntervaloTentativas(1000);
        conf.WebServices().SetTentativas(3);
        conf.Geral().SetSSLCryptLib(cryOpenSSL);
        conf.Geral().SetSSLHttpLib(httpOpenSSL);
        conf.Geral().SetSSLXmlSignLib(xsLibXml2);
        conf.Certificados().SetArquivoPFX(Pfx());
        conf.Certificados().SetSenha(kSenhaPfx);
        nfe.SSL()->SetVerificarCertificadoServidor(true);
        nfe.SSL()->SetPastaCertificadosCA(PastaCA());
        conf.WebServices().LerParams();
        nfe.CarregarTabelaServicos(false);
    }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    bool ok_ = false;
};

}  // namespace vrel::test
