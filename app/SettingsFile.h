// The program's settings: one INI file beside the executable, read into a
// plain struct of settings fields and written back from it. Passwords are
// stored scrambled (reversed, then base64); the e-mail body as hexadecimal
// text of its lines.
#pragma once

#include <optional>
#include <string>

#include "platform/StringList.h"

namespace vrel {

// The settings fields of the main window, named as the program names them.
struct TSettings {
    // [Banco de Dados]
    int tipoBd = 0;  // 0 SQL Server, 1 Oracle
    std::string hostBd, nomeBd, usuarioBd, senhaBd;
    // [Certificado]
    std::string caminhoCert, senhaCert, numSerieCert;
    int XmlSignLib = 0, HttpLib = 0, CryptLib = 0, SSLLib = 0;
    // [Geral]
    std::string localArquivo, localLogo, marcadagua, filial;
    int quantidadeLote = 1;
    int limLog = 5000;
    int modoExecucao = 0;  // 0 manual, 1 automatic
    bool salvarXmlBd = false;
    std::string nomeAppMonitoramento;
    bool naoMostrarFatDesc = false, gerarTag938 = false, mostrarResponsavel = false;
    // [Arquivo]
    bool pastaMensal = true, addLiteral = false, emissaoPathNFe = false;
    std::string localNfe, localCan, localPdf, localInu, localDpec, localCartaCorrecao;
    // [DANFE]
    std::string site, email, fax, impressora;
    bool impDesc = false, unComercialTributavel = false, impHoraData = false, impValLiq = false, impExpLogo = true;
    int impQtdeProd = 1, impFonteRazaoSocial = 8, impFonteEndereco = 0, impFonteDemais = 8, impAlturaCampos = 30;
    int impCasasDecimaisQtd = 0, impCasasDecimaisValor = 0, tipoDanfe = 0;
    // [WebService]
    std::string ufWs = "MG";
    int ambienteWs = 0, tempoRetorno = 1000, tentativaRetorno = 5, intervaloBuscaWs = 1000;
    bool sincrono = true, conexaolenta = false, fuso = false, tzantigo = false;
    int SSLType = 0;
    // [Proxy]
    std::string hostProxy, portaProxy, usuarioProxy, senhaProxy;
    // [Email]
    std::string hostSmtp, portaSmtp, usuarioSmtp, usuario2Smtp, usuarioResponsavel, emailAuditoria, senhaSmtp,
        assuntoEmail;
    bool sslEmail = false, tlsEmail = false, transportadoraEmail = false, transportadoraSimplesEmail = false;
    // Hours an invoice is tried again after transient failures of the mail
    // server before it is booked as failed ("[Email] JanelaReenvioHoras").
    int janelaReenvioHoras = 24;
    TStringList mensagem;
};

// The text with its characters (code points) in reverse order.
std::string ReverseText(const std::string& text);
// Stored form of a password and back. Unscrambled bytes that are not valid
// UTF-8 are taken as code page 1252 (files of the Windows program).
std::string ScrambleText(const std::string& text);
std::string UnscrambleText(const std::string& stored);
// The e-mail body as stored: each line followed by CR LF, two upper-case
// hexadecimal digits per byte; and back (lines that are not valid UTF-8 are
// code page 1252). A malformed text reads up to its last good pair and
// `malformed` is set.
std::string EncodeMessageHex(const TStringList& lines);
void DecodeMessageHex(const std::string& hex, TStringList& lines, bool& malformed);

// Why a settings file cannot be used: the text for the general log,
// standard error and the message box, and the section it concerns (empty
// for the file itself).
struct TSettingsProblem {
    std::string message;
    std::string section;
    // False for what is noted but read anyway (a malformed e-mail body, read
    // up to its last good pair).
    bool fatal = true;
};
// "arquivo de configurações não encontrado: " + the file name.
std::string SettingsFileMissingText(const std::string& fileName);
// Reads the file into the fields. A missing file, a bad database type, an
// empty database value or a missing certificate is a fatal problem naming
// the section and key (the fields read so far are filled).
std::optional<TSettingsProblem> ReadSettings(TSettings& settings, const std::string& fileName);
// ReadSettings with its problem written to the general log as an error
// line: false when the settings cannot be used (the caller ends the
// process), with the problem in `problem` when one is given.
bool ReadSettingsFile(TSettings& settings, const std::string& fileName, const std::string& generalLog,
                      TSettingsProblem* problem = nullptr);
// Writes every key in order through one in-memory INI saved once. With a
// certificate password: "Caminho" and "Senha"; without: "NumSerie" and an
// empty "Senha", so the reader then takes the store certificate.
void WriteSettingsFile(const TSettings& values, const std::string& fileName);

// How every refusal of a key begins; the section and the key follow.
inline constexpr const char* kSettingsCheckPrefix = "Verifique as configurações setadas no arquivo .ini para ";

}  // namespace vrel
