// Document folders: the folder of one document built from the base folder
// and the order of steps (CNPJ, IE, model, date, literal), created on disk.
#include <cstdio>

#include "dfe_core/VrelDFe.h"
#include "dfe_core/VrelDFeConfiguracoes.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace vrel {

namespace {

// Leaves the added folder at the very end of the path with no separator after it; the opLiteral
// test in GetPath compares the end of the path and depends on that.
void Anexar(std::string& path, const std::string& pasta) {
    path = WithTrailingBackslash(path) + pasta;
}

// Creates the folder when missing; whether that worked is not checked here
// (the caller writes into it and reports its own error).
void CriarSeFaltar(const std::string& path) {
    if (!path.empty() && !DirectoryExists(path)) ForceDirectories(path);
}

std::string DoisDigitos(int valor) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", valor);
    return buffer;
}

}  // namespace

// Walks FOrdenacaoPath, each step hanging its folder below the previous one, so list order is
// folder order. With base "/docs/", order CNPJ, model, date, the year and month flags on, CNPJ
// "12.345.678/0001-95", model "NFe" and March 2024, the result is
// "/docs/12345678000195/NFe/2024/03".
std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral, const std::string& CNPJ,
                                   const std::string& IE, TDateTime Data, const std::string& ModeloDescr) {
    std::string path = APath.empty() ? PathSalvar() : APath;

    // The first call that finds no order fixes it from the flags.
    if (FOrdenacaoPath.Empty()) {
        // Once the list holds an item this block is skipped, so a flag turned on later adds no
        // step. The year, month and day flags are still read on each call, under opData.
        if (FSepararPorCNPJ) FOrdenacaoPath.New()->SetItem(opCNPJ);
        if (FSepararPorIE) FOrdenacaoPath.New()->SetItem(opIE);
        if (FSepararPorModelo) FOrdenacaoPath.New()->SetItem(opModelo);
        if (FSepararPorAno || FSepararPorMes || FSepararPorDia) FOrdenacaoPath.New()->SetItem(opData);
        if (FAdicionarLiteral) FOrdenacaoPath.New()->SetItem(opLiteral);
    }

    TVrelDFe* dono = fpConfiguracoes.OwnerDFe();
    for (const auto& item : FOrdenacaoPath) {
        switch (item->Item()) {
            case opCNPJ: {
                std::string digitos = DigitsOnly(CNPJ);
                // The certificate's CNPJ stands in only when the argument holds no digits; if
                // neither has any, the level is left out.
                if (digitos.empty() && dono && dono->SSL()) digitos = DigitsOnly(dono->SSL()->CertCNPJ());
                if (!digitos.empty()) Anexar(path, digitos);
                break;
            }
            case opIE: {
                // A text without digits, such as "ISENTO", adds no folder.
                const std::string digitos = DigitsOnly(IE);
                if (!digitos.empty()) Anexar(path, digitos);
                break;
            }
            case opModelo: {
                std::string modelo = ModeloDescr;
                if (modelo.empty() && dono) modelo = dono->GetNomeModeloDFe();
                Anexar(path, modelo);
                break;
            }
            case opData: {
                int ano = 0, mes = 0, dia = 0;
                // A zero date means today.
                DecodeDate(Data == 0 ? Now() : Data, ano, mes, dia);
                const std::string textoAno = std::to_string(ano);
                if (FSepararPorAno) Anexar(path, textoAno);
                if (FSepararPorMes) {
                    // Without a year folder above it the month carries the year, "202403" instead
                    // of "2024/03", so the same month of two years stays apart.
                    Anexar(path, FSepararPorAno ? DoisDigitos(mes) : textoAno + DoisDigitos(mes));
                    // Nested under the month: a day folder exists only below a month folder.
                    if (FSepararPorDia) Anexar(path, DoisDigitos(dia));
                }
                break;
            }
            case opLiteral:
                // A path already ending in the literal does not get it twice. The size test comes
                // first because the subtraction would wrap around on a shorter path.
                if (!ALiteral.empty() &&
                    (path.size() < ALiteral.size() || path.compare(path.size() - ALiteral.size(), ALiteral.size(),
                                                                   ALiteral) != 0))
                    Anexar(path, ALiteral);
                break;
            default:
                break;
        }
    }

    CriarSeFaltar(path);
    return path;
}

namespace {

// PathDownload (defaulting to PathSalvar, kept), plus the name folder.
std::string BaseDownload(TDownloadConf& download, const std::string& pathSalvar, const std::string& xNome) {
    if (download.PathDownload().empty()) download.SetPathDownload(pathSalvar);
    if (download.SepararPorNome() && !xNome.empty())
        return WithTrailingBackslash(download.PathDownload()) + LettersAndDigitsOnly(xNome);
    return download.PathDownload();
}

}  // namespace

std::string TArquivosConf::GetPathDownload(const std::string& xNome, const std::string& CNPJ, const std::string& IE,
                                           TDateTime Data) {
    const std::string base = BaseDownload(FDownloadDFe, PathSalvar(), xNome);
    // The empty model text makes an opModelo step ask the owner for its model name.
    return GetPath(base, "Down", CNPJ, IE, Data, "");
}

std::string TArquivosConf::GetPathDownloadEvento(TvogTpEvento tipoEvento, const std::string& xNome,
                                                 const std::string& CNPJ, const std::string& IE, TDateTime Data) {
    const std::string base = BaseDownload(FDownloadDFe, PathSalvar(), xNome);
    std::string path = GetPath(base, "Evento", CNPJ, IE, Data, "");
    if (FAdicionarLiteral) Anexar(path, TpEventoToName(tipoEvento));
    // GetPath created the folder only as far as its own steps; the event name added after it needs
    // a second creation.
    CriarSeFaltar(path);
    return path;
}

}  // namespace vrel
