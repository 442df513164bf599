#include "report/RLPreview.h"

namespace vrel {

void TRLPreview::SetPages(TRLGraphicStorage*) {
    throw ERLNotAvailable("TRLPreview: the preview control is not available yet in this version");
}

void ShowPreviewWindow(TRLGraphicStorage&, bool) {
    throw ERLNotAvailable("TfrmRLPreview: the preview window is not available yet in this version");
}

bool TRLPrintDialog::Execute() {
    throw ERLNotAvailable("TRLPrintDialog: the print dialog is not available yet in this version");
}

bool TRLSaveDialog::Execute() {
    throw ERLNotAvailable("TRLSaveDialog: the save dialog is not available yet in this version");
}

}  // namespace vrel
