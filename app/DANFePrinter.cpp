/*
 * Creates, configures and destroys the DANFE printer where its full class definition is visible.
 */
#include "app/DANFePrinter.h"

#include "app/SettingsFile.h"
#include "danfe/VrelNFeDANFeRL.h"

namespace vrel {

// Needs the complete type: deleting through a mere forward declaration could skip the destructor.
void TDANFePrinterDeleter::operator()(TVrelNFeDANFeRL* printer) const { delete printer; }

TDANFePrinterPtr CreateDANFePrinter() { return TDANFePrinterPtr(new TVrelNFeDANFeRL()); }

TVrelNFeDANFEClass& DANFEClassOf(TVrelNFeDANFeRL& printer) { return printer; }

// CreateDANFePrinter does not call this, so a new printer keeps its constructor's values until
// then.
void ApplyDANFePrinterSettings(TVrelNFeDANFeRL& printer, const TSettings& s) {
    printer.Fonte().TamanhoFonteRazaoSocial = s.impFonteRazaoSocial;
    printer.Fonte().TamanhoFonteEndereco = s.impFonteEndereco;
    printer.Fonte().TamanhoFonteDemaisCampos = s.impFonteDemais;
    printer.AltLinhaComun = s.impAlturaCampos;
    printer.MarcadAgua = s.marcadagua;
}

}  // namespace vrel
