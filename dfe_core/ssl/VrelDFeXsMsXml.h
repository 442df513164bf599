// XML-signature back-end TDFeSSLXmlSignMsXml: not offered by this build yet; signing,
// validation and signature checks are refused, naming it.
#pragma once

#include "dfe_core/ssl/VrelDFeSSL.h"

namespace vrel {

class TDFeSSLXmlSignMsXml : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
    std::string ClassName() const override { return "TDFeSSLXmlSignMsXml"; }
};

}  // namespace vrel
