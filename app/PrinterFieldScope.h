// A field of the DANFE printer set for one print and put back afterwards,
// also when the print raises, so later DANFEs do not show it (the printer is
// long-lived and shared by every command).
#pragma once

#include "nfe_component/VrelDFeDANFeReport.h"

namespace vrel {

template <typename T>
class TPrinterFieldForPrint {
public:
    TPrinterFieldForPrint(TVrelDFeDANFeReport* danfe, T TVrelDFeDANFeReport::*field, const T& value)
        : danfe_(danfe), field_(field) {
        if (danfe_ == nullptr) return;
        previous_ = danfe_->*field_;
        danfe_->*field_ = value;
    }
    ~TPrinterFieldForPrint() {
        if (danfe_ != nullptr) danfe_->*field_ = previous_;
    }
    TPrinterFieldForPrint(const TPrinterFieldForPrint&) = delete;
    TPrinterFieldForPrint& operator=(const TPrinterFieldForPrint&) = delete;

private:
    TVrelDFeDANFeReport* danfe_;
    T TVrelDFeDANFeReport::*field_;
    T previous_{};
};

}  // namespace vrel
