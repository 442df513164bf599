/*
 * The constructors differ only in how the message text is made before EVrelException receives it;
 * the derived exceptions inherit all three through using-declarations.
 */
#include "nfe_model/VrelDFeException.h"

#include <utility>

#include "foundation/VrelUtil_Strings.h"

namespace vrel {

EVrelDFeException::EVrelDFeException(std::string_view msg) : EVrelException(ToNativeText(msg)) {}

EVrelDFeException::EVrelDFeException(std::string msg, int /*dummy*/) : EVrelException(std::move(msg)) {}

EVrelDFeException::EVrelDFeException(std::string_view format, std::initializer_list<TVarRec> args)
    : EVrelException(Format(format, args)) {}

}  // namespace vrel
