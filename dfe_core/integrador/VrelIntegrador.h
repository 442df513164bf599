// Client of the local payment middleware, reached through folders. This
// build has the component only, so that a fiscal component can link to it
// and be told when it is freed; its exchanges are not available yet.
#pragma once

#include "foundation/VrelBase.h"

namespace vrel {

class TVrelIntegrador : public TVrelComponent {
public:
    explicit TVrelIntegrador(TComponent* AOwner = nullptr) : TVrelComponent(AOwner) {}
};

}  // namespace vrel
