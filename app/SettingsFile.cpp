/*
 * Loads the program's settings from an .ini file into a TSettings and writes them back.
 * ReadSettingsFile is the logging front of ReadSettings, which fills the structure section by
 * section and stops at the first required key it cannot accept. WriteSettingsFile shares the
 * section names and most keys with it, so a key renamed on one side must be renamed on the other.
 * Passwords pass through ScrambleText and UnscrambleText, the e-mail body through EncodeMessageHex
 * and DecodeMessageHex; the two halves of each pair must change together.
 */
#include "app/SettingsFile.h"

#include <algorithm>

#include "app/LogFiles.h"
#include "app/WexMime.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr const char* kBanco = "Banco de Dados";
constexpr const char* kCertificado = "Certificado";
constexpr const char* kGeral = "Geral";
constexpr const char* kArquivo = "Arquivo";
constexpr const char* kDanfe = "DANFE";
constexpr const char* kWebService = "WebService";
constexpr const char* kProxy = "Proxy";
constexpr const char* kEmail = "Email";

constexpr const char* kMalformedMessageText =
    "Mensagem do e-mail com texto hexadecimal inválido no arquivo .ini: lida até o último par válido.";

std::string ReadTrimmed(const TCustomIniFile& ini, const char* section, const char* key) {
    return Trim(ini.ReadString(section, key, ""));
}

}  // namespace

// Reverses whole code points, not bytes: "ção" becomes "oãç". Reversing the UTF-8 bytes would put
// continuation bytes before their lead byte and ruin the accented letters.
std::string ReverseText(const std::string& text) {
    std::u32string chars = ToUtf32(text);
    std::reverse(chars.begin(), chars.end());
    return FromUtf32(chars);
}

// For example, "abc" is reversed to "cba" and stored as "Y2Jh".
std::string ScrambleText(const std::string& text) { return EncodeBase64Text(ReverseText(text)); }

// Undoes ScrambleText in the opposite order. The conversion to UTF-8 has to come before
// ReverseText, which reads its input as UTF-8 characters.
std::string UnscrambleText(const std::string& stored) {
    return ReverseText(AnsiToUtf8(DecodeBase64Text(stored)));
}

// Each line is followed by its own CR LF, the last one too: the single line "Oi" becomes
// "4F690D0A", an empty line "0D0A", and an empty list the empty string.
std::string EncodeMessageHex(const TStringList& lines) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string hex;
    for (const std::string& line : lines) {
        for (const std::string_view part : {std::string_view(line), std::string_view("\r\n")})
            for (unsigned char c : part) {
                // c is unsigned, so the byte 0xC3 gives the indexes 12 and 3; a negative char
                // shifted right would index before the table.
                hex += kDigits[c >> 4];
                hex += kDigits[c & 15];
            }
    }
    return hex;
}

// malformed is assigned on every call, so the caller need not clear it. Decoding stops at the
// first bad pair but keeps what came before: "4FZZ69" gives "O". The odd-length "4F690D0A4" gives
// "Oi", with the flag set for the digit left over.
void DecodeMessageHex(const std::string& hex, TStringList& lines, bool& malformed) {
    malformed = hex.size() % 2 != 0;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            malformed = true;
            break;
        }
        bytes += static_cast<char>(hi << 4 | lo);
    }
    // Line by line, so that one code page 1252 line does not spoil the others.
    lines.Clear();
    // A CR LF ends a line rather than separating two, so "Oi" with its CR LF gives one line and no
    // empty one after it, matching EncodeMessageHex. Text without a final CR LF still yields its
    // last piece, and two CR LF in a row yield an empty line between their neighbours.
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        lines.Add(AnsiToUtf8(std::string_view(bytes).substr(at, end - at)));
        at = end == bytes.size() ? end : end + 2;
    }
}

std::string SettingsFileMissingText(const std::string& fileName) {
    return "arquivo de configurações não encontrado: " + fileName;
}

namespace {

// The reader's refusal of one key: the section and key as the file names
// them, and whether the section, the key or only its value is missing.
TSettingsProblem KeyProblem(const TCustomIniFile& ini, const char* section, const char* key) {
    // Tested from the widest gap to the narrowest. The last branch only knows that the key exists,
    // so callers must come here after finding its value empty, which for a password means empty
    // after unscrambling.
    std::string why;
    if (!ini.SectionExists(section))
        why = "a seção não existe no arquivo (falta a chave \"" + std::string(key) + "\")";
    else if (!ini.ValueExists(section, key))
        why = "falta a chave \"" + std::string(key) + "\"";
    else
        why = "a chave \"" + std::string(key) + "\" está vazia";
    return {std::string(kSettingsCheckPrefix) + "[" + section + "]: " + why + ".", section};
}

}  // namespace

// Writes straight into s as it goes. On a refusal the fields read so far are new and the rest keep
// the caller's values, so s is complete only when nothing, or the malformed message problem, is
// returned. A file that does not exist leaves s untouched.
std::optional<TSettingsProblem> ReadSettings(TSettings& s, const std::string& fileName) {
    if (!FileExists(fileName)) return TSettingsProblem{SettingsFileMissingText(fileName), ""};
    const TMemIniFile ini(fileName);
    // Read ahead of the required keys, so the mode is known even when one of them ends the reading
    // early; it is read again with the rest of its section.
    s.modoExecucao = ini.ReadInteger(kGeral, "ModoExecucao", 0);

    s.tipoBd = ini.ReadInteger(kBanco, "Tipo", 0);
    if (s.tipoBd != 0 && s.tipoBd != 1)
        return TSettingsProblem{std::string(kSettingsCheckPrefix) + "[" + kBanco + "]: a chave \"Tipo\" vale " +
                                    std::to_string(s.tipoBd) + " (0 SQL Server, 1 Oracle).",
                                kBanco};
    // Only type 0 needs a server name. For type 1 the host is cleared, so a name from an earlier
    // load does not linger.
    if (s.tipoBd == 0) {
        s.hostBd = ReadTrimmed(ini, kBanco, "Servidor");
        if (s.hostBd.empty()) return KeyProblem(ini, kBanco, "Servidor");
    } else {
        s.hostBd.clear();
    }
    s.nomeBd = ReadTrimmed(ini, kBanco, "DataBase");
    s.usuarioBd = ReadTrimmed(ini, kBanco, "Usuario");
    s.senhaBd = UnscrambleText(ini.ReadString(kBanco, "Senha", ""));
    if (s.nomeBd.empty()) return KeyProblem(ini, kBanco, "DataBase");
    if (s.usuarioBd.empty()) return KeyProblem(ini, kBanco, "Usuario");
    if (s.senhaBd.empty()) return KeyProblem(ini, kBanco, "Senha");

    // The password decides where the certificate comes from: with one, the file path is required;
    // without one, the serial number. Just the chosen field is assigned, so senhaCert, not whether
    // the other field is filled, tells which applies.
    s.senhaCert = UnscrambleText(ini.ReadString(kCertificado, "Senha", ""));
    if (!s.senhaCert.empty()) {
        s.caminhoCert = ini.ReadString(kCertificado, "Caminho", "");
        if (s.caminhoCert.empty()) return KeyProblem(ini, kCertificado, "Caminho");
    } else {
        s.numSerieCert = ini.ReadString(kCertificado, "NumSerie", "");
        if (s.numSerieCert.empty()) return KeyProblem(ini, kCertificado, "NumSerie");
    }
    s.XmlSignLib = ini.ReadInteger(kCertificado, "XmlSignLib", 0);
    s.HttpLib = ini.ReadInteger(kCertificado, "HttpLib", 0);
    s.CryptLib = ini.ReadInteger(kCertificado, "CryptLib", 0);
    s.SSLLib = ini.ReadInteger(kCertificado, "SSLLib", 0);

    s.localArquivo = ini.ReadString(kGeral, "PathSalvar", "");
    s.localLogo = ini.ReadString(kGeral, "LogoMarca", "");
    s.marcadagua = ini.ReadString(kGeral, "Marcadagua", "");
    s.filial = ReadTrimmed(ini, kGeral, "Filial");
    // Fixed at one: a QuantidadeLote in the file is not looked at, and WriteSettingsFile writes 1
    // as well.
    s.quantidadeLote = 1;
    s.limLog = ini.ReadInteger(kGeral, "LimiteLog", 5000);
    s.modoExecucao = ini.ReadInteger(kGeral, "ModoExecucao", 0);
    s.salvarXmlBd = ini.ReadBool(kGeral, "salvarXmlBd", false);
    s.nomeAppMonitoramento = ini.ReadString(kGeral, "NomeAppMonitoramento", "");
    s.naoMostrarFatDesc = ini.ReadBool(kGeral, "NaoMostrarFatDesc", false);
    s.gerarTag938 = ini.ReadBool(kGeral, "GerarTag938", false);
    s.mostrarResponsavel = ini.ReadBool(kGeral, "MostrarResponsavel", false);

    s.pastaMensal = ini.ReadBool(kArquivo, "PastaMensal", true);
    s.addLiteral = false;
    s.emissaoPathNFe = ini.ReadBool(kArquivo, "EmissaoPathNFe", false);
    s.localNfe = ini.ReadString(kArquivo, "PathNFe", "");
    s.localCan = ini.ReadString(kArquivo, "PathCan", "");
    s.localPdf = ini.ReadString(kArquivo, "PathPdf", "");
    s.localInu = ini.ReadString(kArquivo, "PathInu", "");
    s.localDpec = ini.ReadString(kArquivo, "PathDPEC", "");
    s.localCartaCorrecao = ini.ReadString(kArquivo, "PathCartaCorrecao", "");

    s.site = ini.ReadString(kDanfe, "Site", "");
    s.email = ini.ReadString(kDanfe, "Email", "");
    s.fax = ini.ReadString(kDanfe, "Fax", "");
    s.impressora = ini.ReadString(kDanfe, "Impressora", "");
    s.impDesc = ini.ReadBool(kDanfe, "Imprime Desc", false);
    s.unComercialTributavel = ini.ReadBool(kDanfe, "Unidade Comercial", false);
    s.impHoraData = ini.ReadBool(kDanfe, "Imprime Data", false);
    s.impValLiq = ini.ReadBool(kDanfe, "Imprime Valor", false);
    s.impExpLogo = ini.ReadBool(kDanfe, "Expande Logo", true);
    // The odd spelling is part of the file format. Correcting it on one side alone would make a
    // stored value read as the default 1.
    s.impQtdeProd = ini.ReadInteger(kDanfe, "QuantideProd", 1);
    s.impFonteRazaoSocial = ini.ReadInteger(kDanfe, "FonteRazaoSocial", 8);
    s.impFonteEndereco = ini.ReadInteger(kDanfe, "FonteEndereco", 0);
    s.impFonteDemais = ini.ReadInteger(kDanfe, "FonteDemais", 8);
    s.impAlturaCampos = ini.ReadInteger(kDanfe, "AlturaCampos", 30);
    s.impCasasDecimaisQtd = ini.ReadInteger(kDanfe, "DecimaisQTD", 0);
    s.impCasasDecimaisValor = ini.ReadInteger(kDanfe, "DecimaisValor", 0);
    s.tipoDanfe = ini.ReadInteger(kDanfe, "Tipo", 0);

    s.ufWs = ini.ReadString(kWebService, "UF", "MG");
    s.ambienteWs = ini.ReadInteger(kWebService, "Ambiente", 0);
    s.tempoRetorno = ini.ReadInteger(kWebService, "Timeout", 1000);
    s.tentativaRetorno = ini.ReadInteger(kWebService, "Tentativa", 5);
    s.intervaloBuscaWs = ini.ReadInteger(kWebService, "Intervalo", 1000);
    s.sincrono = ini.ReadBool(kWebService, "Sincrono", true);
    s.conexaolenta = ini.ReadBool(kWebService, "ConexaoLenta", false);
    s.fuso = ini.ReadBool(kWebService, "Fuso", false);
    s.tzantigo = ini.ReadBool(kWebService, "TzAntigo", false);
    s.SSLType = ini.ReadInteger(kWebService, "SSLType", 0);
    // In synchronous mode the three values read above are replaced whatever the file says: a
    // Timeout of 1000, a Tentativa of 5 and an Intervalo of 1000 all become 1.
    if (s.sincrono) {
        s.tempoRetorno = 1;
        s.tentativaRetorno = 1;
        s.intervaloBuscaWs = 1;
    }

    s.hostProxy = ini.ReadString(kProxy, "Host", "");
    s.portaProxy = ini.ReadString(kProxy, "Porta", "");
    s.usuarioProxy = ini.ReadString(kProxy, "User", "");
    s.senhaProxy = UnscrambleText(ini.ReadString(kProxy, "Pass", ""));

    s.hostSmtp = ini.ReadString(kEmail, "Host", "");
    s.portaSmtp = ini.ReadString(kEmail, "Port", "");
    s.usuarioSmtp = ini.ReadString(kEmail, "User", "");
    // Without a User2 key the second user equals the first. With no first user the second is
    // emptied too, even if the file names one.
    s.usuario2Smtp = ini.ReadString(kEmail, "User2", s.usuarioSmtp);
    if (s.usuarioSmtp.empty()) s.usuario2Smtp = s.usuarioSmtp;
    // These two fall back on the value already in s, not on an empty string, so a file without the
    // keys leaves the caller's values standing.
    s.usuarioResponsavel = ini.ReadString(kEmail, "UsarioResponsavel", s.usuarioResponsavel);
    s.emailAuditoria = ini.ReadString(kEmail, "EmailAuditoria", s.emailAuditoria);
    s.senhaSmtp = UnscrambleText(ini.ReadString(kEmail, "Pass", ""));
    s.assuntoEmail = ini.ReadString(kEmail, "Assunto", "");
    s.sslEmail = ini.ReadBool(kEmail, "SSL", false);
    s.tlsEmail = ini.ReadBool(kEmail, "TLS", false);
    s.transportadoraEmail = ini.ReadBool(kEmail, "Transportadora", false);
    s.transportadoraSimplesEmail = ini.ReadBool(kEmail, "TransportadoraSimples", false);
    // At least one hour: a window of 0 would give up at the first outage.
    s.janelaReenvioHoras = std::max(1, ini.ReadInteger(kEmail, "JanelaReenvioHoras", 24));

    // Comes last because a bad message does not stop the program from using the rest: by now the
    // other fields are filled, and s.mensagem gets the lines decoded up to the bad pair. A missing
    // key reads as empty text, which gives no lines and no problem.
    bool malformed = false;
    DecodeMessageHex(ini.ReadString(kEmail, "Mensagem", ""), s.mensagem, malformed);
    if (malformed) return TSettingsProblem{kMalformedMessageText, kEmail, false};
    return std::nullopt;
}

// Any problem found is logged, but only a fatal one makes the result false and fills *problem.
// After a non-fatal one the caller sees true and its *problem unchanged. The pointer may be null.
bool ReadSettingsFile(TSettings& s, const std::string& fileName, const std::string& generalLog,
                      TSettingsProblem* problem) {
    std::optional<TSettingsProblem> found = ReadSettings(s, fileName);
    if (!found) return true;
    AppendLogText(generalLog, LogLine(false, found->message));
    if (!found->fatal) return true;
    if (problem) *problem = std::move(*found);
    return false;
}

void WriteSettingsFile(const TSettings& v, const std::string& fileName) {
    // Starts from the file's present contents, so keys this function does not set, such as
    // PathDPEC, are carried over rather than dropped.
    TMemIniFile ini(fileName);
    ini.WriteInteger(kBanco, "Tipo", v.tipoBd);
    ini.WriteString(kBanco, "Servidor", v.hostBd);
    ini.WriteString(kBanco, "DataBase", v.nomeBd);
    ini.WriteString(kBanco, "Usuario", v.usuarioBd);
    ini.WriteString(kBanco, "Senha", ScrambleText(v.senhaBd));
    // Mirrors the choice ReadSettings makes by the password. With a password NumSerie is not
    // touched: an old one may stay in the file, and the reader ignores it as long as Senha is not
    // empty.
    if (!v.senhaCert.empty()) {
        ini.WriteString(kCertificado, "Caminho", v.caminhoCert);
        ini.WriteString(kCertificado, "Senha", ScrambleText(v.senhaCert));
    } else {
        // An empty password is written too: the reader then takes the store certificate.
        ini.WriteString(kCertificado, "Senha", "");
        ini.WriteString(kCertificado, "NumSerie", v.numSerieCert);
    }
    ini.WriteInteger(kCertificado, "XmlSignLib", v.XmlSignLib);
    ini.WriteInteger(kCertificado, "HttpLib", v.HttpLib);
    ini.WriteInteger(kCertificado, "CryptLib", v.CryptLib);
    ini.WriteInteger(kCertificado, "SSLLib", v.SSLLib);

    ini.WriteString(kGeral, "PathSalvar", v.localArquivo);
    ini.WriteString(kGeral, "LogoMarca", v.localLogo);
    ini.WriteString(kGeral, "Marcadagua", v.marcadagua);
    ini.WriteString(kGeral, "Filial", v.filial);
    ini.WriteInteger(kGeral, "QuantidadeLote", 1);
    ini.WriteInteger(kGeral, "LimiteLog", v.limLog);
    ini.WriteInteger(kGeral, "ModoExecucao", v.modoExecucao);
    ini.WriteBool(kGeral, "SalvarXmlBd", v.salvarXmlBd);
    ini.WriteString(kGeral, "NomeAppMonitoramento", v.nomeAppMonitoramento);
    ini.WriteBool(kGeral, "NaoMostrarFatDesc", v.naoMostrarFatDesc);
    ini.WriteBool(kGeral, "GerarTag938", v.gerarTag938);
    ini.WriteBool(kGeral, "MostrarResponsavel", v.mostrarResponsavel);

    ini.WriteBool(kArquivo, "PastaMensal", v.pastaMensal);
    ini.WriteString(kArquivo, "PathNFe", v.localNfe);
    ini.WriteString(kArquivo, "PathCan", v.localCan);
    ini.WriteString(kArquivo, "PathPdf", v.localPdf);
    ini.WriteString(kArquivo, "PathInu", v.localInu);

    ini.WriteString(kDanfe, "Site", v.site);
    ini.WriteString(kDanfe, "Email", v.email);
    ini.WriteString(kDanfe, "Fax", v.fax);
    ini.WriteString(kDanfe, "Impressora", v.impressora);
    ini.WriteBool(kDanfe, "Imprime Desc", v.impDesc);
    ini.WriteBool(kDanfe, "Unidade Comercial", v.unComercialTributavel);
    ini.WriteBool(kDanfe, "Imprime Data", v.impHoraData);
    ini.WriteBool(kDanfe, "Imprime Valor", v.impValLiq);
    ini.WriteBool(kDanfe, "Expande Logo", v.impExpLogo);
    ini.WriteInteger(kDanfe, "QuantideProd", v.impQtdeProd);
    ini.WriteInteger(kDanfe, "FonteRazaoSocial", v.impFonteRazaoSocial);
    ini.WriteInteger(kDanfe, "FonteEndereco", v.impFonteEndereco);
    ini.WriteInteger(kDanfe, "FonteDemais", v.impFonteDemais);
    ini.WriteInteger(kDanfe, "AlturaCampos", v.impAlturaCampos);
    ini.WriteInteger(kDanfe, "DecimaisQTD", v.impCasasDecimaisQtd);
    ini.WriteInteger(kDanfe, "DecimaisValor", v.impCasasDecimaisValor);
    ini.WriteInteger(kDanfe, "Tipo", v.tipoDanfe);

    ini.WriteString(kWebService, "UF", v.ufWs);
    ini.WriteInteger(kWebService, "Ambiente", v.ambienteWs);
    ini.WriteInteger(kWebService, "Timeout", v.tempoRetorno);
    ini.WriteInteger(kWebService, "Tentativa", v.tentativaRetorno);
    ini.WriteInteger(kWebService, "Intervalo", v.intervaloBuscaWs);
    ini.WriteBool(kWebService, "Sincrono", v.sincrono);
    ini.WriteBool(kWebService, "ConexaoLenta", v.conexaolenta);
    ini.WriteBool(kWebService, "Fuso", v.fuso);
    ini.WriteBool(kWebService, "TZAntigo", v.tzantigo);
    ini.WriteInteger(kWebService, "SSLType", v.SSLType);

    ini.WriteString(kProxy, "Host", v.hostProxy);
    ini.WriteString(kProxy, "Porta", v.portaProxy);
    ini.WriteString(kProxy, "User", v.usuarioProxy);
    ini.WriteString(kProxy, "Pass", ScrambleText(v.senhaProxy));

    ini.WriteString(kEmail, "Host", v.hostSmtp);
    ini.WriteString(kEmail, "Port", v.portaSmtp);
    ini.WriteString(kEmail, "User", v.usuarioSmtp);
    ini.WriteString(kEmail, "User2", v.usuario2Smtp);
    ini.WriteString(kEmail, "UsarioResponsavel", v.usuarioResponsavel);
    ini.WriteString(kEmail, "EmailAuditoria", v.emailAuditoria);
    ini.WriteString(kEmail, "Pass", ScrambleText(v.senhaSmtp));
    ini.WriteString(kEmail, "Assunto", v.assuntoEmail);
    ini.WriteBool(kEmail, "SSL", v.sslEmail);
    ini.WriteBool(kEmail, "TLS", v.tlsEmail);
    ini.WriteBool(kEmail, "Transportadora", v.transportadoraEmail);
    ini.WriteBool(kEmail, "TransportadoraSimples", v.transportadoraSimplesEmail);
    ini.WriteInteger(kEmail, "JanelaReenvioHoras", v.janelaReenvioHoras);
    ini.WriteString(kEmail, "Mensagem", EncodeMessageHex(v.mensagem));
    // The writes above change the copy in memory; this call puts them on disk, so an exception
    // before it leaves the old file as it was.
    ini.UpdateFile();
}

}  // namespace vrel
