// Schema files of a fiscal component: the folder is listed once (sorted,
// letter case ignored) and searched in memory until PathSchemas changes.
#include <algorithm>

#include "dfe_core/VrelDFe.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

// Turns a schema base name and a wanted version into the full path of an .xsd file.
// LocalizarArquivoSchema is the entry: it drops the cached list when PathSchemas differs from the
// folder last used, tries the exact name by binary search, then scans the names sharing the prefix
// for the best lower version. CarregarListaDeSchemas fills FSchemasOrdenados, on whose order both
// searches rely. The version helpers convert between the number and its text in a file name.
std::string TVrelDFe::NomeSchemaDoServico(const std::string&) { return {}; }

// With a separator of "_v", "abc_v4.00.xsd" gives "4.00"; a name without the separator gives an
// empty text.
std::string TVrelDFe::TextoVersaoDoArquivoSchema(const std::string& NomeArquivo) {
    const auto p = NomeArquivo.find(FPSeparadorVersaoSchema);
    if (p == std::string::npos) return {};
    const auto inicio = p + FPSeparadorVersaoSchema.size();
    const auto fim = NomeArquivo.find(".xsd", inicio);
    return NomeArquivo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
}

// Two decimals are part of the file name, so 4 becomes "4.00" and 3.1 becomes "3.10".
std::string TVrelDFe::FormatarVersaoSchema(double Versao) {
    if (Versao <= 0) return {};
    static const TFormatSettings ponto = InvariantFormatSettings();
    return FormatFloat("0.00", Versao, ponto);
}

// Unreadable text gives 0, which the version scan skips.
double TVrelDFe::ConverterVersaoSchema(const std::string& Texto) {
    return static_cast<double>(ParseFloatDef(Texto, 0));
}

void TVrelDFe::CarregarListaDeSchemas(const std::string& pasta) {
    TStringList encontrados;
    ListMatchingFiles(pasta + "*.xsd", encontrados, false, 0, 0);
    if (encontrados.Count() == 0)
        throw EVrelDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
    FSchemasOrdenados.clear();
    FSchemasOrdenados.reserve(static_cast<std::size_t>(encontrados.Count()));
    for (int i = 0; i < encontrados.Count(); ++i) {
        const std::string& nome = encontrados[i];
        FSchemasOrdenados.push_back({LowerCase(nome), nome, ConverterVersaoSchema(TextoVersaoDoArquivoSchema(nome))});
    }
    // std::lower_bound needs this order by Chave; Nome only settles names that differ in letter
    // case.
    std::sort(FSchemasOrdenados.begin(), FSchemasOrdenados.end(),
              [](const TSchemaListado& a, const TSchemaListado& b) {
                  return a.Chave != b.Chave ? a.Chave < b.Chave : a.Nome < b.Nome;
              });
    FListaDeSchemas->Clear();
    for (const auto& schema : FSchemasOrdenados) FListaDeSchemas->Add(schema.Nome);
}

// Versao goes in as the wanted version and comes out as the one found. If 4.00 is wanted and only
// 3.10 and 4.10 exist, the 3.10 path is returned and Versao becomes 3.1. An exact hit leaves it
// alone; no match sets it to 0.
std::string TVrelDFe::LocalizarArquivoSchema(const std::string& NomeSchema, double& Versao) {
    if (NomeSchema.empty()) return {};

    // File names are appended directly, so the folder must already end in a path separator.
    const std::string pasta = FPConfiguracoes->Arquivos().PathSchemas();
    if (FPathSchemas != pasta) {
        FListaDeSchemas->Clear();
        FSchemasOrdenados.clear();
        FPathSchemas = pasta;
    }
    if (FSchemasOrdenados.empty()) CarregarListaDeSchemas(pasta);

    const auto porChave = [](const TSchemaListado& e, const std::string& k) { return e.Chave < k; };
    const std::string procurado =
        NomeSchema + (Versao != 0 ? FPSeparadorVersaoSchema + FormatarVersaoSchema(Versao) : std::string()) + ".xsd";
    const std::string chave = LowerCase(procurado);
    auto it = std::lower_bound(FSchemasOrdenados.begin(), FSchemasOrdenados.end(), chave, porChave);
    if (it != FSchemasOrdenados.end() && it->Chave == chave) return pasta + it->Nome;

    // Otherwise the highest version present that does not pass the wanted one.
    std::string melhor;
    double melhorVersao = 0;
    if (Versao > 0) {
        const std::string prefixo = NomeSchema + FPSeparadorVersaoSchema;
        const std::string prefixoChave = LowerCase(prefixo);
        for (it = std::lower_bound(FSchemasOrdenados.begin(), FSchemasOrdenados.end(), prefixoChave, porChave);
             it != FSchemasOrdenados.end() && it->Chave.compare(0, prefixoChave.size(), prefixoChave) == 0; ++it) {
            if (it->Nome.compare(0, prefixo.size(), prefixo) != 0) continue;
            const double v = it->Versao;
            if (v > 0 && v > melhorVersao && v <= Versao) {
                melhorVersao = v;
                melhor = it->Nome;
            }
        }
    }
    Versao = melhorVersao;
    return melhor.empty() ? std::string() : pasta + melhor;
}

}  // namespace vrel
