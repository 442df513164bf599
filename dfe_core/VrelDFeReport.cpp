/*
 * Keeps the settings shared by printed fiscal documents and turns numbers into Brazilian text.
 * Folder and file name of the PDF are two fields fed by two setters, each of which accepts a full
 * path and passes on the part that belongs to the other. The three formatting methods take their
 * mask from TCasasDecimais, either the stored text or one built from the number of decimals, as
 * Formato() decides.
 */
#include "dfe_core/VrelDFeReport.h"

#include <algorithm>
#include <cmath>

#include "foundation/VrelUtil_FilesIO.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// "," decimals and "." thousands, whatever the process's settings.
const TFormatSettings& SeparadoresBrasileiros() {
    static const TFormatSettings settings = BrazilianFormatSettings();
    return settings;
}

// A grouped mask with the given decimals (",0.00" for 2, ",0" for 0).
std::string MascaraDeCasas(int casas) { return casas > 0 ? ",0." + std::string(casas, '0') : ",0"; }

}  // namespace

TCasasDecimais::TCasasDecimais(TComponent* AOwner) : TComponent(AOwner) { SetName("CasasDecimais"); }

void TCasasDecimais::SetqCom(int value) { FqCom = std::clamp(value, 0, 4); }
void TCasasDecimais::SetvUnCom(int value) { FvUnCom = std::clamp(value, 0, 10); }
void TCasasDecimais::SetAliquota(int value) { FAliquota = std::clamp(value, 0, 4); }

TExpandeLogoMarcaConfig::TExpandeLogoMarcaConfig(TComponent* AOwner) : TComponent(AOwner) {
    SetName("ExpandeLogoMarcaConfig");
}

TVrelDFeReport::TVrelDFeReport(TComponent* AOwner)
    : TVrelComponent(AOwner),
      Sistema("Documento gerado por sistema de emissão de documentos fiscais"),
      FCasasDecimais(std::make_unique<TCasasDecimais>()),
      FExpandeLogoMarcaConfig(std::make_unique<TExpandeLogoMarcaConfig>()) {}

TVrelDFeReport::~TVrelDFeReport() = default;

std::string TVrelDFeReport::SepararPastaPDF(const std::string& APath) { return APath; }

std::string TVrelDFeReport::PathPDF() {
    std::string path = Trim(FPathPDF);
    if (path.empty()) path = ApplicationPath() + "pdf/";
    if (UsaSeparadorPathPDF) path = WithTrailingBackslash(SepararPastaPDF(path));
    return path;
}

// "/docs/nota.pdf" stores folder "/docs/" and name "nota.pdf"; "nota.pdf" alone changes the name
// and leaves the folder. A blank value changes nothing.
void TVrelDFeReport::SetPathPDF(const std::string& value) {
    if (value == FPathPDF) return;
    const std::string texto = Trim(value);
    if (texto.empty()) return;
    std::string pasta = texto, nome;
    if (!ExtractFileExt(texto).empty()) {
        nome = ExtractFileName(texto);
        pasta = ExtractFilePath(texto);
    }
    if (!pasta.empty()) FPathPDF = WithTrailingBackslash(pasta);
    // The name has no folder part left here, so SetNomeDocumento does not touch FPathPDF again.
    if (!nome.empty()) SetNomeDocumento(nome);
}

void TVrelDFeReport::SetNomeDocumento(const std::string& value) {
    if (value == FNomeDocumento) return;
    std::string nome = Trim(value);
    const std::string pasta = ExtractFilePath(nome);
    if (!pasta.empty()) {
        FPathPDF = WithTrailingBackslash(pasta);
        nome = ExtractFileName(nome);
    }
    // Checked after the folder was stored: "out/" moves the folder and keeps the earlier name.
    if (nome.empty()) return;
    if (ExtractFileExt(nome).empty()) nome += ".pdf";
    FNomeDocumento = nome;
}

void TVrelDFeReport::SetNumCopias(int value) {
    if (value >= 0) FNumCopias = value;
}

std::string TVrelDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais) {
    // The fraction is judged on the absolute value, so -1.5 prints like 1.5.
    const bool temFracao = std::fabs(dValor - std::trunc(dValor)) > 0;
    // With two decimals 1234.5 gives "1.234,50". A whole 3 gives "3,00" when decimals are forced,
    // which is the default, and "3" when they are not.
    if (temFracao || dForcarDecimais) {
        const std::string mascara = FCasasDecimais->Formato() == tdetMascara ? FCasasDecimais->MaskqCom()
                                                                             : MascaraDeCasas(FCasasDecimais->qCom());
        return FormatFloat(mascara, dValor, SeparadoresBrasileiros());
    }
    return FloatToStr(dValor, SeparadoresBrasileiros());
}

std::string TVrelDFeReport::FormatarValorUnitario(double dValor) {
    // The mask text is used only under tdetMascara; otherwise the count builds it, so 4 decimals
    // give ",0.0000" and 2.5 prints as "2,5000".
    const std::string mascara = FCasasDecimais->Formato() == tdetMascara ? FCasasDecimais->MaskvUnCom()
                                                                         : MascaraDeCasas(FCasasDecimais->vUnCom());
    return FormatFloat(mascara, dValor, SeparadoresBrasileiros());
}

std::string TVrelDFeReport::FormatarAliquota(double dValor) {
    // Zero decimals give the mask ",0", so a rate of 18 prints as "18".
    const std::string mascara = FCasasDecimais->Formato() == tdetMascara ? FCasasDecimais->MaskAliquota()
                                                                         : MascaraDeCasas(FCasasDecimais->Aliquota());
    return FormatFloat(mascara, dValor, SeparadoresBrasileiros());
}

}  // namespace vrel
